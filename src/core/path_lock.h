// In-process locks keyed by a file's path, for read-modify-write cycles and
// downloads that must not interleave on one file.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>

namespace ostrel {

// The same mutex for every spelling of one absolute path while anyone holds it.
std::shared_ptr<std::mutex> lock_for_path(const std::filesystem::path& path);

}  // namespace ostrel
