/*
 * Binds the game commands to the dispatcher, giving for each a name, a way of running, its
 * arguments and a handler. The handlers keep no state: they read their arguments, call the game
 * code and wrap its JSON in an answer, and a failed step under OSTREL_TRY ends the handler with
 * that error. The Java searches and checks go through the runtime's blocking runner, while the
 * version list and the repair are called directly.
 */
#include "game/commands.h"

#include "core/game_dir.h"
#include "core/http.h"
#include "game/java_detect.h"
#include "game/repair.h"
#include "game/version_list.h"
#include "platform/target.h"

namespace ostrel {

namespace {

OrderedJson java_list_json(const std::vector<game::JavaEntry>& entries) {
  OrderedJson out = OrderedJson::array();
  for (const auto& e : entries) out.push_back(e.to_json());
  return out;
}

constexpr Arg<Kind::Path> kJava{"path", PathFrom::FoundJava};
constexpr Arg<Kind::Text> kVersion{"version"};

}  // namespace

void bind_game_commands(Dispatcher& d) {
  // Versions.
  d.bind({"list_versions", Runs::Task, {}}, [](App&, const Args&) -> Result<Answer> {
    OSTREL_TRY(HttpClient client, http_client());
    OSTREL_TRY(OrderedJson list, game::list_versions(game_dir(), client));
    return Answer::of(list);
  });

  // Java.
  d.bind({"list_java", Runs::Blocking, {}, Vouches::JavaPaths}, [](App& app, const Args&) -> Result<Answer> {
    // Taken before the work is handed over and captured by value, so the lambda refers to none of
    // this handler's locals.
    auto dir = game_dir();
    OSTREL_TRY(OrderedJson list, app.runtime().run_blocking<OrderedJson>([dir]() -> Result<OrderedJson> {
      const auto& target = platform::current_target();
      return java_list_json(game::list_java_blocking(dir, target, game::search_places_from_env(target)));
    }));
    return Answer::of(list);
  });
  d.bind({"check_java", Runs::Blocking, {kJava}}, [](App& app, const Args& a) -> Result<Answer> {
    std::string path = a[kJava];
    OSTREL_TRY(OrderedJson entry, app.runtime().run_blocking<OrderedJson>([path]() -> Result<OrderedJson> {
      OSTREL_TRY(game::JavaEntry e, game::check_java_blocking(path, platform::current_target()));
      return e.to_json();
    }));
    return Answer::of(entry);
  });

  d.bind({"repair_instance", Runs::TaskWithBlockingSteps, {kVersion}}, [](App& app, const Args& a) {
    return game::repair_instance(app, game_dir(), a[kVersion]);
  });
}

}  // namespace ostrel
