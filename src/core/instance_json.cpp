/*
 * Keeps the JSON object that describes an instance, along with the text, error and time helpers
 * this needs. Changes go through update_instance_json, which holds one lock per path across read,
 * patch and write, while ensure_instance_json builds on it and tries once more after moving a
 * damaged file aside. The readers take no lock and rely on the file being replaced whole.
 */
#include "core/instance_json.h"

#include <optional>
#include <set>

#include "core/fs_util.h"
#include "core/instance_paths.h"
#include "core/log.h"
#include "core/path_lock.h"
#include "core/text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

// The text a JSON file held, as read_json_file reports it.
Result<Json> json_of_file_text(const fs::path& path, const Result<std::string>& text) {
  if (!text) return text.prefixed("Не удалось прочитать " + path_text(path) + ": ");
  if (!is_valid_utf8(*text))
    return fail("Не удалось прочитать " + path_text(path) + ": " +
                "текст не в кодировке UTF-8");
  auto j = parse_json(*text);
  // The parser's own words go to the log only; the returned message names the file and carries the
  // Integrity kind.
  if (!j) {
    diag("JSON: " + path_text(path) + ": " + j.error());
    return fail(ErrorKind::Integrity, "Повреждён файл " + path_text(path) + ": текст не читается как JSON");
  }
  return std::move(j).value();
}

}  // namespace

Result<Json> read_json_file(const fs::path& path) { return json_of_file_text(path, read_file(path)); }

Status write_text_file(const fs::path& path, std::string_view text) {
  return write_file_atomic(path, text);
}

Status io_error_with_path(const std::error_code& ec, const fs::path& path) {
  if (!ec) return {};
  return fail(io_error_text(path, ec));
}

uint64_t unix_ms(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Without the clamp a clock one millisecond before 1970 would wrap to 18446744073709551615.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

uint64_t now_ms() { return unix_ms(std::chrono::system_clock::now()); }

Json read_instance_object(const fs::path& json_path) {
  auto j = read_json_file(json_path);
  // A failed read and a non-object both become an empty object, so callers can look up keys
  // without handling errors.
  if (!j || !j->is_object()) return Json::object();
  return std::move(j).value();
}

// Gathers the lower-cased shown names, then counts up from 2 until a candidate is free. With
// "Pack" and "pack (2)" shown, "PACK" gives "PACK (3)". Nothing is reserved: a later call sees the
// name only once it is stored.
std::string name_apart(const fs::path& instances_dir, std::string_view name, const fs::path& own_dir) {
  std::set<std::string> shown;
  for (const auto& e : platform::folder_entries(instances_dir)) {
    std::error_code dir_ec;
    if (!e.is_directory(dir_ec) || e.path().filename() == own_dir.filename()) continue;
    Json o = read_instance_object(e.path() / "instance.json");
    std::string n;
    if (auto v = o.find("name"); v != o.end() && v->is_string()) n = trim_unicode(v->get<std::string>());
    if (n.empty()) n = path_text(e.path().filename());
    shown.insert(lower_unicode(n));
  }
  std::string base(name);
  std::string candidate = base;
  for (int k = 2; shown.count(lower_unicode(candidate)); ++k) candidate = base + " (" + std::to_string(k) + ")";
  return candidate;
}

Status update_instance_json(const fs::path& json_path, const std::function<void(Json&)>& patch) {
  auto lock = lock_for_path(json_path);
  std::lock_guard held(*lock);
  Json obj = Json::object();
  // Stays empty for an absent file, and an empty optional equals no string, so the comparison
  // below cannot skip creating it.
  std::optional<std::string> before;
  std::error_code ec;
  // The link itself is examined, so a dangling link counts as present and ends in a read error
  // instead of being replaced.
  if (fs::symlink_status(json_path, ec).type() != fs::file_type::not_found) {
    // Writing over a file that could not be read would lose its id and version.
    auto text = read_file(json_path);
    auto j = json_of_file_text(json_path, text);
    // Whatever the cause, the kind becomes Integrity, which ensure_instance_json takes as its cue
    // to move the file aside.
    if (!j) return fail(ErrorKind::Integrity, j.error() + std::string(kKeptAsIs));
    if (!j->is_object())
      return fail(ErrorKind::Integrity,
                  "Повреждён файл " + path_text(json_path) + ": это не объект JSON" + std::string(kKeptAsIs));
    obj = std::move(j).value();
    before = std::move(text).value();
  }
  // Set before patch runs, so patch can still see, change or remove it.
  if (!obj.contains("created")) obj["created"] = now_ms();
  patch(obj);
  std::string text = dump_compact(obj);
  // A file that holds these very bytes already is not written again: the
  // write waits for the disk, and every launch asks for the same id, name and version.
  if (before == text) return {};
  return write_text_file(json_path, text);
}

Status ensure_instance_json(const InstanceFolder& where, std::string_view name, std::string_view version) {
  const fs::path dir = where.path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_text(dir, ec));
  const fs::path file = dir / "instance.json";
  auto set = [&](Json& o) {
    o["id"] = where.id;
    o["name"] = std::string(name);
    o["version"] = std::string(version);
  };
  Status s = update_instance_json(file, set);
  // Other failures, such as a failed write, return at once and leave the file in place.
  if (s || s.kind() != ErrorKind::Integrity) return s;
  // The caller names the instance in full: an unreadable file is moved aside,
  // not lost, and a repaired one takes its place.
  fs::path aside = file;
  aside += ".broken-" + std::to_string(now_ms());
  fs::rename(file, aside, ec);
  if (ec) return fail(io_error_text(file, ec));
  // The path is now free, so this pass starts from an empty object; keys outside the three set
  // here remain only in the moved file.
  return update_instance_json(file, set);
}

}  // namespace ostrel
