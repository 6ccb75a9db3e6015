// File and folder operations the launcher builds its file helpers on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ostrel::platform {

// The entries of one folder, in the order the system lists them, each with
// what the listing told of its kind. A folder that cannot be opened has none,
// and an entry that cannot be read ends the list with those before it; `ec`
// tells which happened, for a caller that must not take a part for the whole.
std::vector<std::filesystem::directory_entry> folder_entries(const std::filesystem::path& folder,
                                                             std::error_code& ec);
std::vector<std::filesystem::directory_entry> folder_entries(const std::filesystem::path& folder);
// The folders among them; a link to a folder counts.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);

// Writes a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so readers see the old content or the new, never a torn file.
std::error_code replace_file(const std::filesystem::path& path, std::string_view data);

// A regular file opened for reading in chunks. The open never blocks (a FIFO
// in a file's place would hang it) and anything but a regular file is refused
// before the first read, so a device or pipe cannot feed endless bytes.
class FileReader {
 public:
  enum class Links { Follow, Refuse };
  explicit FileReader(const std::filesystem::path& path, Links links = Links::Follow);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  const std::error_code& error() const { return error_; }  // set when opening failed
  // The path names something other than a regular file (error() is set too).
  bool not_regular() const { return not_regular_; }
  // The size of the open file when it was opened.
  uint64_t size() const { return size_; }
  // Bytes read (0 at the end), or -1 with error() set.
  long read(char* buf, std::size_t len);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  bool not_regular_ = false;
  std::error_code error_;
};

// Whether two paths name one file as the file system sees them: on a
// case-insensitive one "A.jar" and "a.jar" do. False when either is missing.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// What a directory entry is, without following a link.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind entry_kind(const std::filesystem::path& path);

// True when another open file (another process, or another descriptor here)
// holds a record lock on the file: the game locks its world's session.lock
// that way (an fcntl lock, which flock does not see). False when there is no
// such file or it cannot be checked.
bool file_locked_by_other(const std::filesystem::path& path);

// Runs fn on a new thread with the given stack size and waits for it; false when
// the thread cannot be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace ostrel::platform
