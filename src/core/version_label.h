// The text that names an instance's game and loader ("Fabric 1.21.1",
// "Release 1.20.1") and the numbers inside version texts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel {

using VersionLabel = std::string;

enum class LoaderKind { None, Fabric, Forge, NeoForge };

struct ParsedLabel {
  LoaderKind loader = LoaderKind::None;
  std::optional<std::string> game_version;
  bool operator==(const ParsedLabel&) const = default;
};

// Loader from the start of the lower-cased label ("neoforge" before "forge");
// the game version is the last blank-separated word when it holds an ASCII digit.
// Never fails.
ParsedLabel parse_version_label(std::string_view label);

// Refuses a loader that publishes no build for the label's game version under
// the name the launcher installs: NeoForge starts at 1.20.2 (its 1.20.1 builds
// are another artifact). Every other label passes, unparsed versions too.
Status check_loader_published(const ParsedLabel& label);

// The runs of ASCII digits, in order; runs too large for 64 bits are dropped.
std::vector<uint64_t> version_numbers(std::string_view text);

}  // namespace ostrel
