// Library entries of a version profile: rules, Maven paths, the selection of the
// files to fetch and put on the class path, and the unpacking of native jars.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "game/download_many.h"
#include "game/version_profile.h"
#include "platform/target.h"

namespace ostrel::game {

// The `rules` of a library or argument entry judged for the target machine.
bool rule_allows(const Json* rules, const platform::Target& target);

// "group:artifact:version[:classifier][@ext]" → "group/path/artifact/version/artifact-version[-classifier].ext".
std::optional<std::string> maven_path(std::string_view name);
// The identity of a library regardless of its version.
std::string library_key(std::string_view name);

struct LibrarySelection {
  std::vector<DownloadJob> jobs;
  std::vector<std::filesystem::path> class_path;
  std::vector<std::filesystem::path> native_jars;
  size_t missing = 0;  // address-less libraries (made by a loader installer) that are absent
};

// Reads no files except the existence test of address-less libraries. Fails only
// for a library path that would leave the `libraries` folder.
Result<LibrarySelection> select_libraries(const VersionProfile& profile, const std::filesystem::path& game_dir,
                                          const platform::Target& target);

// Unpacks the native jars into the folder; never overwrites a file, skips
// META-INF, folders and names that would leave the folder.
Status extract_natives(const std::vector<std::filesystem::path>& native_jars, const std::filesystem::path& natives_dir);

struct InstalledLibraries {
  std::string class_path;  // entries and the client jar, joined with the target's separator
  std::filesystem::path natives_dir;
};

// The library stage of an install. The plan selects the libraries and queues
// their downloads on the engine unless an address-less one is missing; the
// finish reports the downloads (18 to 40), unpacks the natives and answers the
// class path.
class LibraryStage {
 public:
  LibraryStage(const std::filesystem::path& game_dir, const VersionProfile& profile, const platform::Target& target,
               DownloadEngine& engine);
  Result<InstalledLibraries> finish(ProgressReporter& progress);

 private:
  const std::filesystem::path game_dir_;
  const VersionProfile& profile_;
  const platform::Target& target_;
  DownloadEngine& engine_;
  Result<LibrarySelection> selection_;
  StartedDownloads downloads_;
};

// The stage run alone.
Result<InstalledLibraries> install_libraries(const std::filesystem::path& game_dir, const VersionProfile& profile,
                                             const platform::Target& target, const HttpClient& client,
                                             ProgressReporter& progress);

// The class path text: entries then the client jar.
std::string join_class_path(const std::vector<std::filesystem::path>& entries, const std::filesystem::path& client_jar,
                            const platform::Target& target);

}  // namespace ostrel::game
