#include "mrpack/commands.h"

#include "mrpack/import.h"

namespace ostrel {

void bind_mrpack_commands(Dispatcher& d) {
  d.bind({"import_modpack", Runs::TaskWithBlockingSteps, {{"path", Kind::Path}}}, [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(mrpack::ImportResult r, mrpack::import_mrpack(app, a.text("path")));
    return Answer::of(mrpack::write_import_result(r));
  });
}

}  // namespace ostrel
