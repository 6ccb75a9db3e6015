#include "saves/commands.h"

#include "core/instance_paths.h"
#include "core/text.h"
#include "game/game_process.h"
#include "saves/backups.h"
#include "saves/restore.h"
#include "saves/transfer.h"
#include "saves/worlds.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {
constexpr const char* kGameRunningText = "Игра этой установки запущена — закройте игру и повторите";
}  // namespace

// The table runs every world command on the blocking pool already, so the
// bodies do their file work directly.
void bind_saves_commands(Dispatcher& d) {
  d.bind("list_worlds", [](App&, const Args&) -> Result<Answer> {
    return Answer::of(serialize_worlds(list_worlds_blocking()));
  });
  d.bind("instance_backups", [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(instance_backups_blocking(a.text("instanceId")).to_json());
  });
  d.bind("backup_world", [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(fs::path archive, backup_world_blocking(fs::path(a.text("path"))));
    return Answer::of(Json(path_text(archive)));
  });
  d.bind("backup_instance_world", [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(WorldBackup b, backup_instance_world_blocking(a.text("instanceId"), a.text("folder")));
    return Answer::of(b.to_json());
  });
  d.bind("restore_world_backup", [](App& app, const Args& a) -> Result<Answer> {
    // The game saves over a restored world when it exits; the lock check of
    // the restore sees only a world the game has open.
    if (!game::check_instance_free(app, instance_dir(a.text("instanceId")))) return fail(kGameRunningText);
    OSTREL_TRY(RestoreResult r, restore_world_backup_blocking(a.text("instanceId"), fs::path(a.text("path"))));
    return Answer::of(r.to_json());
  });
  d.bind("delete_world_backup", [](App& app, const Args& a) -> Result<Answer> {
    if (!game::check_instance_free(app, instance_dir(a.text("instanceId")))) return fail(kGameRunningText);
    OSTREL_CHECK(delete_world_backup_blocking(a.text("instanceId"), fs::path(a.text("path"))));
    return Answer::null();
  });
  d.bind("transfer_world", [](App& app, const Args& a) -> Result<Answer> {
    // A world of an instance whose game runs changes under the copy.
    const fs::path world(a.text("path"));
    const fs::path world_folder = world.has_filename() ? world : world.parent_path();
    if (!game::check_instance_free(app, world_folder.parent_path().parent_path())) return fail(kGameRunningText);
    OSTREL_TRY(fs::path dest, transfer_world_blocking(fs::path(a.text("path")), a.text("instanceId"),
                                                      a.opt_text("instanceName"), a.opt_text("version")));
    return Answer::of(Json(path_text(dest)));
  });
}

}  // namespace ostrel
