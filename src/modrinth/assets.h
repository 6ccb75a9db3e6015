// Resource and shader packs from Modrinth: the version made for the instance's
// game version (for shaders an Iris release first) is downloaded into the
// instance's `resourcepacks` or `shaderpacks` folder. The pack is not enabled.
#pragma once
#include <string>
#include <string_view>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel::modrinth {

struct InstalledAsset {
  std::string file;
  std::string version;
  // Keys file, version.
  OrderedJson to_json() const;
};

// The version to install from the answer of modrinth_project_versions.
const Json* pick_asset_version(const Json& versions, bool shader);

// kind "resourcepack" or "shader"; "Неизвестный тип проекта" for another kind,
// "нет версии под Minecraft {}" when no version fits, "у версии нет файла".
Result<InstalledAsset> install_asset(const InstanceFolder& where, std::string_view version_label,
                                     std::string_view project_id, std::string_view kind);

}  // namespace ostrel::modrinth
