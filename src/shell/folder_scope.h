// The folders whose files the page may load through ostrel://asset. A path is
// inside only when its real location is: ".." and symbolic links are resolved
// before the folders are compared part by part.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "core/app.h"

namespace ostrel::shell {

// Both paths canonical; compared by components, never as text.
bool path_within(const std::filesystem::path& folder, const std::filesystem::path& file, bool recursive);

class FolderScope : public AssetScope {
 public:
  // Only absolute folders; the folder need not exist yet.
  bool allow_directory(const std::filesystem::path& dir, bool recursive) override;
  // The file's real path when it is a regular file inside an allowed folder.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& file) const;

 private:
  struct Entry {
    std::filesystem::path dir;
    bool recursive;
  };
  mutable std::mutex mu_;  // the game-directory change widens the scope from a task thread
  std::vector<Entry> allowed_;
};

}  // namespace ostrel::shell
