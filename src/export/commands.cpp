#include "export/commands.h"

#include "core/progress.h"
#include "export/mrpack_export.h"
#include "export/preview.h"
#include "export/project_install.h"

namespace ostrel {

namespace {
const RecordSpec kExportMeta{"ExportMeta",
                             {{"name", Kind::Text},
                              {"version", Kind::Text},
                              {"summary", Kind::Text, false, ""},
                              {"author", Kind::Text, false, ""}},
                             2};
}  // namespace

void bind_export_commands(Dispatcher& d) {
  d.bind({"export_preview", Runs::Task, {{"instanceId", Kind::Path}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(exporter::ExportPreview preview, exporter::export_preview(a.text("instanceId")));
    return Answer::of(preview.to_json());
  });
  d.bind({"export_mrpack",
          Runs::Task,
          {{"instanceId", Kind::Path},
           {"dest", Kind::Path},
           {"meta", Kind::Record, &kExportMeta},
           {"include", Kind::PathList}}},
         [](App& app, const Args& a) -> Result<Answer> {
    ProgressReporter progress(app, "export-progress");
    OSTREL_TRY(exporter::ExportSummary summary,
               exporter::write_mrpack(progress, a.text("instanceId"), a.text("dest"),
                                      exporter::parse_export_meta(a.record("meta")), a.text_list("include")));
    return Answer::of(summary.to_json());
  });
  d.bind({"install_modpack_project", Runs::TaskWithBlockingSteps, {{"projectId", Kind::Text}}},
         [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_TRY(mrpack::ImportResult r, exporter::install_modpack_project(app, a.text("projectId")));
    return Answer::of(mrpack::write_import_result(r));
  });
}

}  // namespace ostrel
