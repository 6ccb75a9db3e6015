// Single lines of the game's options.txt ("key:value") and of other files of one
// key a line such as config/iris.properties ("key=value"). Lines the launcher
// does not know are kept as they are.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel {

// The JSON list of strings on the first "<key>:" line of <folder>/options.txt;
// empty for a missing file, no such line or anything but an array of strings.
std::vector<std::string> read_option_list(const std::filesystem::path& folder, std::string_view key);

// What follows `prefix` on the first line that starts with it; nothing when the
// file cannot be read or no line matches.
std::optional<std::string> read_prefixed_value(const std::filesystem::path& file, std::string_view prefix);

// upsert_prefixed_line with the prefix "<key>:" and the line "<key>:<value>".
Status write_option_value(const std::filesystem::path& file, std::string_view key, std::string_view value);

// Replaces the first line that starts with `prefix` by `line`, or appends it;
// every line ends with "\n" afterwards (CRLF becomes LF). A missing file counts
// as empty and its folder is created (that failure is the system's text alone);
// a write failure is "{path}: {system}". A file that cannot be read, or is not
// UTF-8, is left alone with "{path}: {reason}".
Status upsert_prefixed_line(const std::filesystem::path& file, std::string_view prefix, std::string_view line);

}  // namespace ostrel
