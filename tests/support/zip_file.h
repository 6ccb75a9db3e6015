// Writes a ZIP archive (a jar, a pack, a .mrpack) for fixtures.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {

// Entries whose name ends with "/" become folders.
void write_zip(const std::filesystem::path& p, const std::vector<std::pair<std::string, std::string>>& entries);

// One entry of `data` under every name, packed once: a large archive made fast.
void write_zip_of_copies(const std::filesystem::path& p, const std::vector<std::string>& names, const std::string& data);

}  // namespace ostrel::test
