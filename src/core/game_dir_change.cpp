/*
 * Switches the game folder by renaming it, copying it or simply pointing at another one.
 * change_game_dir_blocking checks the request first; for a copy or move it then writes the
 * journal, brings the data over, saves the settings, clears the journal and finally changes the
 * process-wide override. That order matters, because each step leaves enough on disk to tell where
 * the data is if the process dies there. The tree helpers recurse folder by folder, treat links as
 * links and stop at the first error, leaving the cleanup to finish_copy_or_cleanup.
 */
#include "core/game_dir_change.h"

#include <algorithm>

#include "core/fs_util.h"
#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "core/running_games.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/files_walk.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// Tested both ways, since either folder may be the outer one: "/g" with "/g/new", or the reverse.
bool nested(const fs::path& a, const fs::path& b) { return path_starts_with(a, b) || path_starts_with(b, a); }

// One folder inside the other: after removing "." and "..", and again after
// resolving links, so neither spelling nor a link can hide it. A copy into its
// own source would copy itself without end.
bool nested_folders(const fs::path& a, const fs::path& b) {
  if (nested(a.lexically_normal(), b.lexically_normal())) return true;
  std::error_code e1, e2;
  // weakly_canonical resolves the part of a path that exists, so it also serves a target that is
  // not created yet. If either call fails, the textual test above has the last word.
  auto ca = fs::weakly_canonical(a, e1);
  auto cb = fs::weakly_canonical(b, e2);
  return !e1 && !e2 && nested(ca, cb);
}

}  // namespace

bool path_exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

uint64_t count_tree_files(const fs::path& dir) {
  uint64_t n = 0;
  platform::FolderWalk walk(false);
  walk.run(dir, [&](const platform::FolderWalk::Entry& e) {
    n += e.kind == platform::EntryKind::File;
    return true;
  });
  return n;
}

// The counter is passed by reference through the recursion, so the progress covers the whole tree
// and not one folder. After an error the files already written stay in place for the caller to
// remove.
Status copy_tree_with_progress(const fs::path& from, const fs::path& to, ProgressReporter& reporter,
                               uint64_t& copied, uint64_t total) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail(platform::os_error_text(ec));
  const auto listing = platform::folder_entries(from, ec);
  if (ec) return fail(platform::os_error_text(ec));
  for (const auto& e : listing) {
    // Asks about the entry itself, not what it points to. Following links here would copy a linked
    // folder's contents, and a link to a parent folder would recurse without end.
    auto st = e.symlink_status(ec);
    if (ec) return fail(platform::os_error_text(ec));
    const fs::path target = to / e.path().filename();
    if (fs::is_directory(st)) {
      OSTREL_CHECK(copy_tree_with_progress(e.path(), target, reporter, copied, total));
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail(platform::os_error_text(ec));
      ++copied;
      // Whole percent, rounded down: 1 of 3 files gives 33. The max avoids a division by zero when
      // the count found no files but one has appeared since.
      uint64_t percent = copied * 100 / std::max<uint64_t>(total, 1);
      reporter.emit_throttled("copy",
                              "Копирование файлов (" + std::to_string(copied) + "/" + std::to_string(total) + ")…",
                              static_cast<double>(percent), copied, total, copied == total);
    } else if (fs::is_symlink(st)) {
      // A linked folder (saves kept elsewhere, say) is recreated as the same
      // link: never followed, never dropped.
      fs::copy_symlink(e.path(), target, ec);
      if (ec) return fail(io_error_text(e.path(), ec));
    }
    // Sockets, pipes or devices are not copied.
  }
  return {};
}

Status copy_game_dir_tree(const fs::path& from, const fs::path& to, ProgressReporter& reporter) {
  // Counted before the copy starts, so files that come or go meanwhile shift the progress figures
  // but not what is copied.
  uint64_t total = count_tree_files(from);
  uint64_t copied = 0;
  return copy_tree_with_progress(from, to, reporter, copied, total);
}

