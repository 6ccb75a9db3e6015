/*
 * Creates, renames, configures, copies and deletes instance folders, with instance.json as the
 * record they share on disk. Rename, duplicate and delete begin at existing_instance_dir, which
 * turns an id into a checked folder; create and the launch settings check the id themselves, since
 * their folder may not exist yet. Rename and delete then refuse while the game runs, before they
 * touch a file. Duplication picks a free id, copies the tree recursively and only then gives the
 * copy its own identity, removing the partial folder if the copying fails.
 */
#include "instances/instance_ops.h"

#include <algorithm>

#include "core/game_dir.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/log.h"
#include "core/running_games.h"
#include "core/text.h"
#include "core/version_label.h"
#include "game/game_process.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel::instances {

namespace {

constexpr const char* kNotFound = "Установка не найдена";
constexpr const char* kBadId = "Некорректный id установки";
constexpr size_t kMaxNameChars = 40;

// An error counts as no file. Links are followed, so a link to a regular file passes.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A skip rule of folders that hold an instance.json: what a run leaves behind.
bool is_run_leftover(const std::string& lower) {
  return lower == "logs" || lower == "crash-reports" || lower == "ostrel-launch.log" ||
         lower == "ostrel-launch.log.1" || lower.starts_with("hs_err_pid") ||
         lower == kGameRecordName;
}

}  // namespace

// The ".." test covers the whole name, so "a..b" is refused as well as "..".
bool is_plain_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

Result<Answer> serialize_unit_result(Status s) {
  if (!s) return std::move(s).take_error();
  return Answer::null();
}

Result<fs::path> existing_instance_dir(const ostrel::InstanceFolder& where) {
  const std::string& id = where.id;
  if (trim_unicode(id).empty() || !is_plain_name(id)) return fail(kNotFound);
  // Both sides are normalized as text alone, without resolving links, so that the parent
  // comparison below compares like with like.
  fs::path instances = (where.game_dir / "instances").lexically_normal();
  fs::path dir = where.path().lexically_normal();
  if (dir.parent_path() != instances) return fail(kNotFound);
  std::string folder = dir.filename().string();
  // Normalization can change the last component; requiring it to equal the id byte for byte means
  // that one folder answers to one id only.
  if (!is_valid_utf8(folder) || folder != id) return fail(kNotFound);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail(kNotFound);
  return dir;
}

Status create_instance(const ostrel::InstanceFolder& where, std::string_view name, std::string_view version) {
  const std::string& id = where.id;
  std::string n = trim_unicode(name), v = trim_unicode(version);
  if (trim_unicode(id).empty() || n.empty() || v.empty()) return fail("Нужны id, название и версия установки");
  if (!is_plain_name(id)) return fail(kBadId);
  // Runs before the first write, so a refused loader version leaves no folder behind.
  OSTREL_CHECK(check_loader_published(parse_version_label(v)));
  fs::path dir = where.path();
  // Only an instance.json makes the id taken; a bare folder of that name is filled in.
  if (is_file(dir / "instance.json")) return fail("Установка с таким id уже есть");
  Status made = ensure_instance_json(where, n, v);
  if (!made) diag("instance " + path_text(dir) + " not created: " + made.error());
  // Success needs both a good status and the file on disk. The detailed cause goes to the log,
  // while the caller gets the short text with the error's kind kept.
  if (!made || !is_file(dir / "instance.json"))
    return fail(made ? ErrorKind::Other : made.kind(), "Не удалось создать " + path_text(dir));
  return {};
}

Status rename_instance(App& app, const ostrel::InstanceFolder& where, std::string_view name) {
  std::string n = trim_unicode(name);
  // Counts decoded characters, not bytes: "Мир" is 3 here though it takes 6 bytes in UTF-8.
  size_t chars = utf8_decode(n).size();
  if (chars < 1 || chars > kMaxNameChars) return fail("Название — от 1 до 40 символов");
  OSTREL_TRY(fs::path dir, existing_instance_dir(where));
  // The game writes its statistics into instance.json when it ends.
  if (!game::check_instance_free(app, dir))
    return fail("Игра этой установки запущена. Закройте её, прежде чем переименовывать установку.");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return {};
  // A broken file is named, not rewritten; a failed write is not reported:
  // the listing keeps showing the old name.
  auto s = update_instance_json(dir / "instance.json", [&](Json& o) { o["name"] = n; });
  if (!s && s.kind() == ErrorKind::Integrity) return s;
  return {};
}

Status set_instance_launch(const fs::path& game, const LaunchSettingsRequest& r) {
  if (trim_unicode(r.id).empty()) return fail("Не выбрана установка");
  if (!is_plain_name(r.id)) return fail(kBadId);
  const fs::path dir = ostrel::InstanceFolder{game, r.id}.path();
  fs::path file = dir / "instance.json";
  // Must be read before the update, which may create the file. Id, name and version are written
  // only into a new file, so saving launch settings never renames an existing instance.
  bool existed = is_file(file);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) {
    auto s = update_instance_json(file, [&](Json& o) {
      if (!existed) {
        o["id"] = r.id;
        o["name"] = r.name;
        o["version"] = r.version;
      }
      // Replaces the whole launch object, so keys other than these four do not survive a save.
      // Memory is clamped: 0 becomes 1 and 100 becomes 64.
      o["launch"] = Json{{"custom", r.custom},
                         {"java", trim_unicode(r.java)},
                         {"jvmArgs", trim_unicode(r.jvm_args)},
                         {"ramGb", std::clamp<uint32_t>(r.ram_gb, 1, 64)}};
    });
    if (!s && s.kind() == ErrorKind::Integrity) return s;
  }
  // Catches a folder that could not be created as well as a first write that left no file.
  if (!is_file(file)) return fail("Не удалось сохранить instance.json");
  return {};
}

