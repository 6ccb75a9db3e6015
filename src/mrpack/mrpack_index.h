// What the import reads of modrinth.index.json, read strictly: a missing
// required key, a known key given twice, a value of the wrong type or text after
// the document makes the whole index unreadable. Unknown keys are ignored.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/services.h"

namespace ostrel::mrpack {

struct PackEnv {
  std::optional<std::string> client;
};

struct PackFile {
  std::string path;
  std::map<std::string, std::string> hashes;
  std::optional<PackEnv> env;
  std::vector<std::string> downloads;
  std::optional<uint64_t> file_size;
};

struct Index {
  uint32_t format_version = 0;
  std::string game;
  std::string version_id;
  std::string name;
  std::optional<std::string> summary;
  std::vector<PackFile> files;
  std::map<std::string, std::string> dependencies;
};

// The error is the reader's description.
Result<Index> parse_mrpack_index(std::string_view text);

struct PackLoader {
  std::string label;                          // VersionLabel
  std::optional<std::string> loader_version;  // none for a vanilla pack
};
// Fabric before NeoForge before Forge; Quilt is refused; no loader is vanilla.
Result<PackLoader> detect_mrpack_loader(const std::map<std::string, std::string>& dependencies);

// A version text from a pack is written into instance.json and later becomes
// part of addresses and folder names: 1 to 64 of A-Z a-z 0-9 . _ + - and no "..".
bool version_text_ok(std::string_view v);

// The value under "sha1".
std::optional<std::string> pack_file_sha1(const std::map<std::string, std::string>& hashes);
// The text when it is png, webp, jpg, jpeg or gif.
std::optional<std::string> icon_extension(std::string_view ext);
// The hosts pack files may come from are the catalogue file hosts (services.h).
using ostrel::allowed_download_url;

}  // namespace ostrel::mrpack
