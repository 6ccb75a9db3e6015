#include "core/running_games.h"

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
  if (r.pid <= 0) return std::nullopt;
  return r;
}

std::string record_text(int pid, std::string_view version) {
  Json j = Json::object();
  j["pid"] = pid;
  // A platform that cannot tell the start leaves it empty; liveness alone judges then.
  j["started"] = platform::process_start_time(pid).value_or("");
  j["version"] = std::string(version);
  return dump_compact(j);
}

bool is_live(const GameRecord& r) {
  if (!platform::process_alive(r.pid)) return false;
  if (r.started.empty()) return true;
  auto now = platform::process_start_time(r.pid);
  // Alive but its start unreadable: taken for the game, since two games on one
  // folder cost more than a refusal too many.
  return !now || *now == r.started;
}

struct Judged {
  std::optional<std::string> bytes;  // nothing: no record at all
  std::optional<GameRecord> live;
};

Judged judge(const fs::path& instance_dir) {
  Judged out;
  auto bytes = read_file(record_path(instance_dir), kMaxRecordBytes, platform::FileReader::Links::Refuse);
  std::error_code ec;
  if (!bytes) {
    if (fs::symlink_status(record_path(instance_dir), ec).type() != fs::file_type::not_found) out.bytes = "";
    return out;
  }
  out.bytes = *bytes;
  if (auto r = parse_record(*bytes); r && is_live(*r)) out.live = std::move(r);
  return out;
}

// Under the folder's lock, so a record another launcher has just put in place
// of the stale one is never the one removed.
void remove_if_unchanged(const fs::path& instance_dir, const std::string& seen) {
  platform::FolderLock lock(instance_dir);
  auto again = read_file(record_path(instance_dir), kMaxRecordBytes, platform::FileReader::Links::Refuse);
  if (again ? *again != seen : !seen.empty()) return;
  std::error_code ec;
  fs::remove(record_path(instance_dir), ec);
}

}  // namespace

std::optional<GameRecord> live_game_record(const fs::path& instance_dir) {
  Judged j = judge(instance_dir);
  if (j.live) return j.live;
  if (j.bytes) remove_if_unchanged(instance_dir, *j.bytes);
  return std::nullopt;
}

bool claim_game_record(const fs::path& instance_dir) {
  platform::FolderLock lock(instance_dir);
  Judged j = judge(instance_dir);
  if (j.live) return false;
  std::error_code ec;
  const fs::path record = record_path(instance_dir);
  if (j.bytes) fs::remove(record, ec);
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

bool any_game_running(const fs::path& game_dir) {
  return running_games.load() != 0 || !live_game_folders(game_dir).empty();
}

}  // namespace ostrel
