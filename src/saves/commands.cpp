/*
 * Binds the world commands to the dispatcher as thin adapters: a handler turns its arguments into
 * paths and an instance folder, calls one blocking function and wraps the result as the answer.
 * Nothing is kept here between calls. Restore, delete and transfer first ask whether the game of
 * the folder concerned is running, and refuse with one shared text before the blocking function
 * touches a file.
 */
#include "saves/commands.h"

#include "core/game_dir.h"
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
constexpr Arg<Kind::Path> kInstanceId{"instanceId"};
// Uses the same "path" key as kWorld; the two differ in the list the path is declared to come
// from, and no command takes both.
constexpr Arg<Kind::Path> kBackup{"path", PathFrom::ListedBackup};
constexpr Arg<Kind::Path> kWorld{"path", PathFrom::ListedWorld};
constexpr Arg<Kind::Path> kFolder{"folder"};
constexpr Arg<Kind::OptText> kInstanceName{"instanceName"};
constexpr Arg<Kind::OptText> kVersion{"version"};
constexpr const char* kGameRunningText = "Игра этой установки запущена — закройте игру и повторите";
}  // namespace

// Every world command runs on the blocking pool, so the bodies do their file
// work directly.
void bind_saves_commands(Dispatcher& d) {
  d.bind({"list_worlds", Runs::Blocking, {}, Vouches::WorldPaths}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(serialize_worlds(list_worlds_blocking(game_dir())));
  });
  d.bind({"instance_backups", Runs::Blocking, {kInstanceId}, Vouches::BackupPaths}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(instance_backups_blocking(current_instance(a[kInstanceId])).to_json());
  });
  d.bind({"backup_world", Runs::Blocking, {kWorld}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(fs::path archive, backup_world_blocking(game_dir(), fs::path(a[kWorld])));
    return Answer::of(Json(path_text(archive)));
  });
  d.bind({"backup_instance_world", Runs::Blocking, {kInstanceId, kFolder}},
         [](App&, const Args& a) -> Result<Answer> {
    // Takes a folder name within the instance, not a path, and answers with the backup's whole
    // record, where backup_world answers with the archive path alone.
    OSTREL_TRY(WorldBackup b, backup_instance_world_blocking(current_instance(a[kInstanceId]), a[kFolder]));
    return Answer::of(b.to_json());
  });
  d.bind({"restore_world_backup", Runs::Blocking, {kInstanceId, kBackup}},
         [](App& app, const Args& a) -> Result<Answer> {
    // The game saves over a restored world when it exits; the lock check of
    // the restore sees only a world the game has open.
    const InstanceFolder where = current_instance(a[kInstanceId]);
    if (!game::check_instance_free(app, where.path())) return fail(kGameRunningText);
    // The answer's safety is the archive just made of the world being replaced, or null when no
    // world of that name was there.
    OSTREL_TRY(RestoreResult r, restore_world_backup_blocking(where, fs::path(a[kBackup])));
    return Answer::of(r.to_json());
  });
  d.bind({"delete_world_backup", Runs::Blocking, {kInstanceId, kBackup}},
         [](App& app, const Args& a) -> Result<Answer> {
    const InstanceFolder where = current_instance(a[kInstanceId]);
    if (!game::check_instance_free(app, where.path())) return fail(kGameRunningText);
    OSTREL_CHECK(delete_world_backup_blocking(where, fs::path(a[kBackup])));
    return Answer::null();
  });
  d.bind({"transfer_world",
          Runs::Blocking,
          {kWorld, kInstanceId, kInstanceName, kVersion}},
         [](App& app, const Args& a) -> Result<Answer> {
    // A world of an instance whose game runs changes under the copy.
    const fs::path world(a[kWorld]);
    // A trailing slash leaves the path without a filename, and the two parent steps below would
    // then stop at saves. With this step both instances/a/saves/W and instances/a/saves/W/ lead to
    // instances/a.
    const fs::path world_folder = world.has_filename() ? world : world.parent_path();
    if (!game::check_instance_free(app, world_folder.parent_path().parent_path())) return fail(kGameRunningText);
    // The name and version matter only while the target has no instance.json; without a name none
    // is written.
    OSTREL_TRY(fs::path dest, transfer_world_blocking(world, current_instance(a[kInstanceId]), a[kInstanceName],
                                                      a[kVersion]));
    return Answer::of(Json(path_text(dest)));
  });
}

}  // namespace ostrel
