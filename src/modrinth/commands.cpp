#include "modrinth/commands.h"

#include "modrinth/assets.h"
#include "modrinth/install_mods.h"
#include "modrinth/search.h"
#include "modrinth/updates.h"

namespace ostrel {

namespace {
const RecordSpec kModRequest{"ModRequest", {{"name", Kind::Text}, {"projectId", Kind::OptText, false, nullptr}}, 1};
}  // namespace

void bind_modrinth_commands(Dispatcher& d) {
  d.bind({"search_modrinth", Runs::Task, {{"query", Kind::Record, &modrinth::kSearchQueryRecord}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::SearchPage page, modrinth::search_modrinth(modrinth::parse_search_query(a.record("query"))));
    return Answer::of(page.to_json());
  });
  d.bind({"install_mods",
          Runs::Task,
          {{"instanceId", Kind::Path},
           {"instanceName", Kind::OptText},
           {"version", Kind::Text},
           {"mods", Kind::RecordList, &kModRequest}}},
         [](App& app, const Args& a) -> Result<Answer> {
    ProgressReporter progress(app, "mods-progress");
    OSTREL_TRY(modrinth::InstallReport report,
               modrinth::install_mods(progress, a.text("instanceId"), a.opt_text("instanceName"), a.text("version"),
                                      modrinth::parse_mod_requests(a.list("mods"))));
    return Answer::of(modrinth::write_install_report(report));
  });
  d.bind({"install_asset",
          Runs::Task,
          {{"instanceId", Kind::Path}, {"version", Kind::Text}, {"projectId", Kind::Text}, {"kind", Kind::Text}}},
         [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::InstalledAsset asset, modrinth::install_asset(a.text("instanceId"), a.text("version"),
                                                                       a.text("projectId"), a.text("kind")));
    return Answer::of(asset.to_json());
  });
  d.bind({"check_mod_updates", Runs::Task, {{"instanceId", Kind::Path}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::ModUpdates updates, modrinth::check_mod_updates(a.text("instanceId")));
    return Answer::of(updates.to_json());
  });
  d.bind({"update_mod",
          Runs::Task,
          {{"instanceId", Kind::Path}, {"file", Kind::Path}, {"versionId", Kind::Text}}},
         [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string name, modrinth::update_mod(a.text("instanceId"), a.text("file"), a.text("versionId")));
    return Answer::of(Json(name));
  });
}

}  // namespace ostrel
