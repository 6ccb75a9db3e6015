// Binds every module's commands onto the dispatcher.
#include "commands.h"

#include "ai/commands.h"
#include "auth/commands.h"
#include "auth/xbox_chain.h"
#include "console/commands.h"
#include "core/commands.h"
#include "core/services.h"
#include "curseforge/commands.h"
#include "export/commands.h"
#include "game/commands.h"
#include "game/discord.h"
#include "instances/commands.h"
#include "launch/commands.h"
#include "modrinth/commands.h"
#include "mods/commands.h"
#include "mrpack/commands.h"
#include "news/commands.h"
#include "offline_skin/commands.h"
#include "saves/commands.h"
#include "servers/commands.h"
#include "updater/commands.h"

namespace ostrel {

namespace {

// Commands that need more than one module; only the program sees them all.
void bind_app_commands(Dispatcher& d) {
  // Asks only whether an id is configured; nothing is contacted.
  d.bind({"integrations", Runs::Immediate, {}}, [](App&, const Args&) -> Result<Answer> {
    Json j = Json::object();
    j["microsoft"] = ms_client_id().has_value();
    j["discord"] = game::discord_app_id().has_value();
    // The page builds its project links on the Modrinth site in use, not a fixed host.
    j["modrinthWeb"] = service_url(Service::ModrinthWeb);
    return Answer::of(j);
  });
}

}  // namespace

void bind_all_commands(Dispatcher& d) {
  bind_core_commands(d);
  bind_app_commands(d);
  bind_updater_commands(d);
  bind_game_commands(d);
  bind_launch_commands(d);
  bind_console_commands(d);
  bind_auth_commands(d);
  bind_offline_skin_commands(d);
  bind_instances_commands(d);
  bind_mods_commands(d);
  bind_modrinth_commands(d);
  bind_curseforge_commands(d);
  bind_mrpack_commands(d);
  bind_export_commands(d);
  bind_ai_commands(d);
  bind_saves_commands(d);
  bind_servers_commands(d);
  bind_news_commands(d);
}

}  // namespace ostrel
