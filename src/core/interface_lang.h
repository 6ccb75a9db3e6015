// The interface's language as the back end keeps it, beside settings.json: the
// page chooses it, and the program reads it for the words it says before any
// page exists (the line that there is no display to open a window on).
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel {

// "en" or "ru"; anything else is refused, so a stored file holds one of the two.
Status save_interface_lang(const std::optional<std::filesystem::path>& config_dir, std::string_view lang);

// The stored language; Russian, the interface's own, when none was stored or it
// cannot be read.
std::string saved_interface_lang(const std::optional<std::filesystem::path>& config_dir);

}  // namespace ostrel
