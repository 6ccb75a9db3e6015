/*
 * Takes a launch request to a started game process. launch_minecraft settles the account, if the
 * request names one, and passes it to launch_game. That prepares the folders, turns the version
 * label into an installed version id, resolves its profile, installs the files and builds the
 * arguments for game::start_game. Most failures end the launch through OSTREL_TRY or OSTREL_CHECK,
 * but an unwritten instance.json, a failed backup or a failed skin pack only leaves a log line or
 * a note. The request structs carry pointers to locals of launch_game, so those locals must stay
 * alive until start_game returns.
 */
#include "launch/launch_routine.h"

#include "auth/xbox_chain.h"
#include "core/download_engine.h"
#include "core/fs_util.h"
#include "core/game_dir.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/log.h"
#include "core/offline_identity.h"
#include "core/progress.h"
#include "core/text.h"
#include "core/version_label.h"
#include "game/assets.h"
#include "game/game_process.h"
#include "game/install.h"
#include "game/java_detect.h"
#include "game/java_runtime.h"
#include "game/launch_args.h"
#include "game/libraries.h"
#include "game/logging_config.h"
#include "game/version_profile.h"
#include "loaders/loaders.h"
#include "platform/platform.h"
#include "platform/target.h"
#include "saves/auto_backup.h"
#include "skinpack/skin_pack.h"

namespace fs = std::filesystem;

