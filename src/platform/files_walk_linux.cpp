/*
 * Walks a tree depth first, with one recursive walk_open call and one open descriptor for each
 * level. Each entry goes to the visitor first, and its answer decides whether a folder is entered.
 * The names of the entered folders are kept in folders_, from which path_of builds a full path on
 * request, so path_of is right only during the visit.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/files_walk.h"

namespace ostrel::platform {
namespace {

EntryKind kind_of_mode(mode_t m) {
  if (S_ISREG(m)) return EntryKind::File;
  if (S_ISDIR(m)) return EntryKind::Folder;
  if (S_ISLNK(m)) return EntryKind::Link;
  return EntryKind::Other;
}

EntryKind kind_of_dirent(unsigned char t) {
  switch (t) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    // Missing serves here as a mark that walk_open replaces with the kind found by fstatat.
    case DT_UNKNOWN: return EntryKind::Missing;  // the file system does not tell: ask
    default: return EntryKind::Other;
  }
}

}  // namespace

bool FolderWalk::run(const std::filesystem::path& root, const Visit& visit) {
  root_ = root;
  folders_.clear();
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  walk_open(fd, 0, visit);
  return true;
}

// Takes ownership of `fd`.
void FolderWalk::walk_open(int fd, std::size_t depth, const Visit& visit) {
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    // Skips "." and "..", which would lead the walk back into itself or out above the root.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    Entry e;
    e.name = std::string_view(name, std::strlen(name));
    e.depth = depth;
    e.kind = kind_of_dirent(d->d_type);
    if (e.kind == EntryKind::Missing || (e.kind == EntryKind::File && sizes_)) {
      struct stat st;
      if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      e.kind = kind_of_mode(st.st_mode);
      if (e.kind == EntryKind::File) e.size = static_cast<uint64_t>(st.st_size);
    }
    if (!visit(e) || e.kind != EntryKind::Folder) continue;
    // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
    const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    // Pushed after the folder's own visit, so path_of does not add its name twice, and popped once
    // its contents are done.
    folders_.emplace_back(e.name);
    walk_open(sub, depth + 1, visit);
    folders_.pop_back();
  }
  ::closedir(dir);
}

std::filesystem::path FolderWalk::path_of(const Entry& e) const {
  std::filesystem::path p = root_;
  // With root /w, open folders a and b and entry c, the result is /w/a/b/c.
  for (const auto& f : folders_) p /= f;
  return p / std::string(e.name);
}

}  // namespace ostrel::platform
