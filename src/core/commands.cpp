/*
 * Registers the core commands with the dispatcher. Each binding joins a name, a way of running and
 * the arguments it accepts to a small body that calls the function doing the work and wraps the
 * outcome as an Answer. The bodies capture nothing: what they need comes from App, from Args or
 * from functions such as game_dir() asked at the time of the call.
 */
#include "core/commands.h"

#include "core/disk_usage.h"
#include "core/game_dir.h"
#include "core/game_dir_change.h"
#include "core/interface_lang.h"
#include "core/links.h"
#include "core/system_info.h"
#include "platform/system_info.h"

namespace ostrel {

namespace {
// Two arguments share the name "path" but differ in where the path comes from, so a body must read
// the same constant that its binding lists.
constexpr Arg<Kind::Path> kCandidate{"path", PathFrom::FolderDialog};
constexpr Arg<Kind::Text> kMode{"mode"};
constexpr Arg<Kind::Path> kShown{"path", PathFrom::ShownFolder};
constexpr Arg<Kind::Text> kUrl{"url"};
constexpr Arg<Kind::Text> kLang{"lang"};
}  // namespace

void bind_core_commands(Dispatcher& d) {
  d.bind({"game_dir_info", Runs::Immediate, {}}, [](App&, const Args&) -> Result<Answer> { return Answer::of(game_dir_info()); });
  d.bind({"check_game_dir", Runs::Immediate, {kCandidate}}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(inspect_game_dir(a[kCandidate]).to_json());
  });
  // Whole jobs on the blocking pool: the bodies do their file work directly.
  d.bind({"change_game_dir", Runs::Blocking, {kCandidate, kMode}}, [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(OrderedJson info, change_game_dir_blocking(app, a[kCandidate], a[kMode]));
    return Answer::of(info);
  });
  d.bind({"clear_cache", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(clear_cache_blocking(game_dir()).to_json());
  });
  // The volumes are listed anew on each call, as part of the blocking job.
  d.bind({"disk_usage", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(disk_usage_blocking(game_dir(), platform::list_volumes()));
  });

  d.bind({"open_folder", Runs::Immediate, {kShown}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(open_folder(game_dir(), a[kShown]));
    return Answer::null();
  });
  d.bind({"open_link", Runs::Immediate, {kUrl}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(open_link(a[kUrl]));
    return Answer::null();
  });
  // The page's language, kept where the program finds it before any page exists.
  d.bind({"set_interface_lang", Runs::Immediate, {kLang}}, [](App& app, const Args& a) -> Result<Answer> {
    // The configuration folder is optional and is passed on as it is; its absence is for
    // save_interface_lang to handle.
    OSTREL_CHECK(save_interface_lang(app.config_dir(), a[kLang]));
    return Answer::null();
  });
  d.bind({"system_memory", Runs::Immediate, {}}, [](App&, const Args&) -> Result<Answer> { return Answer::of(system_memory()); });
}

}  // namespace ostrel
