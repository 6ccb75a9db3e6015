// The multiplayer servers the game itself saved in servers.dat, in the shared
// game folder and in every listed instance, merged without repeated addresses.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ostrel::servers {

// A list of a few hundred servers with icons is well under this.
inline constexpr uint64_t kMaxServersDatBytes = 4ull << 20;

struct SavedServer {
  std::string name;
  std::string address;
  std::optional<std::string> icon;  // a PNG data URL
  std::string source;               // the folder's label

  OrderedJson to_json() const;
};

// The entries of one servers.dat file's bytes, in list order; nothing for bytes
// that are not a readable server list.
std::vector<SavedServer> parse_servers_dat(std::string_view bytes, const std::string& source);

// Reads every place; never fails.
std::vector<SavedServer> saved_servers_blocking(const std::filesystem::path& game);
OrderedJson serialize_saved_servers(const std::vector<SavedServer>& list);

}  // namespace ostrel::servers
