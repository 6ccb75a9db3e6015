// Installing mods by name: each requested mod is found on Modrinth (by project
// id, or by a search on its cleaned name), the version that fits the instance's
// loader and game version is downloaded into its `mods` folder, and required
// dependencies are queued behind the requests. Progress goes to `mods-progress`.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/progress.h"
#include "core/result.h"

namespace ostrel::modrinth {

struct ModRequest {
  std::string name;
  std::optional<std::string> project_id;
};

// From the list as the dispatcher decoded it (objects with `name` and `projectId`).
std::vector<ModRequest> parse_mod_requests(const Json& list);

struct InstalledMod {
  std::string name;
  std::string project_id;
  std::string file;
  bool dependency = false;
};

struct SkippedMod {
  std::string name;
  std::string reason;
};

// Shared with the CurseForge install.
struct InstallReport {
  std::vector<InstalledMod> installed;
  std::vector<SkippedMod> skipped;
  std::string mods_dir;
};

// {installed: [{name, projectId, file, dependency}], skipped: [{name, reason}], modsDir}
OrderedJson write_install_report(const InstallReport& report);

// The search text of a mod name: cut before the first "(", letters, digits,
// white space and & ' + - kept, words joined by one blank.
std::string clean_mod_query(std::string_view name);

struct ModrinthFile {
  std::string url;
  std::string filename;  // one plain file name
  std::optional<uint64_t> size;
  std::optional<std::string> sha1;    // lower-case hex, when published
  std::optional<std::string> sha512;
};

// The primary file of a version object (else its first file), or nothing when
// there is none or its name could leave the folder.
std::optional<ModrinthFile> parse_modrinth_file(const Json& version);

// "fabric", "forge" or "neoforge" and the game version of a label, or the
// command's error text.
struct ModTarget {
  std::string loader;
  std::string game_version;
};
Result<ModTarget> mod_target(std::string_view version_label);

// The whole command. Failures that end it: the label's texts, the mods folder,
// the HTTP client, the name search ("Modrinth недоступен: {}", "Modrinth: HTTP {}",
// "Modrinth: {}") and a failed download; everything else skips one mod.
Result<InstallReport> install_mods(ProgressReporter& progress, const InstanceFolder& where,
                                   const std::optional<std::string>& instance_name, std::string_view version_label,
                                   const std::vector<ModRequest>& mods);

}  // namespace ostrel::modrinth
