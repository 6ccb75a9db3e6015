/*
 * Resolves which folder holds the game, remembers the user's choice in settings.json and keeps the
 * journal of a folder change in a second file beside it. The current folder is the process-wide
 * override, read and written under a reader-writer lock, or the platform default when none is set.
 * Saving the setting does not touch the override, so a caller has to change both. A journal that
 * cannot be used reads as absent, while failed writes are reported. The remaining functions judge
 * paths: expanding variables, comparing two paths and inspecting a candidate folder.
 */
#include "core/game_dir.h"

#include <array>
#include <shared_mutex>

#include "core/fs_util.h"
#include "core/json_record.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// The one process-wide override, written by start-up and by a change of folder.
struct Override {
  std::shared_mutex mu;
  std::optional<fs::path> dir;
};
// The local static is built at the first call, and the language makes that safe between threads,
// so there is no start-up order to keep.
Override& override_state() {
  static Override o;
  return o;
}

// Variables that name folders; nothing else is expanded from outside paths.
constexpr std::array<std::string_view, 18> kFolderVars = {
    "APPDATA", "LOCALAPPDATA", "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "HOME",
    "TEMP", "TMP", "TMPDIR", "PROGRAMDATA", "PUBLIC", "SYSTEMROOT",
    "WINDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "PROGRAMFILES"};

bool is_folder_var(std::string_view name) {
  for (auto v : kFolderVars)
    if (iequals_ascii(v, name)) return true;
  return false;
}

bool same_components(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    // Repeated or trailing separators give empty elements; skip them alike.
    if (*ia != *ib) return false;
  }
  return ia == a.end() && ib == b.end();
}

// A trailing slash adds an empty last element when a path is iterated, so "/g/" and "/g" would
// differ in same_components. The size check keeps the root "/" whole.
fs::path strip_trailing(const fs::path& p) {
  auto s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

}  // namespace

fs::path default_game_dir() {
  if (auto parent = platform::default_game_parent()) return *parent / ".minecraft";
  // No home folder at all: still an absolute place, never the working directory.
  return fs::path("/tmp") / ".minecraft";
}

fs::path game_dir() {
  auto& o = override_state();
  {
    // The path is copied while the shared lock is held, so a change from another thread cannot
    // replace it halfway through the copy.
    std::shared_lock lk(o.mu);
    if (o.dir) return *o.dir;
  }
  return default_game_dir();
}

void set_game_dir_override(std::optional<fs::path> dir) {
  auto& o = override_state();
  std::unique_lock lk(o.mu);
  o.dir = std::move(dir);
}

std::optional<fs::path> app_config_dir() {
  auto root = platform::config_root();
  if (!root) return std::nullopt;
  return *root / kAppIdentifier;
}

std::optional<fs::path> settings_json_path(const App& app) {
  if (!app.config_dir()) return std::nullopt;
  return *app.config_dir() / "settings.json";
}

Result<Json> read_settings_json(std::string_view bytes) {
  auto j = parse_json(bytes);
  if (!j) return j;
  if (!j->is_object()) return fail("settings.json: не объект JSON");
  return j;
}

namespace {

// A file of the configuration folder about to be written: the folder is made.
Result<fs::path> config_file_to_write(const std::optional<fs::path>& path) {
  if (!path) return fail("Нет папки данных приложения");
  std::error_code ec;
  // A folder that already exists is no error here, so this can run before each write.
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  return *path;
}

std::optional<fs::path> move_journal_path(const App& app) {
  if (!app.config_dir()) return std::nullopt;
  return *app.config_dir() / "game-dir-move.json";
}

}  // namespace

Status save_game_dir_setting(const App& app, const std::optional<fs::path>& folder) {
  OSTREL_TRY(const fs::path path, config_file_to_write(settings_json_path(app)));
  Json obj = Json::object();
  // The stored object is read first so that its other keys survive the save. With no file yet, the
  // new one starts from an empty object.
  if (auto bytes = read_file(path)) {
    if (auto parsed = read_settings_json(*bytes)) obj = std::move(parsed).value();
  }
  // The default folder is stored as a missing key, not as its path.
  if (folder) obj["gameDir"] = path_text(*folder);
  else obj.erase("gameDir");
  auto st = write_file_atomic(path, dump_compact(obj));
  if (!st) return std::move(st).take_error();
  return {};
}

Status save_game_dir_move(const App& app, const GameDirMove& move) {
  OSTREL_TRY(const fs::path path, config_file_to_write(move_journal_path(app)));
  Json j = Json::object();
  j["from"] = path_text(move.from);
  j["to"] = path_text(move.to);
  j["rename"] = move.rename;
  return write_file_atomic(path, dump_compact(j));
}

