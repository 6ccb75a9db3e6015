#include "core/running_games.h"

#include <chrono>
#include <thread>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/side_file.h"
#include "platform/locks.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

constexpr uint64_t kMaxRecordBytes = 4096;

fs::path record_path(const fs::path& instance_dir) { return instance_dir / kGameRecordName; }

std::optional<GameRecord> parse_record(std::string_view bytes) {
  auto j = parse_json(bytes);
  if (!j || !j->is_object()) return std::nullopt;
  auto pid = j->find("pid");
  auto started = j->find("started");
  if (pid == j->end() || !pid->is_number_integer() || started == j->end() || !started->is_string())
    return std::nullopt;
  GameRecord r;
  r.pid = pid->get<int64_t>() > 0 && pid->get<int64_t>() < (int64_t{1} << 31) ? static_cast<int>(pid->get<int64_t>()) : 0;
  r.started = started->get<std::string>();
  if (auto v = j->find("version"); v != j->end() && v->is_string()) r.version = v->get<std::string>();
  if (auto c = j->find("command"); c != j->end() && c->is_string()) r.command = c->get<std::string>();
  if (r.pid <= 0) return std::nullopt;
  return r;
}

// Just after a start the new program's arguments may not be in place yet
// (the system shows none until they are); only a record of a game just
// started asks this, once.
std::string command_digest(int pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    auto line = platform::process_command_line(pid);
    if (!line) return "";
    if (!line->empty()) return sha1_hex(*line);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "";
}

std::string record_text(int pid, std::string_view version) {
  Json j = Json::object();
  j["pid"] = pid;
  j["started"] = platform::process_start_time(pid).value_or("");
  j["version"] = std::string(version);
  j["command"] = command_digest(pid);
  return dump_compact(j);
}

// Whether one of the process's arguments is the folder, as the game's
// --gameDir argument is.
bool names_folder(std::string_view command_line, const fs::path& instance_dir) {
  const fs::path want = instance_dir.lexically_normal();
  for (size_t start = 0; start < command_line.size();) {
    size_t end = command_line.find('\0', start);
    if (end == std::string_view::npos) end = command_line.size();
    fs::path arg(std::string(command_line.substr(start, end - start)));
    start = end + 1;
    if (!arg.is_absolute() || arg.filename() != want.filename()) continue;
    std::error_code ec;
    if (arg.lexically_normal() == want || fs::equivalent(arg, want, ec)) return true;
  }
  return false;
}

// Ids are reused and a record is only text: the process must still be the
// one the record was written for. Whatever cannot be told counts against the
// record, so no live process that is not the game (pid 1, a record without
// a start time) holds the folder.
bool is_live(const GameRecord& r, const fs::path& instance_dir) {
  if (r.started.empty() || !platform::process_alive(r.pid)) return false;
  auto now = platform::process_start_time(r.pid);
  if (!now || *now != r.started) return false;
  auto line = platform::process_command_line(r.pid);
  if (!line || line->empty()) return false;
  if (!r.command.empty()) return sha1_hex(*line) == r.command;
  // A record of an earlier launcher, which kept no command line: it counts
  // for a game that still runs (its arguments name this folder), so that
  // game is not joined by a second one, and never for any other process.
  return names_folder(*line, instance_dir);
}

enum class Found { Nothing, Foreign, Stale, Live };

struct Judged {
  Found found = Found::Nothing;
  std::string bytes;  // of a stale record: what may be removed
  std::optional<GameRecord> live;
};

// The one reading of the record every caller goes by.
Judged judge(const fs::path& instance_dir) {
  Judged out;
  const fs::path path = record_path(instance_dir);
  auto bytes = read_file(path, kMaxRecordBytes, platform::FileReader::Links::Refuse);
  if (!bytes) {
    std::error_code ec;
    auto type = fs::symlink_status(path, ec).type();
    if (type == fs::file_type::not_found) return out;
    // A folder (or any other thing that is no file) is nothing the launcher
    // wrote: it neither holds the instance nor is removed.
    if (type != fs::file_type::regular && type != fs::file_type::symlink) {
      out.found = type == fs::file_type::none ? Found::Nothing : Found::Foreign;
      return out;
    }
    out.found = Found::Stale;
    return out;
  }
  out.bytes = *bytes;
  if (auto r = parse_record(*bytes); r && is_live(*r, instance_dir)) {
    out.found = Found::Live;
    out.live = std::move(r);
  } else {
    out.found = Found::Stale;
  }
  return out;
}

// Only a file or a link under the name goes, never a folder.
void remove_record_file(const fs::path& instance_dir) {
  std::error_code ec;
  auto type = fs::symlink_status(record_path(instance_dir), ec).type();
  if (type == fs::file_type::regular || type == fs::file_type::symlink) fs::remove(record_path(instance_dir), ec);
}

// Under the folder's lock, so a record another launcher has just put in place
// of the stale one is never the one removed.
void remove_if_unchanged(const fs::path& instance_dir, const std::string& seen) {
  platform::FolderLock lock(instance_dir);
  auto again = read_file(record_path(instance_dir), kMaxRecordBytes, platform::FileReader::Links::Refuse);
  if (again ? *again != seen : !seen.empty()) return;
  remove_record_file(instance_dir);
}

}  // namespace

std::optional<GameRecord> live_game_record(const fs::path& instance_dir) {
  Judged j = judge(instance_dir);
  if (j.found == Found::Stale) remove_if_unchanged(instance_dir, j.bytes);
  return j.live;
}

bool claim_game_record(const fs::path& instance_dir) {
  platform::FolderLock lock(instance_dir);
  Judged j = judge(instance_dir);
  if (j.found == Found::Live) return false;
  if (j.found == Found::Foreign) return true;  // no record can be put there
  const fs::path record = record_path(instance_dir);
  if (j.found == Found::Stale) remove_record_file(instance_dir);
  std::error_code ec;
  // The record appears whole or not at all: written beside it, then linked in
  // under its name, which fails when another start got there first.
  const fs::path side = side_file_name(record);
  if (!write_file_atomic(side, record_text(platform::current_pid(), ""))) return true;
  fs::create_hard_link(side, record, ec);
  std::error_code gone;
  fs::remove(side, gone);
  if (!ec) return true;
  if (ec == std::errc::file_exists) return false;
  // No hard links on this volume: the lock keeps other launchers out meanwhile.
  (void)write_file_atomic(record, record_text(platform::current_pid(), ""));
  return true;
}

void write_game_record(const fs::path& instance_dir, int pid, std::string_view version) {
  platform::FolderLock lock(instance_dir);
  (void)write_file_atomic(record_path(instance_dir), record_text(pid, version));
}

void remove_game_record(const fs::path& instance_dir, int pid) {
  platform::FolderLock lock(instance_dir);
  auto bytes = read_file(record_path(instance_dir), kMaxRecordBytes, platform::FileReader::Links::Refuse);
  if (!bytes) return;
  auto r = parse_record(*bytes);
  if (r && r->pid != pid) return;
  std::error_code ec;
  fs::remove(record_path(instance_dir), ec);
}

std::vector<fs::path> live_game_folders(const fs::path& game_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(game_dir / "instances", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!fs::is_directory(it->symlink_status(e2))) continue;
    if (!fs::exists(fs::symlink_status(record_path(it->path()), e2))) continue;
    if (live_game_record(it->path())) out.push_back(it->path());
  }
  return out;
}

bool any_game_running(App& app, const fs::path& game_dir) {
  return app.running_games().load() != 0 || !live_game_folders(game_dir).empty();
}

}  // namespace ostrel
