/*
 * Keeps a list of allowed folders and checks files against it by their real location. Folders are
 * stored as given, only tidied as text, and resolved anew at each check.
 */
#include "shell/folder_scope.h"

namespace fs = std::filesystem;

namespace ostrel::shell {

namespace {

// Without a trailing empty part, so "/a/b/" and "/a/b" compare equal.
fs::path without_trailing_slash(fs::path p) {
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  // The root has no relative part, so "/" ends the loop and stays as it is.
  return p;
}

}  // namespace

bool path_within(const fs::path& folder, const fs::path& file, bool recursive) {
  fs::path a = without_trailing_slash(folder), b = without_trailing_slash(file);
  auto ai = a.begin(), bi = b.begin();
  for (; ai != a.end(); ++ai, ++bi)
    if (bi == b.end() || *ai != *bi) return false;
  // Parts left below the folder: for "/a/b", the file "/a/b/c" leaves 1 and "/a/b/c/d" leaves 2,
  // which needs `recursive`. The folder itself leaves 0 and is not inside.
  size_t extra = static_cast<size_t>(std::distance(bi, b.end()));
  return recursive ? extra >= 1 : extra == 1;
}

bool FolderScope::allow_directory(const fs::path& dir, bool recursive) {
  if (dir.empty() || !dir.is_absolute()) return false;
  std::lock_guard lk(mu_);
  allowed_.push_back({without_trailing_slash(dir.lexically_normal()), recursive});
  return true;
}

std::optional<fs::path> FolderScope::resolve(const fs::path& file) const {
  std::error_code ec;
  if (!file.is_absolute()) return std::nullopt;
  fs::path real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  std::vector<Entry> allowed;
  {
    std::lock_guard lk(mu_);
    // Copied so that the slow file system calls below run without the lock.
    allowed = allowed_;
  }
  for (const auto& e : allowed) {
    // Resolved now, not when allowed: the folder may have been created or relinked since.
    fs::path dir = fs::weakly_canonical(e.dir, ec);
    if (ec) continue;
    if (path_within(dir, real, e.recursive)) return real;
  }
  return std::nullopt;
}

}  // namespace ostrel::shell
