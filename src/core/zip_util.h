// Small helpers over libzip shared by every module that reads or writes archives.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

struct zip;  // libzip's zip_t

namespace ostrel {

// Written entries carry 1980-01-01 00:00, the earliest ZIP time (file times are
// not kept); file entries are compressed with Deflate at level 6.
void zip_stamp_dir_entry(struct zip* archive, int64_t index);
void zip_stamp_file_entry(struct zip* archive, int64_t index);

// libzip's text for an error code of zip_open.
std::string zip_error_text(int code);

// The whole entry. Errors: "{path}: {system}" when the file cannot be opened,
// "повреждён {path}: {why}" for a broken archive, "нет {name}" when the entry is
// missing, "{name}: слишком большой" past max_bytes.
Result<std::string> read_zip_entry(const std::filesystem::path& archive, std::string_view name, uint64_t max_bytes);

}  // namespace ostrel