// Goes through the source and looks for each entry's counterpart: files must agree in size, links
// in the path they store. Contents are not compared, and other kinds of entry are passed over just
// as the copy does.
Status verify_tree_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const auto listing = platform::folder_entries(from, ec);
  if (ec) return fail(io_error_text(from, ec));
  for (const auto& e : listing) {
    auto st = e.symlink_status(ec);
    if (ec) return fail(io_error_text(e.path(), ec));
    const fs::path target = to / e.path().filename();
    if (fs::is_directory(st)) {
      OSTREL_CHECK(verify_tree_copy(e.path(), target));
    } else if (fs::is_regular_file(st)) {
      auto a = fs::file_size(e.path(), ec);
      if (ec) return fail(io_error_text(e.path(), ec));
      std::error_code e2;
      auto b = fs::file_size(target, e2);
      // A missing counterpart sets e2 and counts as a mismatch.
      if (e2 || a != b) return fail(path_text(target) + ": копия не совпадает с исходным файлом");
    } else if (fs::is_symlink(st)) {
      std::error_code e1, e2;
      if (fs::read_symlink(e.path(), e1) != fs::read_symlink(target, e2) || e1 || e2)
        return fail(path_text(target) + ": копия не совпадает с исходной ссылкой");
    }
  }
  return {};
}

Status finish_copy_or_cleanup(Status copy, const fs::path& target) {
  if (copy) return {};
  remove_copy_at(target);
  return copy.prefixed("Не удалось скопировать: ");
}

// Deletes whatever the folder holds, so it may be called only for a folder that was empty before
// or is known to hold an unfinished copy. Looks at the path itself before looking through a link,
// because the two are cleaned differently. Errors are dropped, and what cannot be removed stays.
void remove_copy_at(const fs::path& target) {
  std::error_code ec;
  auto st = fs::symlink_status(target, ec);
  if (!ec && fs::is_directory(st)) {
    fs::remove_all(target, ec);
  } else if (!ec && fs::is_symlink(st) && fs::is_directory(target, ec)) {
    // The chosen folder was an empty one reached through a link: everything
    // in it is ours, the link itself is the user's.
    for (const auto& e : platform::folder_entries(target)) {
      std::error_code e2;
      fs::remove_all(e.path(), e2);
    }
  }
  // Anything else at the path (a file, say) was there before and stays.
}

namespace {

const char* kStopped = "Смена папки остановлена";

// The journal of a copy from `current` to `target` that a kill left unfinished.
bool unfinished_copy(const App& app, const fs::path& current, const fs::path& target) {
  auto move = read_game_dir_move(app);
  // A rename journal does not count: there the target may hold the only copy of the data, and the
  // caller deletes the target when this answers true.
  return move && !move->rename && same_path(move->from, current) && same_path(move->to, target);
}

}  // namespace

