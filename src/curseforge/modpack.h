// The CurseForge pack import: a modpack project becomes a new instance. The
// newest release archive is downloaded into the cache, its manifest read, every
// required file described in bulk and downloaded (six at a time, only from the
// CurseForge file hosts), the overrides copied, the logo fetched as icon and
// instance.json written. Files that may only come from the CurseForge site are
// listed as blocked. A failure after the download removes what the import made.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"
#include "mrpack/import.h"

namespace ostrel::curseforge {

struct BlockedFile {
  std::string name;  // "<folder>/<fileName>"
  std::string url;   // "<page>/files/<file id>", or empty
};

struct CurseForgeImport {
  mrpack::ImportResult result;
  std::vector<BlockedFile> blocked;
  // The shared import keys, then blocked [{name, url}].
  OrderedJson to_json() const;
};

// The folder of a pack file by the class of its project.
const char* pack_file_folder(uint64_t class_id);

// The pack's archive and its new instance go under `game`, the game directory
// as the command read it.
Result<CurseForgeImport> install_curseforge_modpack(App& app, const std::filesystem::path& game,
                                                    std::string_view project_id);

}  // namespace ostrel::curseforge
