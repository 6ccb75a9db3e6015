// Binds every module's command functions onto the dispatcher. A module offers
// its commands through <module>/commands.h; a command no module binds yet
// answers that it is not available in this build.
#include "commands.h"

#if __has_include("core/commands.h")
#include "core/commands.h"
#define OSTREL_BIND_CORE 1
#endif
#if __has_include("game/commands.h")
#include "game/commands.h"
#define OSTREL_BIND_GAME 1
#endif
#if __has_include("launch/commands.h")
#include "launch/commands.h"
#define OSTREL_BIND_LAUNCH 1
#endif
#if __has_include("loaders/commands.h")
#include "loaders/commands.h"
#define OSTREL_BIND_LOADERS 1
#endif
#if __has_include("console/commands.h")
#include "console/commands.h"
#define OSTREL_BIND_CONSOLE 1
#endif
#if __has_include("auth/commands.h")
#include "auth/commands.h"
#define OSTREL_BIND_AUTH 1
#endif
#if __has_include("offline_skin/commands.h")
#include "offline_skin/commands.h"
#define OSTREL_BIND_OFFLINE_SKIN 1
#endif
#if __has_include("skinpack/commands.h")
#include "skinpack/commands.h"
#define OSTREL_BIND_SKINPACK 1
#endif
#if __has_include("instances/commands.h")
#include "instances/commands.h"
#define OSTREL_BIND_INSTANCES 1
#endif
#if __has_include("mods/commands.h")
#include "mods/commands.h"
#define OSTREL_BIND_MODS 1
#endif
#if __has_include("modrinth/commands.h")
#include "modrinth/commands.h"
#define OSTREL_BIND_MODRINTH 1
#endif
#if __has_include("curseforge/commands.h")
#include "curseforge/commands.h"
#define OSTREL_BIND_CURSEFORGE 1
#endif
#if __has_include("mrpack/commands.h")
#include "mrpack/commands.h"
#define OSTREL_BIND_MRPACK 1
#endif
#if __has_include("export/commands.h")
#include "export/commands.h"
#define OSTREL_BIND_EXPORT 1
#endif
#if __has_include("saves/commands.h")
#include "saves/commands.h"
#define OSTREL_BIND_SAVES 1
#endif
#if __has_include("servers/commands.h")
#include "servers/commands.h"
#define OSTREL_BIND_SERVERS 1
#endif
#if __has_include("news/commands.h")
#include "news/commands.h"
#define OSTREL_BIND_NEWS 1
#endif
#if __has_include("ai/commands.h")
#include "ai/commands.h"
#define OSTREL_BIND_AI 1
#endif
#if __has_include("updater/commands.h")
#include "updater/commands.h"
#define OSTREL_BIND_UPDATER 1
#endif

#include "auth/xbox_chain.h"
#include "game/discord.h"

namespace ostrel {

namespace {

// Commands that need more than one module; only the program sees them all.
void bind_app_commands(Dispatcher& d) {
  // Asks only whether an id is configured; nothing is contacted.
  d.bind("integrations", [](App&, const Args&) -> Result<Answer> {
    Json j = Json::object();
    j["microsoft"] = ms_client_id().has_value();
    j["discord"] = game::discord_app_id().has_value();
    return Answer::of(j);
  });
}

}  // namespace

void bind_all_commands(Dispatcher& d) {
  bind_app_commands(d);
#ifdef OSTREL_BIND_CORE
  bind_core_commands(d);
#endif
#ifdef OSTREL_BIND_GAME
  bind_game_commands(d);
#endif
#ifdef OSTREL_BIND_LAUNCH
  bind_launch_commands(d);
#endif
#ifdef OSTREL_BIND_LOADERS
  bind_loaders_commands(d);
#endif
#ifdef OSTREL_BIND_CONSOLE
  bind_console_commands(d);
#endif
#ifdef OSTREL_BIND_AUTH
  bind_auth_commands(d);
#endif
#ifdef OSTREL_BIND_OFFLINE_SKIN
  bind_offline_skin_commands(d);
#endif
#ifdef OSTREL_BIND_SKINPACK
  bind_skinpack_commands(d);
#endif
#ifdef OSTREL_BIND_INSTANCES
  bind_instances_commands(d);
#endif
#ifdef OSTREL_BIND_MODS
  bind_mods_commands(d);
#endif
#ifdef OSTREL_BIND_MODRINTH
  bind_modrinth_commands(d);
#endif
#ifdef OSTREL_BIND_CURSEFORGE
  bind_curseforge_commands(d);
#endif
#ifdef OSTREL_BIND_MRPACK
  bind_mrpack_commands(d);
#endif
#ifdef OSTREL_BIND_EXPORT
  bind_export_commands(d);
#endif
#ifdef OSTREL_BIND_SAVES
  bind_saves_commands(d);
#endif
#ifdef OSTREL_BIND_SERVERS
  bind_servers_commands(d);
#endif
#ifdef OSTREL_BIND_NEWS
  bind_news_commands(d);
#endif
#ifdef OSTREL_BIND_AI
  bind_ai_commands(d);
#endif
#ifdef OSTREL_BIND_UPDATER
  bind_updater_commands(d);
#endif
}

}  // namespace ostrel
