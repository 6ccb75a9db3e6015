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
      "vizovide_info", "check_vizovide_update", "install_vizovide_update",
      "check_mod_updates", "update_mod", "search_curseforge", "install_curseforge",
      "install_asset",
      "install_modpack_project", "install_curseforge_modpack", "export_preview", "export_mrpack",
      "generate_ai_modpack", "list_worlds", "instance_backups", "backup_world", "backup_instance_world",
      "restore_world_backup", "delete_world_backup", "transfer_world", "saved_servers", "ping_server", "news_feed",
      "news_article"};
  EXPECT_EQ(d.unbound(), expected);
}

}  // namespace
}  // namespace ostrel
