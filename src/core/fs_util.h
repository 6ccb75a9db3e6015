// File writes that never leave a torn file behind.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/files.h"

namespace ostrel {

// Writes `data` to a temporary file in the same folder, flushes it and renames it
// over `path`. The error is "<path>: <system text>".
Status write_file_atomic(const std::filesystem::path& path, std::string_view data);

// Files the launcher reads whole are far smaller; this bounds a hostile one.
inline constexpr uint64_t kMaxReadBytes = 256ull << 20;

// The whole regular file, at most max_bytes. Errors (without the path): the
// system's text (a folder too), "не обычный файл" for a pipe, device or (with
// Links::Refuse) a link, "файл больше {max} байт".
Result<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes = kMaxReadBytes,
                              platform::FileReader::Links links = platform::FileReader::Links::Follow);

// Whether `path` opens for reading as a regular file, without blocking on a
// pipe in its place: for readers (libzip) that open the file themselves.
// Errors: "<path>: <system text>" or "<path>: не обычный файл".
Status check_readable_file(const std::filesystem::path& path);

// "<path>: <system text>"
std::string io_error_text(const std::filesystem::path& path, const std::error_code& ec);
std::string io_error_text(const std::filesystem::path& path, int errno_value);

}  // namespace ostrel