namespace ostrel::launch {
namespace {

// Success is judged by the error code alone: create_directories also returns false when the folder
// is already there, which is fine here.
Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("Не удалось создать " + path_text(dir) + ": " + platform::os_error_text(ec));
  return {};
}

// An unreadable file, a value that is not an object and a missing or non-text loaderVersion all
// give nullopt, so the loader request simply carries no stored version.
std::optional<std::string> stored_loader_version(const fs::path& instance) {
  auto j = read_json_file(instance / "instance.json");
  if (!j || !j->is_object()) return std::nullopt;
  auto it = j->find("loaderVersion");
  if (it == j->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The installed version id the label stands for, installing a loader or
// fetching the vanilla JSON when needed.
Result<std::string> settle_version(const fs::path& game_dir, const std::string& label, const fs::path& instance,
                                   const HttpClient& client, ProgressReporter& progress) {
  // The error code keeps the probe from throwing; a path that cannot be examined counts as not
  // installed.
  std::error_code ec;
  // An installed id is taken as it stands before any parsing, so a version folder whose name the
  // label parser cannot read still launches, and no loader step runs for it.
  if (fs::is_regular_file(game::version_json_path(game_dir, label), ec)) return label;
  auto parsed = parse_version_label(label);
  if (!parsed.game_version) return fail("Не удалось определить версию игры из «" + label + "»");
  if (parsed.loader == LoaderKind::None) {
    // Called for its effect and its failure only; the profile itself is dropped here, and
    // launch_game resolves it again from the returned id.
    OSTREL_CHECK(game::load_version_profile(game_dir, *parsed.game_version, client, progress));
    return *parsed.game_version;
  }
  // The loader step reuses the launch's client; it needs a mutable one.
  HttpClient loader_client = client;
  loaders::LoaderRequest req{.kind = parsed.loader,
                             .game_version = *parsed.game_version,
                             .label = label,
                             .loader_version = stored_loader_version(instance),
                             .game_dir = game_dir,
                             .client = loader_client,
                             .progress = progress,
                             .java_places = std::nullopt};
  return loaders::ensure_loader_version(req);
}

}  // namespace

// Without an account the game starts under an offline identity. A given account is used as it is:
// its token is not renewed here, so the caller has to do that first.
Result<game::LaunchResult> launch_game(App& app, const game::LaunchRequest& req,
                                       const std::optional<game::LaunchAccount>& account) {
  // The trimmed label is used from here on, and a version of blanks only counts as none chosen.
  const std::string label = trim_unicode(req.version);
  if (label.empty()) return fail("Не выбрана версия игры");

  ProgressReporter progress(app, "download-progress");
  const fs::path game_dir = ostrel::game_dir();
  OSTREL_CHECK(create_folder(game_dir));
  const InstanceFolder where{game_dir, req.instance_id};
  const fs::path instance = where.path();
  OSTREL_CHECK(create_folder(instance));
  // Two runs of one instance would share its log and console: refuse early.
  OSTREL_CHECK(game::check_instance_free(app, instance));
  // The game starts whether or not the instance's own file could be written.
  if (Status made = ensure_instance_json(where, req.instance_name, label); !made)
    diag("instance.json of " + path_text(instance) + " not written: " + made.error());

  OSTREL_TRY(HttpClient plain, http_client());
  // Every download of this launch goes through one engine and its connections.
  DownloadEngine engine(plain);
  const HttpClient& client = engine.client();
  diag("launch «" + label + "» in " + path_text(instance));

  std::string backup_note;
  if (req.backup) {
    progress.emit("backup", "Бэкап миров перед запуском…", 0, 0, 0);
    const std::string mode = *req.backup;
    // The task captures its own copies of the folder and mode. Its result is read before the
    // launch goes on, so the backup is over before the game can touch the worlds. An error or a
    // count above zero becomes a note, with a leading space so that it can follow other text; a
    // count of 0 leaves the note empty.
    auto r = app.runtime().run_blocking<uint32_t>([where, mode] { return auto_backup_blocking(where, mode); });
    if (!r) backup_note = " Бэкап не удался: " + r.error() + ".";
    else if (*r > 0) backup_note = " Бэкап миров: " + std::to_string(*r) + ".";
  }

  progress.emit_throttled("prepare", "Подготовка версии " + label + "…", 0, 0, 0, true);

  OSTREL_TRY(std::string version_id, settle_version(game_dir, label, instance, client, progress));
  OSTREL_TRY(game::VersionProfile profile, game::resolve_version_profile(game_dir, version_id, client, progress));
  std::string skin_note;
  const platform::Target& target = platform::current_target();
  game::InstallRequest files;
  files.game_dir = game_dir;
  files.instance_dir = instance;
  files.profile = &profile;
  files.java_path = req.java_path;
  files.target = &target;
  files.places = game::search_places_from_env(target);
  // The callback captures locals by reference, so it may only run while this function does. It
  // fills skin_note, which is therefore read only after the installation. The skin pack is built
  // for offline launches with a skin; any other launch removes it, so a pack from an earlier run
  // does not stay in the instance.
  files.after_client_jar = [&](const fs::path& client_jar) {
    if (!account && req.skin) {
      // The pack needs a game version; when the label gives none, the profile's jar name stands
      // in.
      auto parsed = parse_version_label(label);
      std::string version = parsed.game_version ? *parsed.game_version : profile.jar;
      auto st = skinpack::build_skin_pack(instance, client_jar, version, {req.skin->wide, req.skin->slim});
      if (!st) skin_note = " Скин в игре не применён: " + st.error() + ".";
    } else {
      skinpack::remove_skin_pack(instance);
    }
  };
  // The references below point into `installed`, which has to outlive their last use.
  OSTREL_TRY(game::InstalledGame installed, game::install_game_files(files, engine, progress));
  game::InstalledLibraries& libs = installed.libraries;
  const fs::path& game_assets = installed.game_assets;
  std::optional<std::string>& logging = installed.logging_argument;
  game::JavaChoice& java = installed.java;

  progress.emit("launch", "Запуск игры…", 99, 0, 0);

  game::ArgumentInputs in;
  in.profile = &profile;
  in.request = &req;
  if (account) {
    in.identity = {account->name, account->uuid, account->access_token, true};
  } else {
    // The cleaned name feeds both the identity and the UUID, so the two agree; passing the raw
    // username to either would break that.
    std::string name = sanitize_offline_name(req.username);
    in.identity = {name, offline_uuid(name), "0", false};
  }
  in.game_dir = game_dir;
  in.instance_dir = instance;
  in.game_assets = game_assets;
  in.natives_dir = libs.natives_dir;
  in.class_path = libs.class_path;
  // This empties installed.logging_argument, so nothing after this line may rely on it.
  in.logging_argument = std::move(logging);
  in.target = &target;

  game::GameStart start;
  start.request = &req;
  start.instance_dir = instance;
  start.version_id = profile.id;
  start.java = java.program;
  start.java_note = java.note;
  start.args = game::build_launch_arguments(in);
  // Name, account flag and token come from the same identity that went into the arguments, so both
  // descriptions of the player match.
  start.player_name = in.identity.name;
  start.account = in.identity.account;
  start.access_token = in.identity.access_token;
  start.backup_note = backup_note;
  start.skin_note = skin_note;
  start.progress = &progress;
  return game::start_game(app, start);
}

// The renewal comes first, so an account that cannot be refreshed ends the command before a folder
// is made or a file fetched. With no account_id the account stays empty and launch_game takes the
// offline branch.
Result<game::LaunchResult> launch_minecraft(App& app, const game::LaunchRequest& req) {
  std::optional<game::LaunchAccount> account;
  if (req.account_id) {
    OSTREL_TRY(StoredAccount acc, refresh_account_if_needed(app, *req.account_id, static_cast<int64_t>(now_ms())));
    account = game::LaunchAccount{acc.name, acc.uuid, acc.mc_token};
  }
  return launch_game(app, req, account);
}

}  // namespace ostrel::launch
