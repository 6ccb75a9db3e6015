/*
 * Reads and rewrites single lines of small text files, finding a line by its literal prefix. Both
 * readers go through read_prefixed_value and give an empty answer on failure, while the writer
 * reports why it stopped. write_option_value only builds the prefix and the line;
 * upsert_prefixed_line does the locking, reading and atomic write.
 */
#include "core/options_file.h"

#include <cerrno>
#include <mutex>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/path_lock.h"
#include "core/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

// Lines end at "\n"; a "\r" before it is not part of the line; a final line
// break gives no extra empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only a "\r" right before a "\n" is dropped; one at the very end of a text without a line
    // break stays in the line.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<std::string> read_text(const fs::path& file) {
  auto text = read_file(file);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

std::optional<std::string> read_prefixed_value(const fs::path& file, std::string_view prefix) {
  auto text = read_text(file);
  if (!text) return std::nullopt;
  for (auto line : split_lines(*text))
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
  return std::nullopt;
}

std::vector<std::string> read_option_list(const fs::path& folder, std::string_view key) {
  auto value = read_prefixed_value(folder / "options.txt", std::string(key) + ":");
  if (!value) return {};
  auto j = parse_json(*value);
  if (!j || !j->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& e : *j) {
    // One element of another type discards the whole list: ["a", 1] gives an empty list, not "a".
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

Status write_option_value(const fs::path& file, std::string_view key, std::string_view value) {
  std::string k(key);
  return upsert_prefixed_line(file, k + ":", k + ":" + std::string(value));
}

Status upsert_prefixed_line(const fs::path& file, std::string_view prefix, std::string_view line) {
  // Held from the read to the write, so two updates of one file in this process cannot lose each
  // other's line. The mutex is not recursive: a caller must not already hold it for this path.
  auto lock = lock_for_path(file);
  std::lock_guard held(*lock);

  std::string text;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link goes through read_file instead of
  // counting as an empty file.
  if (fs::exists(fs::symlink_status(file, ec))) {
    auto read = read_file(file);
    // Never replace a file whose other lines could not be read.
    if (!read) return read.prefixed(path_text(file) + ": ");
    if (!is_valid_utf8(*read)) return fail(path_text(file) + ": текст не в кодировке UTF-8");
    text = std::move(read).value();
  }

  std::string out;
  bool replaced = false;
  for (auto l : split_lines(text)) {
    // Later lines with the same prefix are kept, which fits read_prefixed_value taking the first.
    // With prefix "a:" and line "a:5", "a:1\r\nb:2" becomes "a:5\nb:2\n".
    if (!replaced && l.starts_with(prefix)) {
      out.append(line);
      replaced = true;
    } else {
      out.append(l);
    }
    out += '\n';
  }
  if (!replaced) {
    out.append(line);
    out += '\n';
  }

  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(platform::os_error_text(ec));
  }
  return write_file_atomic(file, out);
}

}  // namespace ostrel
