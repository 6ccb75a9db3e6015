// The walks over the instances folder: the summaries the interface lists its
// instances from, and the lighter walk of every game working folder (the shared
// game folder first) that the screenshot and world listings visit.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ostrel::instances {

struct InstanceSummary {
  std::string id;
  std::string name;
  std::string version;
  std::optional<int64_t> created;
  std::optional<int64_t> last_played;
  uint64_t play_time = 0;
  std::optional<int64_t> last_backup;
  std::optional<int64_t> last_exit_code;
  uint64_t mods = 0;
  uint64_t worlds = 0;
  std::optional<std::string> icon;
  std::optional<std::string> pack;
  std::optional<std::string> loader_version;
  Json launch = nullptr;

  // Every key present, in the interface's order.
  OrderedJson to_json() const;
};

// The untrimmed string under `key` when the value is an object and that string
// is not blank after trimming.
std::optional<std::string> non_blank_string(const Json& root, std::string_view key);

// Nothing when the entry is not a usable instance (no readable instance.json,
// a name that is not UTF-8, no version).
std::optional<InstanceSummary> read_instance_summary(const std::filesystem::path& entry);

// The instances of <game>/instances, most recently played first, then newest
// created; never fails.
std::vector<InstanceSummary> list_instance_summaries(const std::filesystem::path& game);
OrderedJson serialize_instance_summaries(const std::vector<InstanceSummary>& list);

// The size the folder listing gives for an entry (0 for a folder or when unknown).
uint64_t listed_size(const std::filesystem::directory_entry& e);

inline constexpr const char* kSharedFolderName = "Общая папка .minecraft";

struct InstanceFolder {
  std::filesystem::path path;
  std::string id;    // empty for the shared folder and for names that are not UTF-8
  std::string name;  // display name
};

// The game directory itself first, then every folder under its `instances` in
// byte order of the names, with or without an instance.json. Never fails.
std::vector<InstanceFolder> enumerate_instances(const std::filesystem::path& game);

}  // namespace ostrel::instances
