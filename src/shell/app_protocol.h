// The shell's own URI scheme: ostrel://app/... answers the embedded interface
// files, ostrel://asset/<percent-encoded absolute path> answers local files of
// the allowed folders.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup.h"

namespace ostrel::shell {

inline constexpr const char* kScheme = "ostrel";
inline constexpr const char* kAppOrigin = "ostrel://app";

struct SchemeRequest {
  enum class Host { App, Asset, Other } host = Host::Other;
  std::string path;  // as in the address, escapes kept, without query and fragment
};
SchemeRequest parse_scheme_uri(std::string_view uri);

// %XX escapes decoded; a broken escape stays as it is.
std::string percent_decode(std::string_view text);

// The media type by the file name's extension.
std::string mime_for_path(std::string_view path);

// The whole stream, or nothing when it does not decode.
std::optional<std::string> brotli_decompress(std::string_view data);

struct Served {
  std::string key;  // the table entry that answered
  std::string mime;
  std::string bytes;
};

// Looks the request up: the path, path.html, path/index.html, then index.html.
// Unknown paths get the page itself, so deep links land on the interface.
std::optional<Served> serve_app_file(const std::vector<EmbeddedFile>& files, std::string_view raw_path);

// The local path an asset address names, or nothing when it is not absolute.
std::optional<std::string> asset_request_path(std::string_view raw_path);

}  // namespace ostrel::shell