Result<OrderedJson> change_game_dir_blocking(App& app, std::string_view path, std::string_view mode,
                                             const GameDirStep& step) {
  const fs::path current = game_dir();
  if (any_game_running(app, current))
    return fail("Сначала закройте игру: папку нельзя менять, пока Minecraft запущен.");
  const std::string trimmed = trim_unicode(path);
  const fs::path target(trimmed);
  // A relative path would mean another folder after a change of working directory.
  if (trimmed.empty() || !target.is_absolute()) return fail("Нужен полный путь к папке");
  if (same_path(target, current)) return fail("Это уже текущая папка игры");

  const fs::path def = default_game_dir();
  if (mode == "copy" || mode == "move") {
    const bool move = mode == "move";
    // Stands before the cleanup below, so remove_copy_at is not reached for a target that contains
    // the current folder or lies inside it.
    if (nested_folders(target, current)) return fail("Новая папка не может быть внутри старой (и наоборот)");
    auto check = inspect_game_dir(trimmed);
    if (check.exists && !check.empty && unfinished_copy(app, current, target)) {
      remove_copy_at(target);
      // Looked at again because the removal may have failed; a folder that still holds something
      // is then refused below.
      check = inspect_game_dir(trimmed);
    }
    if (check.exists && !check.empty)
      return fail(
          "Для переноса нужна пустая папка. Чтобы просто открыть другую папку игры, выберите «Использовать как "
          "есть».");
    if (move && same_path(current, def))
      return fail(
          "Стандартную .minecraft переносить нельзя: ей пользуется и официальный лаунчер. Выберите «Скопировать».");

    ProgressReporter reporter(app, "gamedir-progress");
    const bool is_default = same_path(target, def);
    // The default folder is kept as "no setting", both in the file and in the override.
    const auto setting = is_default ? std::nullopt : std::optional<fs::path>(target);
    bool renamed = false;
    // A rename is tried only when nothing is at the target. A move into an existing empty folder
    // takes the copy branch.
    if (move && !path_exists(target)) {
      OSTREL_CHECK(save_game_dir_move(app, {current, target, true}));
      std::error_code ec;
      fs::rename(current, target, ec);
      renamed = !ec;  // another volume, for instance: copy instead
      // The journal is left on disk on purpose, as it would be after a kill.
      if (renamed && step && !step("renamed")) return fail(kStopped);
    }
    if (renamed) {
      // The settings must name the folder that holds the data: on a failed
      // save the data goes back where the settings still point.
      if (Status saved = save_game_dir_setting(app, setting); !saved) {
        std::error_code back;
        fs::rename(target, current, back);
        // When the way back fails too, the journal is kept, since the settings still name the old
        // place and the data is at the target.
        if (back)
          return saved.prefixed("Данные перенесены в " + path_text(target) + ", но настройки не сохранились: ");
        clear_game_dir_move(app);
        return saved.prefixed("Не удалось сохранить настройки, папка не перенесена: ");
      }
      clear_game_dir_move(app);
    } else {
      // Also replaces the rename journal of an attempt that failed just above.
      OSTREL_CHECK(save_game_dir_move(app, {current, target, false}));
      Status copied = copy_game_dir_tree(current, target, reporter);
      if (copied && step && !step("copied")) return fail(kStopped);
      // The old folder goes only once every file is known to be in the new one
      // and the settings name the new one.
      if (copied && move) copied = verify_tree_copy(current, target);
      if (!copied) clear_game_dir_move(app);
      OSTREL_CHECK(finish_copy_or_cleanup(std::move(copied), target));
      // The copy and the journal both stay here, so a new attempt at the same target finds them
      // through unfinished_copy and starts the copy afresh.
      if (Status saved = save_game_dir_setting(app, setting); !saved)
        return saved.prefixed("Данные скопированы в " + path_text(target) + ", но настройки не сохранились (игра по-прежнему в " +
                    path_text(current) + "): ");
      clear_game_dir_move(app);
      if (move) {
        std::error_code ec;
        fs::remove_all(current, ec);
        // The change has already succeeded by now, so a leftover old folder is told through the
        // progress message and not as an error.
        if (ec)
          reporter.emit_throttled("done", "Скопировано, но старая папка не удалилась: " + platform::os_error_text(ec),
                                  100, 0, 0, true);
      }
    }
    reporter.emit("done", "Готово", 100, 0, 0);
    if (auto* scope = app.asset_scope()) scope->allow_directory(target, true);
    set_game_dir_override(setting);
    // Reads the override, so it has to come after the line that sets it.
    return game_dir_info();
  } else if (mode == "use") {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return fail(io_error_text(target, ec));
  } else {
    return fail("Неизвестный режим");
  }

  // Asked after the folder is created, because same_path can resolve links only for paths that
  // exist.
  const bool is_default = same_path(target, def);
  OSTREL_CHECK(save_game_dir_setting(app, is_default ? std::nullopt : std::optional<fs::path>(target)));
  if (auto* scope = app.asset_scope()) scope->allow_directory(target, true);
  set_game_dir_override(is_default ? std::nullopt : std::optional<fs::path>(target));
  return game_dir_info();
}

}  // namespace ostrel