std::optional<GameDirMove> read_game_dir_move(const App& app) {
  auto path = move_journal_path(app);
  if (!path) return std::nullopt;
  // Two paths and a flag need little room: 1 << 16 is 65536 bytes, and a longer file counts as no
  // journal.
  auto bytes = read_file(*path, 1 << 16);
  if (!bytes) return std::nullopt;
  auto j = parse_json(*bytes);
  if (!j || !j->is_object()) return std::nullopt;
  auto from = j->find("from"), to = j->find("to"), rename = j->find("rename");
  if (from == j->end() || to == j->end() || !from->is_string() || !to->is_string()) return std::nullopt;
  GameDirMove m;
  m.from = fs::path(from->get<std::string>());
  m.to = fs::path(to->get<std::string>());
  // A missing or non-boolean value reads as false, which means a copy file by file.
  m.rename = rename != j->end() && rename->is_boolean() && rename->get<bool>();
  // A relative path would depend on the working directory of the process that reads it.
  if (!m.from.is_absolute() || !m.to.is_absolute()) return std::nullopt;
  return m;
}

void clear_game_dir_move(const App& app) {
  if (auto path = move_journal_path(app)) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
}

// Works in one pass from left to right and does not scan inserted values again. With game "/g",
// "%minecraft%/mods" becomes "/g/mods", while "%FOO%/x" stays as it is.
fs::path expand_env_vars(std::string_view text, const fs::path& game) {
  std::string out;
  std::string_view rest = text;
  while (true) {
    size_t a = rest.find('%');
    if (a == std::string_view::npos) {
      out.append(rest);
      break;
    }
    out.append(rest.substr(0, a));
    size_t b = rest.find('%', a + 1);
    // A percent sign without a partner is plain text: for "a%b" the step above adds "a" and this
    // one adds "%b".
    if (b == std::string_view::npos) {
      out.append(rest.substr(a));
      break;
    }
    std::string_view name = rest.substr(a + 1, b - a - 1);
    if (iequals_ascii(name, "MINECRAFT")) {
      out.append(path_text(game));
    } else {
      std::optional<std::string> value;
      if (!name.empty() && is_folder_var(name)) value = platform::env(std::string(name));
      // An unset variable, or one whose value is not UTF-8, leaves the reference as written. The
      // same goes for an empty name, so "%%" stays "%%".
      if (value && is_valid_utf8(*value)) out.append(*value);
      else {
        out.push_back('%');
        out.append(name);
        out.push_back('%');
      }
    }
    // The closing percent is consumed, so it cannot also open the next reference.
    rest = rest.substr(b + 1);
  }
  return fs::path(out);
}

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code e1, e2;
  // canonical resolves links but needs the path to exist. When either lookup fails, the texts are
  // compared instead, so "/g/" still equals "/g", but links and ".." stay unresolved.
  auto ca = fs::canonical(a, e1);
  auto cb = fs::canonical(b, e2);
  if (!e1 && !e2) return same_components(ca, cb);
  return same_components(strip_trailing(a), strip_trailing(b));
}

OrderedJson GameDirCheck::to_json() const {
  return json_record({
      {"exists", exists},
      {"empty", empty},
      {"minecraft", minecraft},
      {"same", same},
  });
}

GameDirCheck inspect_game_dir(std::string_view text) {
  GameDirCheck c;
  fs::path p(trim_unicode(text));
  std::error_code ec;
  // An error while asking counts as not existing, so the listing below is skipped.
  c.exists = !p.empty() && fs::is_directory(p, ec);
  bool any = false;
  if (c.exists) {
    for (const auto& e : platform::folder_entries(p)) {
      any = true;
      // Lower-cased first, so "Versions" is recognised as well as "versions".
      auto name = lower_unicode(path_text(e.path().filename()));
      // launcher_profiles.json marks the official launcher's folders; vizovide_profiles.json
      // those that older releases of this launcher prepared for a loader installer.
      if (name == "versions" || name == "libraries" || name == "assets" || name == "instances" ||
          name == "launcher_profiles.json" || name == "vizovide_profiles.json")
        c.minecraft = true;
    }
  }
  // Also true for a folder that does not exist, so callers test it together with exists.
  c.empty = !any;
  c.same = same_path(p, game_dir());
  return c;
}

OrderedJson game_dir_info() {
  auto current = game_dir();
  auto def = default_game_dir();
  OrderedJson j;
  j["path"] = path_text(current);
  j["defaultPath"] = path_text(def);
  // Compares path elements without asking the disk, unlike same_path.
  j["isDefault"] = same_components(current, def);
  return j;
}

}  // namespace ostrel
