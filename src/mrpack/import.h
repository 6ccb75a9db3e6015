// The Modrinth pack import: a `.mrpack` archive becomes a new instance. The
// archive is checked, its index read, every client file downloaded against its
// digests (eight at a time, only from the allowed hosts), the override folders
// copied, the pack's icon looked up and instance.json written last. A failure
// before instance.json removes the instance folder that the import created.
// Progress goes to `import-progress`.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/locks.h"

namespace ostrel::mrpack {

struct ImportResult {
  std::string instance_id;
  std::string name;
  std::string version;
  std::optional<std::string> loader_version;
  uint64_t files = 0;
  uint64_t server_only = 0;
  uint64_t overrides = 0;
  std::optional<std::string> icon;
};

// Keys instanceId, name, version, loaderVersion, files, serverOnly, overrides, icon.
OrderedJson write_import_result(const ImportResult& r);

// The `pack` object of instance.json: name, version, summary (null when absent).
// The summary is clipped to kMaxPackSummaryBytes (then "…").
inline constexpr size_t kMaxPackSummaryBytes = 4096;
Json pack_origin(const std::string& name, const std::string& version, const std::optional<std::string>& summary);

// The fresh folder of an import while it is filled: marked (listings skip
// it), the marker locked, so the next import removes it only once the process
// that made it is gone (core/instance_paths.h). finish() once instance.json is written.
class ImportClaim {
 public:
  explicit ImportClaim(const std::filesystem::path& dir);
  void finish();

 private:
  std::filesystem::path dir_;
  platform::FileLock lock_;
};

// The new instance goes under <game>/instances, the game directory as the
// command read it: a change of folder during the import does not split it.
Result<ImportResult> import_mrpack(App& app, const std::filesystem::path& game, std::string_view path);

}  // namespace ostrel::mrpack
