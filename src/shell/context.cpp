#include "shell/context.h"

#include "core/game_dir.h"

namespace ostrel::shell {

Context generate_context() {
  Context c;
  c.identifier = kAppIdentifier;
  c.version = "0.2.0";
  c.windows.push_back(WindowConfig{});
  c.asset_scope.push_back(default_game_dir());
  return c;
}

}  // namespace ostrel::shell
