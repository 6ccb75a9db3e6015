#include "core/commands.h"

#include "core/disk_usage.h"
#include "core/game_dir.h"
#include "core/game_dir_change.h"
#include "core/interface_lang.h"
#include "core/links.h"
#include "core/system_info.h"
#include "platform/system_info.h"

namespace ostrel {

void bind_core_commands(Dispatcher& d) {
  d.bind({"game_dir_info", Runs::Immediate, {}}, [](App&, const Args&) -> Result<Answer> { return Answer::of(game_dir_info()); });
  d.bind({"check_game_dir", Runs::Immediate, {{"path", Kind::Path}}}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(inspect_game_dir(a.text("path")).to_json());
  });
  // Whole jobs on the blocking pool: the bodies do their file work directly.
  d.bind({"change_game_dir", Runs::Blocking, {{"path", Kind::Path}, {"mode", Kind::Text}}}, [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(OrderedJson info, change_game_dir_blocking(app, a.text("path"), a.text("mode")));
    return Answer::of(info);
  });
  d.bind({"clear_cache", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(clear_cache_blocking(game_dir()).to_json());
  });
  d.bind({"disk_usage", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(disk_usage_blocking(game_dir(), platform::list_volumes()));
  });

  d.bind({"open_folder", Runs::Immediate, {{"path", Kind::Path}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(open_folder(a.text("path")));
    return Answer::null();
  });
  d.bind({"open_link", Runs::Immediate, {{"url", Kind::Text}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(open_link(a.text("url")));
    return Answer::null();
  });
  // The page's language, kept where the program finds it before any page exists.
  d.bind({"set_interface_lang", Runs::Immediate, {{"lang", Kind::Text}}}, [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(save_interface_lang(app.config_dir(), a.text("lang")));
    return Answer::null();
  });
  d.bind({"system_memory", Runs::Immediate, {}}, [](App&, const Args&) -> Result<Answer> { return Answer::of(system_memory()); });
}

}  // namespace ostrel
