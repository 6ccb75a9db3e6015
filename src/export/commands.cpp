/*
 * Registers three commands with the dispatcher, each a lambda that hands its decoded arguments to
 * one exporter function and returns the result as JSON. Both exports join the current game
 * directory with the instance id to find the folder, while the install works on the game directory
 * itself. A step that fails under OSTREL_TRY ends the lambda early, so no answer is built from a
 * partial result.
 */
#include "export/commands.h"

#include "core/game_dir.h"
#include "core/progress.h"
#include "export/mrpack_export.h"
#include "export/preview.h"
#include "export/project_install.h"

namespace ostrel {

namespace {
// parse_export_meta looks these four keys up by name, so a key renamed here alone would read as
// empty text there, and write_mrpack refuses an empty name or version.
const RecordSpec kExportMeta{"ExportMeta",
                             {{"name", Kind::Text},
                              {"version", Kind::Text},
                              {"summary", Kind::Text, false, ""},
                              {"author", Kind::Text, false, ""}},
                             2};
constexpr Arg<Kind::Path> kInstanceId{"instanceId"};
constexpr Arg<Kind::Path> kDest{"dest", PathFrom::SaveDialog};
constexpr Arg<Kind::Record> kMeta{"meta", &kExportMeta};
constexpr Arg<Kind::PathList> kInclude{"include"};
constexpr Arg<Kind::Text> kProjectId{"projectId"};
}  // namespace

void bind_export_commands(Dispatcher& d) {
  d.bind({"export_preview", Runs::Task, {kInstanceId}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(exporter::ExportPreview preview, exporter::export_preview({game_dir(), a[kInstanceId]}));
    return Answer::of(preview.to_json());
  });
  d.bind({"export_mrpack",
          Runs::Task,
          {kInstanceId, kDest, kMeta, kInclude}},
         [](App& app, const Args& a) -> Result<Answer> {
    // write_mrpack borrows the reporter by reference and emits through it, so it must outlive that
    // call.
    ProgressReporter progress(app, "export-progress");
    OSTREL_TRY(exporter::ExportSummary summary,
               exporter::write_mrpack(progress, {game_dir(), a[kInstanceId]}, a[kDest],
                                      exporter::parse_export_meta(a[kMeta]), a[kInclude]));
    return Answer::of(summary.to_json());
  });
  // This handler can wait on a mutex while another install of the same pack file finishes.
  d.bind({"install_modpack_project", Runs::TaskWithBlockingSteps, {kProjectId}},
         [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(mrpack::ImportResult r, exporter::install_modpack_project(app, game_dir(), a[kProjectId]));
    return Answer::of(mrpack::write_import_result(r));
  });
}

}  // namespace ostrel
