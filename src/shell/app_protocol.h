// The shell's own URI scheme: ostrel://app/... answers the embedded interface
// files, ostrel://asset/<percent-encoded absolute path> answers local files of
// the allowed folders.
#pragma once
#include <functional>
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

// The media type told by the leading bytes (pictures, sounds and videos,
// icons, fonts, HTML); nothing when they say nothing.
std::optional<std::string> sniff_media_type(std::string_view bytes);
// Leading bytes first, else the extension.
std::string media_type(std::string_view bytes, std::string_view path);
// Whether the leading bytes make a picture or a video: all the file scope
// serves (game folders hold other launchers' account files too).
bool is_picture_or_video(std::string_view bytes);

// The whole stream, or nothing when it does not decode.
std::optional<std::string> brotli_decompress(std::string_view data);

struct Served {
  std::string key;  // the table entry that answered
  std::string mime;
  std::string bytes;
};

// Looks the request up: the path, path.html, path/index.html, then index.html.
// Unknown paths get the page itself, so deep links land on the interface.
std::optional<Served> serve_app_file(const UiFiles& files, std::string_view raw_path);

// One answer of the page origin, with the policy completed for HTML.
struct AppAnswer {
  int status = 200;
  std::string mime;
  std::string bytes;
  std::string policy;  // for HTML answers only
};
// `edit_html` may change a page before its policy is completed (the loopback
// server adds its transport there).
AppAnswer answer_app_request(const UiFiles& files, std::string_view raw_path, const std::string& policy,
                             const std::function<void(std::string&)>& edit_html = {});

// The local path an asset address names, or nothing when it is not absolute.
std::optional<std::string> asset_request_path(std::string_view raw_path);

class FolderScope;
// A local file of the scope (`raw_path`: "/" and the encoded absolute path):
// 403 outside the scope or for anything but a picture or a video.
AppAnswer answer_asset_request(const FolderScope& scope, std::string_view raw_path);

}  // namespace ostrel::shell
