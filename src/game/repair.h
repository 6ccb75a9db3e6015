// Instance repair: every file an installed version needs is checked against the
// SHA-1 published for it (version JSONs against Mojang's manifest, the client
// jar, libraries, the asset index and its objects), and what is missing or
// damaged is downloaded again. Progress goes out as `repair-progress`.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/dispatch.h"
#include "core/json.h"
#include "core/progress.h"
#include "core/result.h"

namespace ostrel::game {

struct RepairFile {
  std::optional<uint64_t> size;
  std::string url;  // may be empty
  std::filesystem::path path;
  std::optional<std::string> sha1;
  bool native = false;  // a native library jar: its unpacked folder must be redone
};

struct RepairReport {
  std::string version_id;
  uint64_t checked = 0;
  uint64_t corrupt = 0;
  uint64_t missing = 0;
  uint64_t repaired = 0;
  std::vector<std::string> failed;
  uint64_t local_missing = 0;
  // versionId, checked, corrupt, missing, repaired, failed, localMissing.
  OrderedJson to_json() const;
};

// The first value at the pointer along the chain (child first); unreadable
// version JSONs are skipped.
std::optional<Json> chain_pointer_lookup(const std::filesystem::path& game_dir, const std::vector<std::string>& chain,
                                         std::string_view pointer);

// A regular file of the expected size whose SHA-1 matches (any letter case);
// without a SHA-1, any file that is not empty.
bool file_matches(const RepairFile& file);
std::optional<std::string> file_sha1_hex(const std::filesystem::path& path);

// Threads that hash: 4 when the system does not say, else 2 to 8.
unsigned verify_worker_count(unsigned processors);

// Indexes of the entries that fail file_matches, found by `workers` threads
// striding the list; sends "verify" updates from 3 to 70.
std::vector<size_t> verify_files(const std::vector<RepairFile>& list, ProgressReporter& progress, unsigned workers);

// The same over the list and then `more` files taken from a source one at a
// time (`more_count` of them, each let go once checked): the indexes of the
// list's bad entries and the bad files of the source.
struct Verified {
  std::vector<size_t> bad;
  std::vector<RepairFile> bad_more;
};
Verified verify_files(const std::vector<RepairFile>& list, const std::function<std::optional<RepairFile>()>& more,
                      size_t more_count, ProgressReporter& progress, unsigned workers);
std::vector<size_t> verify_files_blocking(const std::vector<RepairFile>& list, ProgressReporter& progress);

// The whole repair; the verification is one step on the runtime's blocking pool.
Result<RepairReport> repair_version_files(const std::filesystem::path& game_dir, std::string_view version,
                                          ProgressReporter& progress, TaskRuntime& runtime);

// The command `repair_instance`.
Result<Answer> repair_instance(App& app, const std::filesystem::path& game, const std::string& version);

}  // namespace ostrel::game
