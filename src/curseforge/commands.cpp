#include "curseforge/commands.h"

#include "curseforge/install.h"
#include "curseforge/modpack.h"
#include "curseforge/search.h"

namespace ostrel {

void bind_curseforge_commands(Dispatcher& d) {
  d.bind({"search_curseforge", Runs::Task, {{"query", Kind::Record, &modrinth::kSearchQueryRecord}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(curseforge::CurseForgePage page,
               curseforge::search_curseforge(modrinth::parse_search_query(a.record("query"))));
    return Answer::of(page.to_json());
  });
  d.bind({"install_curseforge",
          Runs::Task,
          {{"instanceId", Kind::Path},
           {"instanceName", Kind::Text},
           {"version", Kind::Text},
           {"projectId", Kind::Text},
           {"kind", Kind::Text}}},
         [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::InstallReport report,
               curseforge::install_curseforge(a.text("instanceId"), a.text("instanceName"), a.text("version"),
                                              a.text("projectId"), a.text("kind")));
    return Answer::of(modrinth::write_install_report(report));
  });
  d.bind({"install_curseforge_modpack", Runs::TaskWithBlockingSteps, {{"projectId", Kind::Text}}},
         [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(curseforge::CurseForgeImport r, curseforge::install_curseforge_modpack(app, a.text("projectId")));
    return Answer::of(r.to_json());
  });
}

}  // namespace ostrel
