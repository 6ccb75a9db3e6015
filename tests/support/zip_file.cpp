/*
 * Builds ZIP archives with libzip, either from names and contents or as many copies of one packed
 * entry. Entries are only registered at first; the archive is written at zip_close.
 */
#include "support/zip_file.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ostrel::test {

void write_zip(const std::filesystem::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::filesystem::create_directories(p.parent_path());
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open");
  for (const auto& [name, data] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The last argument of zip_source_buffer hands this copy to libzip, which frees it with
    // free(), hence malloc. The extra byte keeps the request above zero for an empty entry.
    char* copy = static_cast<char*>(malloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(za, copy, data.size(), 1);
    // With OVERWRITE a repeated name replaces the earlier entry.
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
}

void write_zip_of_copies(const std::filesystem::path& p, const std::vector<std::string>& names, const std::string& data) {
  const std::filesystem::path one = p.string() + ".one";
  write_zip(one, {{"one", data}});
  int err = 0;
  zip_t* from = zip_open(one.c_str(), ZIP_RDONLY, &err);
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!from || !za) throw std::runtime_error("zip_open");
  for (const auto& name : names) {
    // The entry's packed bytes, taken as they are: nothing is compressed again.
    zip_source_t* src = zip_source_zip(za, from, 0, ZIP_FL_COMPRESSED, 0, -1);
    // Without OVERWRITE a repeated name fails here.
    if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add");
  }
  // `from` stays open until this returns, since the copied bytes are read from it now.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  zip_discard(from);
  std::filesystem::remove(one);
}

}  // namespace ostrel::test
