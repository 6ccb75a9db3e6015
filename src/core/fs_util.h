// File writes that never leave a torn file behind.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel {

// Writes `data` to a temporary file in the same folder, flushes it and renames it
// over `path`. The error is "<path>: <system text>".
Status write_file_atomic(const std::filesystem::path& path, std::string_view data);

// The whole file; the error is the system's text for it.
Result<std::string> read_file(const std::filesystem::path& path);

// "<path>: <system text>"
std::string io_error_text(const std::filesystem::path& path, const std::error_code& ec);
std::string io_error_text(const std::filesystem::path& path, int errno_value);

}  // namespace ostrel
