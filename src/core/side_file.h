// Side files of downloads. Each download writes its own "<target>.part-<pid>-<n>",
// so two downloads of one file, in one process or in two, never write into one
// another's bytes; the finished file is put in place under a lock on the
// target's folder that every launcher process takes, and side files left by
// processes that died are removed by the next download of the same target.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel {

// "<target>.part-<pid>-<n>": this process's id and a number new within it.
std::filesystem::path side_file_name(const std::filesystem::path& target);
// The process id in a name "<anything>.part-<pid>-<n>"; nothing for other names.
std::optional<int> side_file_owner(std::string_view file_name);
// Side files of `target` whose process no longer runs are removed.
void remove_stale_side_files(const std::filesystem::path& target);

class SideFile {
 public:
  explicit SideFile(const std::filesystem::path& target);
  ~SideFile();  // the side file goes unless it was put in place
  SideFile(const SideFile&) = delete;
  SideFile& operator=(const SideFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }
  // Makes the file, never reusing one that exists. "{side file}: {system}".
  Status open();
  bool is_open() const { return file_ != nullptr; }
  // False on failure; failure() says why.
  bool write(std::string_view data);
  // Flushes and closes the file.
  Status finish();
  // "{side file}: {system}" of the first failed step.
  std::string failure() const;
  // Renames the finished file over the target. Under the folder lock, a
  // target that `already_good` accepts is kept and the side file dropped (a
  // file another process has just put there may be in use already).
  // "{target}: {system}" when the rename fails; the side file is removed then.
  Status commit(const std::function<bool(const std::filesystem::path&)>& already_good = {});
  // Closes and removes the side file.
  void discard();

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  int error_ = 0;
  bool done_ = false;
};

}  // namespace ostrel
