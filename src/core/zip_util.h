// Small helpers over libzip shared by every module that reads or writes archives.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel {

// libzip's text for an error code of zip_open.
std::string zip_error_text(int code);

// The whole entry. Errors: "{path}: {system}" when the file cannot be opened,
// "повреждён {path}: {why}" for a broken archive, "нет {name}" when the entry is
// missing, "{name}: слишком большой" past max_bytes.
Result<std::string> read_zip_entry(const std::filesystem::path& archive, std::string_view name, uint64_t max_bytes);

}  // namespace ostrel
