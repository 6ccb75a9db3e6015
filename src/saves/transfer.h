// Copying a world folder from anywhere in the game directory into an
// instance's saves, under a name that clashes with nothing there.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/instance_paths.h"
#include "core/result.h"

namespace ostrel {

// The whole tree without the game's session.lock files; links are copied as
// links, never descended into. The first system error met.
std::error_code copy_world_tree(const std::filesystem::path& source, const std::filesystem::path& dest);

// "<name>", else "<name> (2)", "<name> (3)", ... inside `folder`.
std::filesystem::path free_world_path(const std::filesystem::path& folder, const std::string& name);

// Copies a world of the game directory `to` names into that instance's saves.
Result<std::filesystem::path> transfer_world_blocking(const std::filesystem::path& source, const InstanceFolder& to,
                                                      const std::optional<std::string>& instance_name,
                                                      const std::optional<std::string>& version);

}  // namespace ostrel
