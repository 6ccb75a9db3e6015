/*
 * Turns results of the platform's file primitives into the launcher's Status and Result, with
 * error texts ready to show. Whole-file reads are bounded twice: by the size seen at opening and
 * by the bytes that really arrive.
 */
#include "core/fs_util.h"

#include "core/text.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace ostrel {

std::string io_error_text(const std::filesystem::path& path, const std::error_code& ec) {
  return path_text(path) + ": " + platform::os_error_text(ec);
}

std::string io_error_text(const std::filesystem::path& path, int errno_value) {
  return path_text(path) + ": " + platform::os_error_text(errno_value);
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  if (auto ec = platform::replace_file(path, data)) return fail(io_error_text(path, ec));
  return {};
}

Status check_readable_file(const std::filesystem::path& path) {
  platform::FileReader in(path);
  // A folder is not a regular file either, but it passes on to the next check, so the system's own
  // text is reported for it.
  if (in.not_regular() && in.error() != std::errc::is_a_directory) return fail(path_text(path) + ": не обычный файл");
  if (in.error()) return fail(io_error_text(path, in.error()));
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes,
                              platform::FileReader::Links links) {
  platform::FileReader in(path, links);
  if (in.not_regular() && in.error() != std::errc::is_a_directory) return fail("не обычный файл");
  if (in.error()) return fail(platform::os_error_text(in.error()));
  auto too_big = [&] { return fail("файл больше " + bytes_genitive_ru(max_bytes)); };
  // Checked before the reserve, so an oversized file costs no allocation. A size equal to
  // max_bytes passes.
  if (in.size() > max_bytes) return too_big();
  std::string out;
  out.reserve(static_cast<size_t>(in.size()));
  char buf[65536];
  while (true) {
    long n = in.read(buf, sizeof buf);
    if (n < 0) return fail(platform::os_error_text(in.error()));
    // Zero ends the loop whatever size() said: a file that shrank meanwhile gives a shorter
    // string, not an error.
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<uint64_t>(n) > max_bytes) return too_big();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace ostrel
