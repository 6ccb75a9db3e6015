#include "modrinth/commands.h"

#include "modrinth/install_mods.h"
#include "modrinth/search.h"

namespace ostrel {

void bind_modrinth_commands(Dispatcher& d) {
  d.bind("search_modrinth", [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(modrinth::SearchPage page, modrinth::search_modrinth(modrinth::parse_search_query(a.record("query"))));
    return Answer::of(page.to_json());
  });
  d.bind("install_mods", [](App& app, const Args& a) -> Result<Answer> {
    ProgressReporter progress(app, "mods-progress");
    OSTREL_TRY(modrinth::InstallReport report,
               modrinth::install_mods(progress, a.text("instanceId"), a.opt_text("instanceName"), a.text("version"),
                                      modrinth::parse_mod_requests(a.list("mods"))));
    return Answer::of(modrinth::write_install_report(report));
  });
}

}  // namespace ostrel
