/*
 * Lists folders through the error-code forms of std::filesystem, so that an unreadable folder
 * gives a short or empty list, not an exception.
 */
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel::platform {

std::vector<fs::directory_entry> folder_entries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::directory_entry> out;
  ec.clear();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
  return out;
}

std::vector<fs::directory_entry> folder_entries(const fs::path& folder) {
  std::error_code ec;
  return folder_entries(folder, ec);
}

std::vector<fs::path> subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : folder_entries(folder)) {
    // Local to each entry: one whose kind cannot be read, such as a dangling link, is left out and
    // the rest still count.
    std::error_code ec;
    if (e.is_directory(ec)) out.push_back(e.path());
  }
  return out;
}

}  // namespace ostrel::platform
