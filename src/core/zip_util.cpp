#include "core/zip_util.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/fs_util.h"
#include "core/text.h"

namespace ostrel {

namespace {
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
}  // namespace

void zip_stamp_dir_entry(zip_t* archive, int64_t index) {
  zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, kDosDate1980, 0);
}

void zip_stamp_file_entry(zip_t* archive, int64_t index) {
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, kDosDate1980, 0);
}

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

Result<std::string> read_zip_entry(const std::filesystem::path& archive, std::string_view entry, uint64_t max_bytes) {
  const std::string archive_text = path_text(archive);
  // The system's own words when the file itself cannot be opened.
  if (std::FILE* f = std::fopen(archive.c_str(), "rb")) std::fclose(f);
  else return fail(io_error_text(archive, errno));
  int code = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> z(zip_open(archive.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!z) return fail("повреждён " + archive_text + ": " + zip_error_text(code));
  std::string name(entry);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  zip_int64_t index = zip_name_locate(z.get(), name.c_str(), 0);
  if (index < 0) return fail("нет " + name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return fail("повреждён " + archive_text + ": " + zip_strerror(z.get()));
  if (st.size > max_bytes) return fail(name + ": слишком большой");
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), 0),
                                                       zip_fclose);
  if (!f) return fail("повреждён " + archive_text + ": " + zip_strerror(z.get()));
  std::string data(static_cast<size_t>(st.size), '\0');
  zip_int64_t got = data.empty() ? 0 : zip_fread(f.get(), data.data(), data.size());
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    return fail("повреждён " + archive_text + ": " + zip_file_strerror(f.get()));
  return data;
}

}  // namespace ostrel
