// Installing one CurseForge project into an instance: the best file for the
// instance's game version (and loader, for a mod), downloaded with its SHA-1
// checked when CurseForge lists one, and for a mod its required dependencies,
// depth first, at most 40 projects a call. The file listing, choice and download
// serve the pack import as well.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/download_engine.h"
#include "core/http.h"
#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"
#include "modrinth/install_mods.h"

namespace ostrel::curseforge {

struct CurseForgeFile {
  uint64_t id = 0;
  std::string file_name;                    // one plain file name
  std::optional<std::string> download_url;  // only on the CurseForge file hosts
  std::optional<std::string> sha1;          // lower-case
  std::optional<uint64_t> file_length;
  std::vector<uint64_t> dependencies;       // required ones
};

// Nothing unless the element has a non-negative `id` and a plain `fileName`.
std::optional<CurseForgeFile> curseforge_pick_file(const Json& element);
// Release before beta before alpha (no type counts as alpha), then newest fileDate.
bool curseforge_file_order(const Json& a, const Json& b);
std::vector<uint64_t> curseforge_required_deps(const Json& dependencies);

// The first file after dropping server packs and sorting; nothing when the
// project has none (or the first cannot be read).
Result<std::optional<CurseForgeFile>> curseforge_list_files(const HttpClient& client, const std::string& key,
                                                            uint64_t project_id,
                                                            const std::optional<std::string>& game_version,
                                                            std::optional<uint32_t> loader_type);

// The file as a job to `dest` (download_engine.h; its failure in the words
// of a published file, verified_download.h). Without a download address (the
// author allows it only from the CurseForge site) an error of kind Blocked.
Result<DownloadJob> curseforge_download_job(const CurseForgeFile& file, const std::filesystem::path& dest);

Result<modrinth::InstallReport> install_curseforge(const InstanceFolder& where, std::string_view instance_name,
                                                   std::string_view version, std::string_view project_id,
                                                   std::string_view kind);

}  // namespace ostrel::curseforge
