#include "saves/transfer.h"

#include "core/fs_util.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "saves/restore.h"
#include "saves/worlds.h"

namespace fs = std::filesystem;

namespace ostrel {

std::error_code copy_world_tree(const fs::path& s, const fs::path& d) {
  std::error_code ec;
  fs::create_directories(d, ec);
  if (ec) return ec;
  const auto listing = platform::folder_entries(s, ec);
  if (ec) return ec;
  for (const auto& e : listing) {
    const fs::path target = d / e.path().filename();
    const bool link = e.is_symlink(ec);
    if (ec) return ec;
    if (!link && e.is_directory(ec)) {
      if (auto sub = copy_world_tree(e.path(), target)) return sub;
      continue;
    }
    if (ec) return ec;
    if (e.path().filename() == "session.lock") continue;
    // Pipes, sockets and devices are no part of a world and would hang the copy.
    if (!link && platform::entry_kind(e.path()) != platform::EntryKind::File) continue;
    if (link) {
      fs::remove(target, ec);
      ec.clear();
      fs::copy_symlink(e.path(), target, ec);
      if (ec) return ec;
      continue;
    }
    fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, ec);
    if (ec) return ec;
    // The game's own copy keeps file times; so does this one.
    auto when = fs::last_write_time(e.path(), ec);
    if (!ec) fs::last_write_time(target, when, ec);
    ec.clear();
  }
  return {};
}

fs::path free_world_path(const fs::path& folder, const std::string& name) {
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    (void)fs::symlink_status(p, ec);
    return !ec;
  };
  fs::path dest = folder / name;
  for (int k = 2; taken(dest); ++k) dest = folder / (name + " (" + std::to_string(k) + ")");
  return dest;
}

Result<fs::path> transfer_world_blocking(const fs::path& given, const InstanceFolder& to,
                                         const std::optional<std::string>& instance_name,
                                         const std::optional<std::string>& version) {
  // "…/New World/" names the same folder as "…/New World".
  const fs::path source = given.has_filename() ? given : given.parent_path();
  if (!is_world_in_game_dir(to.game_dir, source)) return fail("Это не папка мира Minecraft");
  const fs::path instance = to.path();
  const fs::path target = instance / "saves";
  // The other way round the copy would walk into itself without end.
  if (lies_within(source, target) || lies_within(target, source)) return fail("Мир уже находится в этой установке");
  // A world the game holds open changes under the copy.
  if (platform::file_locked_by_other(source / "session.lock"))
    return fail(world_in_use_text(path_text(source.filename())));
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(io_error_text(target, ec));
  if (!lies_within(target, instance)) return fail("Папка saves ведёт за пределы установки");
  // The world is copied whether or not the instance's own file could be written.
  if (instance_name && !fs::is_regular_file(instance / "instance.json", ec))
    if (Status made = ensure_instance_json(to, *instance_name, version.value_or("")); !made)
      diag("instance.json of " + path_text(instance) + " not written: " + made.error());
  const std::string folder = source.filename().native();
  const fs::path dest = free_world_path(target, is_valid_utf8(folder) ? folder : "world");
  if (auto err = copy_world_tree(source, dest)) {
    std::error_code rec;
    fs::remove_all(dest, rec);
    return fail("Не удалось скопировать мир: " + platform::os_error_text(err));
  }
  return dest;
}

}  // namespace ostrel