// Calls itself for subfolders, with root unchanged. Root must be canonical because resolved link
// targets are compared with it, and target must lie outside source or the copy would descend into
// itself. The first error ends the walk and leaves what was already copied for the caller to
// remove.
Status copy_instance_tree(const fs::path& source, const fs::path& target, const fs::path& root) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(platform::os_error_text(ec));
  const auto listing = platform::folder_entries(source, ec);
  if (ec) return fail(platform::os_error_text(ec));
  // Leftovers are skipped only beside an instance.json: the instance's own logs folder stays out,
  // while config/logs is copied when config has no such file. A session.lock is skipped at any
  // depth.
  const bool instance_folder = is_file(source / "instance.json");
  for (const auto& e : listing) {
    std::string lower = lower_unicode(utf8_lossy(e.path().filename().string()));
    if (lower == "session.lock") continue;
    if (instance_folder && is_run_leftover(lower)) continue;
    fs::path from = e.path();
    fs::path to = target / from.filename();
    // Does not follow links, so a link to a folder is never descended into and cannot make the
    // recursion loop.
    auto st = e.symlink_status(ec);
    if (ec) return fail(platform::os_error_text(ec));
    if (fs::is_directory(st)) {
      OSTREL_CHECK(copy_instance_tree(from, to, root));
      continue;
    }
    if (fs::is_symlink(st)) {
      // A link may point anywhere; only a file inside the instance is copied.
      std::error_code e2;
      fs::path real = fs::canonical(from, e2);
      if (e2 || !path_starts_with(real, root) || !fs::is_regular_file(real, e2)) {
        diag("copy leaves out the link " + path_text(from));
        continue;
      }
    } else if (!fs::is_regular_file(st)) {
      // A pipe would hang the copy; sockets and devices hold no data of the instance.
      diag("copy leaves out " + path_text(from) + ", which is no file");
      continue;
    }
    // Follows an accepted link, so the copy receives the contents as a regular file and no longer
    // depends on the source.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(platform::os_error_text(ec));
  }
  return {};
}

Result<std::string> duplicate_instance_blocking(const ostrel::InstanceFolder& where, std::string_view name) {
  OSTREL_TRY(fs::path source, existing_instance_dir(where));
  std::error_code ec;
  fs::path root = fs::canonical(source, ec);
  if (ec) return fail("Не удалось скопировать установку: " + platform::os_error_text(ec));

  // Two copies within one millisecond would share a folder: take the next free number.
  uint64_t stamp = now_ms();
  std::string new_id;
  fs::path target;
  // With c1000 taken, c1001 is tried next. The link itself is examined, so even a dangling one
  // counts as taken.
  for (;; ++stamp) {
    new_id = "c" + std::to_string(stamp);
    target = ostrel::InstanceFolder{where.game_dir, new_id}.path();
    if (!fs::exists(fs::symlink_status(target, ec))) break;
  }
  // The target does not exist yet, hence the weak form, which resolves the part of the path that
  // does. This catches an instances folder whose links lead back into the source.
  fs::path target_real = fs::weakly_canonical(target, ec);
  if (ec || path_starts_with(target_real, root)) return fail("Не удалось скопировать установку: копия внутри самой установки");

  if (auto copied = copy_instance_tree(source, target, root); !copied) {
    fs::remove_all(target, ec);
    return copied.prefixed("Не удалось скопировать установку: ");
  }

  // Unlike a rename, a long name is cut to 40 characters rather than refused, and an empty one is
  // accepted.
  std::string display = first_chars(utf8_lossy(trim_unicode(name)), kMaxNameChars);
  fs::create_directories(target, ec);
  if (ec) return new_id;
  // A failed write still leaves a usable copy; the listing then shows its folder name.
  (void)update_instance_json(target / "instance.json", [&](Json& o) {
    o["id"] = new_id;
    o["name"] = display;
    o["created"] = now_ms();
    for (const char* k : {"lastPlayed", "playTime", "lastExitCode", "lastBackup"}) o.erase(k);
  });
  return new_id;
}

Status delete_instance_blocking(App& app, const ostrel::InstanceFolder& where) {
  OSTREL_TRY(fs::path dir, existing_instance_dir(where));
  const fs::path game = where.game_dir.lexically_normal();
  // Only a folder directly inside `instances`, never the game directory itself.
  if (dir.parent_path() != (game / "instances").lexically_normal() || same_path(dir, game)) return fail(kNotFound);
  if (!game::check_instance_free(app, dir))
    return fail("Игра этой установки запущена. Закройте её, прежде чем удалять установку.");
  std::error_code ec;
  // Links inside the folder are removed as links and their targets stay. A failure midway can
  // leave the folder partly deleted.
  fs::remove_all(dir, ec);
  if (ec)
    return fail("Не удалось удалить " + path_text(dir) + ": " + platform::os_error_text(ec) +
                ". Если игра этой установки запущена, закройте её.");
  return {};
}

}  // namespace ostrel::instances
