// The `.mrpack` export of an instance: the chosen files that Modrinth knows by
// their SHA-1 become download entries of modrinth.index.json, everything else
// chosen is copied under overrides/. Progress goes to `export-progress`.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/instance_paths.h"
#include "core/progress.h"
#include "core/result.h"
#include "export/archive.h"

namespace ostrel::exporter {

struct ExportMeta {
  std::string name;
  std::string version;
  std::string summary;
  std::string author;
};

// From the record as the dispatcher decoded it.
ExportMeta parse_export_meta(const Json& record);

// The side text when it is "required", "optional" or "unsupported", else the default.
std::string env_side_value(std::string_view side, std::string_view fallback);

// "{summary} — by {author}", "by {author}" or the summary alone.
std::string compose_summary(std::string_view summary, std::string_view author);

Result<ExportSummary> write_mrpack(ProgressReporter& progress, const InstanceFolder& where, std::string_view dest,
                                   const ExportMeta& meta, const std::vector<std::string>& include);

}  // namespace ostrel::exporter
