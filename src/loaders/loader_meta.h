// What the loader publishers answer and where: Fabric's loader lists and
// profiles, Forge's promotions and installers, NeoForge's version list and
// installers, the version ids each loader installs as, and which version fits.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/version_label.h"

namespace ostrel::loaders {

// "Fabric", "Forge", "NeoForge".
std::string loader_display_name(LoaderKind kind);

// A loader or game version that goes into paths and addresses: 1 to 64 of
// A-Z a-z 0-9 . _ + -, without "..". The error names what is wrong.
bool valid_version_text(std::string_view text);
Status check_loader_version(std::string_view text);
Status check_game_version(std::string_view text);

// "fabric-loader-{loader}-{game}", "{game}-forge-{forge}", "neoforge-{version}".
std::string installed_version_id(LoaderKind kind, std::string_view game_version, std::string_view loader_version);

// The first entry whose "/loader/stable" is true, else the first; its
// "/loader/version" when that is a text.
std::optional<std::string> pick_fabric_loader(const Json& loader_list);

std::vector<std::string> json_string_elements(const Json& list);
// The text at "/promos/{game}-{kind}".
std::optional<std::string> forge_promotion(const Json& promotions, std::string_view game_version,
                                           std::string_view kind);
// "recommended", else "latest".
std::optional<std::string> pick_forge_version(const Json& promotions, std::string_view game_version);
// The greatest release (no "-") starting with the game version's NeoForge
// prefix, by version numbers; a pre-release only when no release fits.
std::optional<std::string> pick_neoforge_version(const std::vector<std::string>& versions,
                                                 std::string_view game_version);

// Addresses at the services' bases in use; the texts are percent-encoded.
std::string fabric_loader_list_url(std::string_view game_version);
std::string fabric_profile_url(std::string_view game_version, std::string_view loader_version);
std::string forge_promotions_url();
std::string forge_installer_url(std::string_view game_version, std::string_view forge_version);
std::string neoforge_versions_url();
std::string neoforge_installer_url(std::string_view version);
// The installer's file name in `ostrel-installers`.
std::string installer_file_name(LoaderKind kind, std::string_view game_version, std::string_view version);

}  // namespace ostrel::loaders
