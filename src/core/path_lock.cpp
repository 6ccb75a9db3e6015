/*
 * Hands out one mutex per path from a table of weak pointers, so a mutex lives only while some
 * caller keeps its pointer. Expired entries are swept on each call.
 */
#include "core/path_lock.h"

#include <map>
#include <string>

namespace ostrel {

std::shared_ptr<std::mutex> lock_for_path(const std::filesystem::path& path) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // Normalised as text only: "a/./b" and "a/x/../b" share a key, a symbolic link and its target do
  // not.
  std::string key = (ec ? path : abs).lexically_normal().string();
  std::lock_guard lk(guard);
  for (auto it = locks.begin(); it != locks.end();)
    it = it->second.expired() ? locks.erase(it) : std::next(it);
  auto& slot = locks[key];
  auto m = slot.lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    slot = m;
  }
  return m;
}

}  // namespace ostrel
