// Which commands this build answers: each step of the launcher takes its names
// off the list below as it binds them.
#include <gtest/gtest.h>

#include "commands.h"

namespace ostrel {
namespace {

TEST(Commands, OnlyTheseAreNotAvailableYet) {
  App app{App::Parts{}};
  Dispatcher d(app);
  bind_all_commands(d);
  std::vector<std::string> expected = {
      "change_game_dir", "open_folder", "open_link", "system_memory", "integrations", "clear_cache", "disk_usage",
      "vizovide_info", "check_vizovide_update", "install_vizovide_update",
      "repair_instance",
      "resolve_offline_skin",
      "offline_skin_model", "read_skin_png", "list_instances", "create_instance", "rename_instance",
      "duplicate_instance", "delete_instance", "set_instance_launch", "list_mods", "set_mod_enabled", "remove_mod",
      "check_mod_updates", "update_mod", "install_mods", "search_modrinth", "search_curseforge", "install_curseforge",
      "install_asset", "list_packs", "set_pack_enabled", "remove_pack", "list_screenshots", "import_modpack",
      "install_modpack_project", "install_curseforge_modpack", "export_preview", "export_mrpack",
      "generate_ai_modpack", "list_worlds", "instance_backups", "backup_world", "backup_instance_world",
      "restore_world_backup", "delete_world_backup", "transfer_world", "saved_servers", "ping_server", "news_feed",
      "news_article"};
  EXPECT_EQ(d.unbound(), expected);
}

}  // namespace
}  // namespace ostrel
