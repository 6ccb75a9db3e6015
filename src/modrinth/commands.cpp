/*
 * Connects the catalogue's commands to the modrinth functions that do the work. Each binding
 * declares its arguments, and its handler reads them, resolves the instance where one is needed
 * and wraps the result as JSON. An error from the called function leaves the handler early through
 * OSTREL_TRY.
 */
#include "modrinth/commands.h"

#include "core/instance_paths.h"
#include "modrinth/assets.h"
#include "modrinth/install_mods.h"
#include "modrinth/search.h"
#include "modrinth/updates.h"

namespace ostrel {

namespace {
// parse_mod_requests reads these same two keys, so the two change together. kMods keeps the
// address of this record, which therefore has to stay at namespace scope.
const RecordSpec kModRequest{"ModRequest", {{"name", Kind::Text}, {"projectId", Kind::OptText, false, nullptr}}, 1};
// The strings are the names callers send. One constant both declares an argument in a binding and
// reads it in the handler, so the two cannot drift apart.
constexpr Arg<Kind::Record> kQuery{"query", &modrinth::kSearchQueryRecord};
constexpr Arg<Kind::Path> kInstanceId{"instanceId"};
constexpr Arg<Kind::OptText> kInstanceName{"instanceName"};
constexpr Arg<Kind::Text> kVersion{"version"};
constexpr Arg<Kind::RecordList> kMods{"mods", &kModRequest};
constexpr Arg<Kind::Text> kProjectId{"projectId"};
constexpr Arg<Kind::Text> kKind{"kind"};
constexpr Arg<Kind::Path> kFile{"file"};
constexpr Arg<Kind::Text> kVersionId{"versionId"};
}  // namespace

void bind_modrinth_commands(Dispatcher& d) {
  d.bind({"search_modrinth", Runs::Task, {kQuery}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::SearchPage page, modrinth::search_modrinth(modrinth::parse_search_query(a[kQuery])));
    return Answer::of(page.to_json());
  });
  d.bind({"install_mods",
          Runs::Task,
          {kInstanceId, kInstanceName, kVersion, kMods}},
         [](App& app, const Args& a) -> Result<Answer> {
    ProgressReporter progress(app, "mods-progress");
    OSTREL_TRY(modrinth::InstallReport report,
               modrinth::install_mods(progress, current_instance(a[kInstanceId]), a[kInstanceName], a[kVersion],
                                      modrinth::parse_mod_requests(a[kMods])));
    // Skipped mods are part of a normal answer with their reasons; only an error that ended
    // install_mods itself makes the command fail.
    return Answer::of(modrinth::write_install_report(report));
  });
  d.bind({"install_asset",
          Runs::Task,
          {kInstanceId, kVersion, kProjectId, kKind}},
         [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::InstalledAsset asset, modrinth::install_asset(current_instance(a[kInstanceId]), a[kVersion],
                                                                       a[kProjectId], a[kKind]));
    return Answer::of(asset.to_json());
  });
  d.bind({"check_mod_updates", Runs::Task, {kInstanceId}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::ModUpdates updates, modrinth::check_mod_updates(current_instance(a[kInstanceId])));
    return Answer::of(updates.to_json());
  });
  d.bind({"update_mod",
          Runs::Task,
          {kInstanceId, kFile, kVersionId}},
         [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string name, modrinth::update_mod(current_instance(a[kInstanceId]), a[kFile], a[kVersionId]));
    // The answer is a bare JSON string, where install_asset answers with a record.
    return Answer::of(Json(name));
  });
}

}  // namespace ostrel
