// Opening web addresses and folders of the game directory with the desktop's
// default programs. Only the few sites the launcher itself links to open.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel {

// The hosts a link may point at, in checking order: the game's site (www. and
// bare), its feedback and help sites, Modrinth, CurseForge (www. and bare) and
// its console. Each follows its service setting.
std::vector<std::string> allowed_link_hosts();

// "https://" and then exactly one allowed host up to the first '/', '?' or '#'.
// No case folding, ports or user information: anything else is refused.
bool is_allowed_link(std::string_view url);

// The url as sent, when allowed: "Эту ссылку лаунчер не открывает" otherwise.
Status open_link(const std::string& url);

// Expands %MINECRAFT% (to `game`) and folder variables, creates a missing
// folder that lies inside `game`, and opens what is there: a folder, or a
// picture, text or log file; any other file is shown in its folder.
Status open_folder(const std::filesystem::path& game, std::string_view path);

}  // namespace ostrel
