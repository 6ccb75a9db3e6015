// One walk of a folder tree in the way `du` makes it: each folder is opened
// relative to its parent and its entries are examined relative to the open
// folder, so no path is built for an entry unless the caller asks for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace ostrel::platform {

class FolderWalk {
 public:
  struct Entry {
    std::string_view name;  // valid during the visit only
    EntryKind kind = EntryKind::Other;
    uint64_t size = 0;      // a regular file's bytes, when the walk reads sizes
    std::size_t depth = 0;  // 0 for the entries of the root itself
  };
  // Called for every entry, a folder before what it holds; a folder is entered
  // when the call answers true (the answer is ignored for anything else).
  using Visit = std::function<bool(const Entry&)>;

  // `sizes`: whether each regular file's size is read (one status call each).
  explicit FolderWalk(bool sizes = true) : sizes_(sizes) {}

  // Walks below `root`, which may itself be a link to a folder; links below it
  // are reported as links and neither followed nor entered. Folders that cannot
  // be opened or read are passed over. False when the root cannot be opened.
  bool run(const std::filesystem::path& root, const Visit& visit);

  // The full path of the entry being visited (from its name; the open folders
  // are the walk's own).
  std::filesystem::path path_of(const Entry& e) const;

 private:
  void walk_open(int fd, std::size_t depth, const Visit& visit);

  bool sizes_;
  std::filesystem::path root_;
  std::vector<std::string> folders_;  // the open folders below the root
};

}  // namespace ostrel::platform
