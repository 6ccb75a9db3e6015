// manifest.json of a CurseForge pack, read strictly: a missing required key, a
// known key given twice, a value of the wrong type or text after the document
// refuses the whole manifest. Unknown keys are ignored.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel::curseforge {

struct ManifestLoader {
  std::string id;  // "<loader>-<version>"
  bool primary = false;
};

struct ManifestGame {
  std::string version;
  std::vector<ManifestLoader> mod_loaders;
};

struct ManifestFile {
  uint64_t project_id = 0;
  uint64_t file_id = 0;
  bool required = true;
};

struct Manifest {
  ManifestGame minecraft;
  std::string name;
  std::string version;
  std::vector<ManifestFile> files;
  std::optional<std::string> overrides;
};

// The error is the reader's description.
Result<Manifest> deserialize_manifest(std::string_view text);

struct PackLabel {
  std::string label;                          // VersionLabel
  std::optional<std::string> loader_version;  // none for a pack without loader
};
// The primary loader (else the first); Fabric, Forge and NeoForge only.
Result<PackLabel> manifest_loader(const ManifestGame& game);

// `overrides` (default "overrides") without '/' at either end, then one '/'.
std::string overrides_prefix(const Manifest& m);

}  // namespace ostrel::curseforge
