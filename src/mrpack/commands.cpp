#include "mrpack/commands.h"

#include "mrpack/import.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Path> kPath{"path"};
}  // namespace

void bind_mrpack_commands(Dispatcher& d) {
  d.bind({"import_modpack", Runs::TaskWithBlockingSteps, {kPath}}, [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(mrpack::ImportResult r, mrpack::import_mrpack(app, a[kPath]));
    return Answer::of(mrpack::write_import_result(r));
  });
}

}  // namespace ostrel
