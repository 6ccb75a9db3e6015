// Resource packs (folder `resourcepacks`, switched in options.txt's
// `resourcePacks` list) and shader packs (folder `shaderpacks`, switched in
// config/iris.properties) of one instance.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel::mods {

enum class PackKind { Resource, Shader };

// "resourcepack" or "shader"; else "Неизвестный тип пака".
Result<PackKind> parse_pack_kind(std::string_view kind);
const char* pack_kind_folder(PackKind kind);

struct PackEntry {
  std::string name;
  uint64_t size = 0;
  bool is_dir = false;
  bool enabled = false;
};

struct PackList {
  std::vector<PackEntry> entries;
  std::string folder;
  bool iris = false;
  OrderedJson to_json() const;
};

// The trimmed rest of the first line "<key>=..." of the file; nothing for a
// missing file or no such line.
std::optional<std::string> read_properties_value(const std::filesystem::path& file, std::string_view key);
Status set_properties_value(const std::filesystem::path& file, std::string_view key, std::string_view value);

// The names of the switched-on packs of that kind.
std::vector<std::string> read_pack_enabled_state(const std::filesystem::path& instance_dir, PackKind kind);

Result<PackList> list_packs(const InstanceFolder& where, std::string_view kind);
Status set_pack_enabled(const InstanceFolder& where, std::string_view kind, std::string_view name, bool enabled);
Status remove_pack(const InstanceFolder& where, std::string_view kind, std::string_view name);

}  // namespace ostrel::mods
