/*
 * Fills the start-up settings: one window with default values, the default game folder as asset
 * scope, and the embedded files.
 */
#include "shell/context.h"

#include "core/game_dir.h"
#include "shell/ui_files.h"

namespace ostrel::shell {

Context generate_context() {
  Context c;
  c.identifier = kAppIdentifier;
  c.version = "0.2.0";
  c.windows.push_back(WindowConfig{});
  c.asset_scope.push_back(default_game_dir());
  c.files = embedded_ui_files();
  c.icons = embedded_icon_files();
  return c;
}

}  // namespace ostrel::shell
