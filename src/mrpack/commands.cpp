/*
 * Binds import_modpack to a handler that reads the game folder at the time of the call, runs the
 * import on the given path and answers with its result.
 */
#include "mrpack/commands.h"

#include "core/game_dir.h"
#include "mrpack/import.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Path> kPack{"path", PathFrom::DropOrOpened};
}  // namespace

void bind_mrpack_commands(Dispatcher& d) {
  d.bind({"import_modpack", Runs::TaskWithBlockingSteps, {kPack}}, [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(mrpack::ImportResult r, mrpack::import_mrpack(app, game_dir(), a[kPack]));
    return Answer::of(mrpack::write_import_result(r));
  });
}

}  // namespace ostrel
