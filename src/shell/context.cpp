#include "shell/context.h"

#include "core/game_dir.h"
#include "shell/app_protocol.h"
#include "shell/embedded_files.h"

namespace ostrel::shell {

Context generate_context() {
  Context c;
  c.identifier = kAppIdentifier;
  c.version = "0.2.0";
  c.windows.push_back(WindowConfig{});
  c.asset_scope.push_back(default_game_dir());
  for (const auto& blob : embedded_blobs())
    c.files.push_back(EmbeddedFile{std::string(blob.path), mime_for_path(blob.path), blob.brotli, true});
  return c;
}

}  // namespace ostrel::shell
