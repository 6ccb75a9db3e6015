// Small helpers over libzip shared by every module that reads or writes archives.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

struct zip;         // libzip's zip_t
struct zip_source;  // libzip's zip_source_t
struct zip_file;    // libzip's zip_file_t

namespace ostrel {

// Written entries carry 1980-01-01 00:00, the earliest ZIP time (file times are
// not kept); file entries are compressed with Deflate at level 6.
void zip_stamp_dir_entry(struct zip* archive, int64_t index);
void zip_stamp_file_entry(struct zip* archive, int64_t index);

// A file entry's data read from disk in chunks while the archive is written,
// so memory does not grow with the files. The size is given up front (no
// ZIP64 extra is needed below 4 GiB); a file that is no longer a regular file,
// or that changed its size, fails the archive with `error` set to
// "{path}: {why}". `done` runs once the file has been read.
struct ZipFileStream {
  std::filesystem::path path;
  uint64_t size = 0;
  std::function<void()> done;
  std::shared_ptr<std::string> error;  // shared with the caller
};
struct zip_source* zip_file_stream_source(struct zip* archive, ZipFileStream stream);

// The player's words for an error code of zip_open, or for an archive's
// latest error: "это не архив ZIP", "архив повреждён", "на диске нет места",
// the system's text; libzip's own text goes to the log. The same for the
// latest error of an entry being read.
std::string zip_error_text(int code);
std::string zip_error_text(struct zip* archive);
std::string zip_error_text(struct zip_file* entry);

// The whole entry. Errors: "{path}: {system}" when the file cannot be opened,
// "повреждён {path}: {why}" for a broken archive, "нет {name}" when the entry is
// missing, "{name}: слишком большой" past max_bytes.
Result<std::string> read_zip_entry(const std::filesystem::path& archive, std::string_view name, uint64_t max_bytes);

}  // namespace ostrel
