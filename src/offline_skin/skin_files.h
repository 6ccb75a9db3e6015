// The default arm model of an offline player, and the reading of a skin image
// the user dropped onto the window.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel {

inline constexpr uint64_t kMaxSkinFileBytes = 1'048'576;

// "slim" or "wide": what the game gives a player of this offline name in this
// version (a VersionLabel or a bare game version).
std::string offline_skin_model(std::string_view name, std::string_view version);

// The file's bytes: a .png (any case) of at most 1 MiB.
Result<std::string> read_skin_png(const std::filesystem::path& path);

}  // namespace ostrel
