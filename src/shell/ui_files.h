// Where the interface files come from: the table compiled into the program, a
// list (tests), or a folder on disk (`serve-ui --ui-dir`).
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/startup.h"

namespace ostrel::shell {

// "'sha256-<Base64>'" of the bytes, as a CSP source.
std::string csp_sha256(std::string_view bytes);

// The compiled-in tables: the page's files, and the window icons by their
// file names ("/cube-32.png").
std::shared_ptr<const UiFiles> embedded_ui_files();
std::shared_ptr<const UiFiles> embedded_icon_files();

struct ListedFile {
  std::string key;   // "/index.html"
  std::string data;  // as stored
  bool brotli = false;
};
// Keys looked up in order; the scripts' hashes taken from the .js entries.
std::shared_ptr<const UiFiles> listed_ui_files(std::vector<ListedFile> files);

// Files read anew from `dir` at each request; a key with ".." finds nothing,
// and nothing outside the folder's real place is read.
std::shared_ptr<const UiFiles> folder_ui_files(const std::filesystem::path& dir);

}  // namespace ostrel::shell
