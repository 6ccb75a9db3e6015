/*
 * Binds the three catalogue commands to the dispatcher. Each handler reads its typed arguments,
 * calls the matching curseforge function and wraps the result as an Answer, while a failure leaves
 * early through OSTREL_TRY.
 */
#include "curseforge/commands.h"

#include "core/game_dir.h"
#include "curseforge/install.h"
#include "curseforge/modpack.h"
#include "curseforge/search.h"

namespace ostrel {

namespace {
// Each descriptor is used twice, in a command's argument list and as the index into Args, so a
// handler should read only those its own list names.
constexpr Arg<Kind::Record> kQuery{"query", &modrinth::kSearchQueryRecord};
constexpr Arg<Kind::Path> kInstanceId{"instanceId"};
constexpr Arg<Kind::Text> kInstanceName{"instanceName"};
constexpr Arg<Kind::Text> kVersion{"version"};
constexpr Arg<Kind::Text> kProjectId{"projectId"};
constexpr Arg<Kind::Text> kKind{"kind"};
}  // namespace

void bind_curseforge_commands(Dispatcher& d) {
  d.bind({"search_curseforge", Runs::Task, {kQuery}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(curseforge::CurseForgePage page,
               curseforge::search_curseforge(modrinth::parse_search_query(a[kQuery])));
    return Answer::of(page.to_json());
  });
  d.bind({"install_curseforge",
          Runs::Task,
          {kInstanceId, kInstanceName, kVersion, kProjectId, kKind}},
         [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::InstallReport report,
               curseforge::install_curseforge({game_dir(), a[kInstanceId]}, a[kInstanceName], a[kVersion], a[kProjectId], a[kKind]));
    return Answer::of(modrinth::write_install_report(report));
  });
  // Takes no instance arguments, only the project, and unlike the other two handlers passes the
  // App on to the install.
  d.bind({"install_curseforge_modpack", Runs::TaskWithBlockingSteps, {kProjectId}},
         [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(curseforge::CurseForgeImport r, curseforge::install_curseforge_modpack(app, game_dir(), a[kProjectId]));
    return Answer::of(r.to_json());
  });
}

}  // namespace ostrel
