// Changes to instances as a whole: create, rename, their own launch settings,
// duplicate and delete. Every id and name from the interface is checked before
// a path is built from it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/dispatch.h"
#include "core/instance_paths.h"
#include "core/result.h"

namespace ostrel::instances {

// A single file or folder name: not empty, no '/', no '\', no "..".
bool is_plain_name(std::string_view name);

// The answer of a command that answers null or its error text.
Result<Answer> serialize_unit_result(Status s);

// The folder of an instance whose folder name is exactly the id and that lies
// directly inside <game dir>/instances; else "Установка не найдена".
Result<std::filesystem::path> existing_instance_dir(const ostrel::InstanceFolder& where);

Status create_instance(const ostrel::InstanceFolder& where, std::string_view name, std::string_view version);
Status rename_instance(App& app, const ostrel::InstanceFolder& where, std::string_view name);

struct LaunchSettingsRequest {
  std::string id;
  std::string name;
  std::string version;
  bool custom = false;
  uint32_t ram_gb = 0;
  std::string java;
  std::string jvm_args;
};
// The instance r.id of `game`.
Status set_instance_launch(const std::filesystem::path& game, const LaunchSettingsRequest& r);

// Copies the tree, leaving out the run's leftovers (logs, crash reports, JVM
// dumps, world locks). Links whose target lies outside `root` are not followed.
Status copy_instance_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::filesystem::path& root);

// The copy's id ("c" and the time in milliseconds); it lies beside the source.
Result<std::string> duplicate_instance_blocking(const ostrel::InstanceFolder& where, std::string_view name);
// Refuses an instance whose game runs.
Status delete_instance_blocking(App& app, const ostrel::InstanceFolder& where);

}  // namespace ostrel::instances
