/*
 * Turns names and relative paths from outside data into paths under a chosen root, or refuses
 * them. path_inside works on the text alone, so the target need not exist yet, and
 * checked_path_inside adds an error text for callers that pass failures on. Single names go
 * through valid_file_name, on which the version id check rests too.
 */
#include "game/safe_path.h"

#include <string>
#include <vector>

namespace ostrel::game {

namespace fs = std::filesystem;

std::optional<fs::path> path_inside(const fs::path& root, std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
  if (relative.front() == '/' || relative.front() == '\\') return std::nullopt;
  // "C:..." is a drive on Windows, whichever system wrote the data.
  if (relative.size() >= 2 && relative[1] == ':' &&
      ((relative[0] >= 'a' && relative[0] <= 'z') || (relative[0] >= 'A' && relative[0] <= 'Z')))
    return std::nullopt;
  std::vector<std::string> parts;
  std::string cur;
  // Closes the segment gathered so far: empty ones and "." vanish, ".." drops the last kept part,
  // or refuses the path when none is left. "a/../b" gives root/b, "a/../../b" gives nothing.
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (char c : relative) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else {
      cur.push_back(c);
    }
  }
  // The last segment has no separator after it, so it is flushed here. "a/.." leaves no parts and
  // is refused, as it would name root itself.
  if (!flush() || parts.empty()) return std::nullopt;
  fs::path out = root;
  for (const auto& p : parts) out /= p;
  return out;
}

Result<fs::path> checked_path_inside(const fs::path& root, std::string_view relative) {
  if (auto p = path_inside(root, relative)) return *p;
  return fail("Недопустимый путь: " + std::string(relative));
}

bool valid_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A newline or other control character would also break the lines of the
  // files such names are written into.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  return true;
}

Status check_version_id(std::string_view id) {
  if (valid_version_id(id)) return {};
  return fail("Недопустимое имя версии: " + std::string(id));
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace ostrel::game
