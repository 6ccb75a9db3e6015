// Whole-file operations the launcher builds its file helpers on.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel::platform {

// Writes a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so readers see the old content or the new, never a torn file.
std::error_code replace_file(const std::filesystem::path& path, std::string_view data);

// A file opened for reading in chunks.
class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  const std::error_code& error() const { return error_; }  // set when opening failed
  // Bytes read (0 at the end), or -1 with error() set.
  long read(char* buf, std::size_t len);

 private:
  int fd_ = -1;
  std::error_code error_;
};

// Runs fn on a new thread with the given stack size and waits for it; false when
// the thread cannot be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace ostrel::platform
