/*
 * Returns the id of an installed version that carries the requested mod loader, installing one
 * when none fits. ensure_loader_version checks the request and looks on disk first, then branches.
 * Fabric's profile is downloaded and written straight into place, while Forge and NeoForge go from
 * choosing a build through the vanilla profile, a Java and the installer jar to a run of that jar.
 * Both branches load the vanilla profile of the game version before they add the loader. The
 * request's progress reporter is shared by all steps, and its range is narrowed only around a
 * nested step.
 */
#include "loaders/loaders.h"

#include <system_error>

#include "core/fs_util.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/log.h"
#include "core/progress.h"
#include "core/text.h"
#include "game/java_runtime.h"
#include "game/safe_path.h"
#include "game/version_profile.h"
#include "loaders/installer_jar.h"
#include "loaders/installer_run.h"
#include "loaders/loader_meta.h"

namespace ostrel::loaders {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProfilesStub = R"({"profiles":{},"settings":{},"version":3})";
// Counts the first try too. The loop itself adds no pause between tries.
constexpr int kProfileAttempts = 3;

// The error_code overload does not throw, so a missing path or a refused lookup reads as false.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Fabric's profile is stored as served, but only once it reads as a version JSON,
// and in one rename: a torn or foreign body never counts as installed.
Result<std::string> install_fabric(const LoaderRequest& req) {
  const std::string& v = req.game_version;
  // A game version whose vanilla profile cannot be loaded ends the install here, before Fabric's
  // service is asked.
  OSTREL_CHECK(game::load_version_profile(req.game_dir, v, req.client, req.progress));
  req.progress.emit_throttled("fabric", "Установка Fabric Loader для " + v + "…", 4, 0, 0, true);

  std::string loader;
  if (req.loader_version) {
    loader = *req.loader_version;
  } else {
    auto list = get_json(req.client, fabric_loader_list_url(v));
    auto picked = list ? pick_fabric_loader(*list) : std::nullopt;
    if (!picked) return fail("Fabric пока не поддерживает Minecraft " + v);
    // The picked text comes from the service's answer and goes into an address and a path, so it
    // passes the same check that ensure_loader_version makes on a version named in the request.
    OSTREL_CHECK(check_loader_version(*picked));
    loader = *picked;
  }

  // Game 1.20.1 with loader 0.15.7 gives "fabric-loader-0.15.7-1.20.1". This id names the file
  // written below and is what the caller gets back.
  const std::string id = installed_version_id(LoaderKind::Fabric, v, loader);
  OSTREL_CHECK(game::check_version_id(id));
  const std::string url = fabric_profile_url(v, loader);
  std::string cause;
  // A failed download and a body that is not a JSON object both use up one try, and cause keeps
  // the reason of the last one for the message after the loop. A folder or write error returns at
  // once.
  for (int attempt = 0; attempt < kProfileAttempts; ++attempt) {
    auto body = http_get_bytes(req.client, url);
    if (!body) {
      cause = body.error();
      continue;
    }
    auto parsed = parse_json(*body);
    if (!parsed || !parsed->is_object()) {
      cause = "ответ не похож на профиль версии";
      continue;
    }
    const fs::path dest = game::version_json_path(req.game_dir, id);
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(io_error_text(dest.parent_path(), ec));
    OSTREL_CHECK(write_file_atomic(dest, *body));
    return id;
  }
  return fail("Не удалось скачать " + url + ": " + cause);
}

// A version named in the request is returned as it is, since ensure_loader_version has checked it
// already. Otherwise the loader's own list decides, and the pick is checked before it leaves.
Result<std::string> pick_installer_version(const LoaderRequest& req, const std::string& name) {
  const std::string& v = req.game_version;
  if (req.loader_version) return *req.loader_version;
  std::optional<std::string> picked;
  if (req.kind == LoaderKind::NeoForge) {
    OSTREL_TRY(Json answer, get_json(req.client, neoforge_versions_url()));
    const Json* versions = json_at(answer, "/versions");
    // An answer without "/versions" counts as an empty list, so it ends in the "no build" message
    // below.
    picked = pick_neoforge_version(versions ? json_string_elements(*versions) : std::vector<std::string>{}, v);
  } else {
    OSTREL_TRY(Json promotions, get_json(req.client, forge_promotions_url()));
    picked = pick_forge_version(promotions, v);
  }
  if (!picked) return fail("Для Minecraft " + v + " нет сборки " + name);
  OSTREL_CHECK(check_loader_version(*picked));
  return *picked;
}

// The console Java of Mojang's runtime for the game version, checked to run and fit.
Result<fs::path> installer_java(const LoaderRequest& req, const std::string& name, const std::string& version) {
  const std::string& v = req.game_version;
  // The vanilla version JSON has to be on disk by now; install_with_installer calls
  // load_version_profile before it comes here.
  OSTREL_TRY(Json vanilla, read_json_file(game::version_json_path(req.game_dir, v)));
  const Json* c = json_at(vanilla, "/javaVersion/component");
  const std::string component = c && c->is_string() ? c->get<std::string>() : "jre-legacy";
  const Json* m = json_at(vanilla, "/javaVersion/majorVersion");
  // Component and major version fall back separately: a JSON without "javaVersion" gives
  // "jre-legacy" and 8, one with only a majorVersion of 17 gives "jre-legacy" and 17.
  const uint32_t required = m && m->is_number_unsigned() ? m->get<uint32_t>() : 8;

  req.progress.emit_throttled("loader",
                              "Подготовка Java " + std::to_string(required) + " для установщика " + name + "…", 2,
                              0, 0, true);
  const game::JavaSearchPlaces places = req.java_places ? *req.java_places : game::search_places_from_env(req.target);
  req.progress.set_range(2, 3);
  auto runtime = game::ensure_java_runtime(req.game_dir, component, required, req.target, req.client, req.progress,
                                           places);
  // Cleared before the result is looked at, so that an error return does not leave the launch's
  // reporter narrowed.
  req.progress.clear_range();
  if (!runtime) return std::move(runtime).take_error();

  const fs::path java = game::java_console_exe(*runtime, req.target);
  auto major = game::java_major_version(java, req.target);
  if (!major) return fail("Не удалось запустить Java для установщика " + name + ": " + path_text(java));
  if (!game::java_fits(*major, required))
    return fail("Установщику " + name + " " + version + " нужна Java " + std::to_string(required) +
                ", а подготовлена Java " + std::to_string(*major) + " (" + path_text(java) + ").");
  return java;
}

// The order matters: the build is chosen first because the address and messages need it, the
// vanilla profile comes before the Java that is read from it, and the jar is read before it is
// run. The reporter goes from step 5 to step 17 around run_loader_installer, which is given the
// same reporter.
Result<std::string> install_with_installer(const LoaderRequest& req) {
  const std::string& v = req.game_version;
  const std::string name = loader_display_name(req.kind);
  req.progress.emit_throttled("loader", "Поиск сборки " + name + " для " + v + "…", 1, 0, 0, true);
  OSTREL_TRY(const std::string version, pick_installer_version(req, name));
  const std::string url =
      req.kind == LoaderKind::NeoForge ? neoforge_installer_url(version) : forge_installer_url(v, version);

  req.progress.set_range(1, 2);
  auto parent = game::load_version_profile(req.game_dir, v, req.client, req.progress);
  req.progress.clear_range();
  // Only success matters here; the loaded profile itself is not used further.
  OSTREL_CHECK(parent);

  OSTREL_TRY(const fs::path java, installer_java(req, name, version));

  const fs::path dir = req.game_dir / "ostrel-installers";
  std::error_code ec;
  fs::create_directories(dir, ec);
  OSTREL_CHECK(io_error_with_path(ec, dir));
  const fs::path jar = dir / installer_file_name(req.kind, v, version);

  req.progress.emit_throttled("loader", "Скачивание установщика " + name + " " + version + "…", 3, 0, 0, true);
  OSTREL_CHECK(fetch_checked_installer(req.client, url, jar, name + " " + version));

  auto profile = read_install_profile(jar);
  if (!profile)
    return profile.prefixed(name + " для Minecraft " + v +
                " использует старый установщик, его Ostrel пока не поддерживает (Forge — с 1.12.2, NeoForge — с "
                "1.20.2). ");
  // The id is taken from the jar and not built with installed_version_id, so the file looked for
  // after the run is the one this installer declares. It must pass check_version_id before it
  // becomes part of the JSON and log paths.
  const Json* declared = profile->is_object() ? json_at(*profile, "/version") : nullptr;
  if (!declared || !declared->is_string()) return fail("В установщике нет install_profile.json с id версии");
  const std::string id = declared->get<std::string>();
  OSTREL_CHECK(game::check_version_id(id));

  const uint64_t libraries = expected_library_count(jar, *profile);
  const uint64_t processors = count_client_processors(json_at(*profile, "/processors"));

  // The installers refuse a folder without the official launcher's profiles file;
  // one that is there belongs to that launcher and is left as it is.
  const fs::path stub = req.game_dir / "launcher_profiles.json";
  if (!is_file(stub)) OSTREL_CHECK(write_file_atomic(stub, kProfilesStub));

  req.progress.emit_throttled("loader", "Запуск установщика " + name + " " + version + "…", 5, 0, 0, true);
  const fs::path version_json = game::version_json_path(req.game_dir, id);
  // Has to be read before the run: afterwards nothing tells a profile that was already there from
  // one this run left behind.
  const bool had_version = is_file(version_json);
  const fs::path log = dir / (id + "-install.log");
  InstallerRun run{java, jar, req.game_dir, log, name, libraries, processors, req.installer_timeout};
  auto ran = run_loader_installer(run, req.progress);
  if (!ran) {
    // A profile left by a failed run would pass for an installed version later.
    if (!had_version) fs::remove(version_json, ec);
    // A removal that fails leaves its error in ec, and the caller gets the installer's own error.
    return std::move(ran).take_error();
  }

  req.progress.emit_throttled("loader", "Финализация профиля " + name + "…", 17, 0, 0, true);
  // A run that ended well still counts as failed until the declared version JSON is there.
  if (!is_file(version_json))
    return fail("Установщик " + name + " завершился, но профиль " + id + " не появился. Журнал: " + path_text(log));
  diag(name + " " + version + " installed as " + id);
  return id;
}

}  // namespace

// The texts are checked before they are used in paths or addresses. With a loader version named,
// only the exact id counts: Forge, game 1.20.1 and loader 47.2.0 look for "1.20.1-forge-47.2.0",
// and another installed Forge build is not taken instead.
Result<std::string> ensure_loader_version(const LoaderRequest& req) {
  if (req.kind == LoaderKind::None) return fail("В «" + req.label + "» не указан загрузчик модов");
  OSTREL_CHECK(check_game_version(req.game_version));
  if (req.loader_version) {
    OSTREL_CHECK(check_loader_version(*req.loader_version));
    const std::string wanted = installed_version_id(req.kind, req.game_version, *req.loader_version);
    if (auto id = game::existing_version_id(req.game_dir, wanted)) return *id;
    // Else the named build would be looked for where that loader never published it.
    OSTREL_CHECK(check_loader_published(ParsedLabel{req.kind, req.game_version}));
  } else if (auto id = game::find_version_dir(req.game_dir, req.label)) {
    // Without a named build, an installed version that fits the label is enough, so no list of
    // builds is fetched.
    return *id;
  }
  if (req.kind == LoaderKind::Fabric) return install_fabric(req);
  return install_with_installer(req);
}

}  // namespace ostrel::loaders
