/*
 * Gathers the game's saved servers from several folders into one list and turns it into JSON.
 * saved_servers_blocking reads each folder's file, parse_servers_dat turns the bytes into entries
 * through the NBT reader, and the merge drops addresses already seen. A file that cannot be read
 * or parsed adds nothing and does not stop the others.
 */
#include "servers/saved_servers.h"

#include <filesystem>

#include "core/fs_util.h"
#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/text.h"
#include "instances/listing.h"
#include "servers/nbt.h"

namespace fs = std::filesystem;

namespace ostrel::servers {

OrderedJson SavedServer::to_json() const {
  return json_record({
      {"name", name},
      {"address", address},
      {"icon", icon ? OrderedJson(*icon) : OrderedJson(nullptr)},
      {"source", source},
  });
}

std::vector<SavedServer> parse_servers_dat(std::string_view bytes, const std::string& source) {
  std::vector<SavedServer> out;
  // The list, its entries and their strings; anything deeper is passed over.
  auto root = read_nbt(bytes, {3, kNbtMaxTags});
  if (!root || root->tag.type != NbtType::Compound) return out;
  // Against the keep depth of 3, the root is at 0, this list at 1, its entries at 2 and their
  // strings at 3.
  const NbtTag* list = root->tag.find("servers");
  if (!list || list->type != NbtType::List) return out;
  for (const auto& entry : list->items) {
    if (entry.type != NbtType::Compound) continue;
    const std::string* ip = entry.string_at("ip");
    // Trimming is only for the blank test; the address is stored as it was written.
    if (!ip || trim_unicode(*ip).empty()) continue;
    SavedServer s;
    s.address = *ip;
    const std::string* name = entry.string_at("name");
    s.name = name ? *name : *ip;
    if (const std::string* icon = entry.string_at("icon")) s.icon = "data:image/png;base64," + *icon;
    s.source = source;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<SavedServer> saved_servers_blocking(const fs::path& game) {
  std::vector<std::pair<fs::path, std::string>> places;
  // The shared folder goes first because the merge keeps the first entry of an address, so its
  // name, icon and label win over an instance's.
  places.emplace_back(game, instances::kSharedFolderName);
  for (const auto& summary : instances::list_instance_summaries(game))
    places.emplace_back(InstanceFolder{game, summary.id}.path(), summary.name);

  std::vector<SavedServer> out;
  for (const auto& [dir, label] : places) {
    auto bytes = read_file(dir / "servers.dat", kMaxServersDatBytes);
    if (!bytes) {
      std::error_code ec;
      // An absent file is normal and stays silent. symlink_status does not follow links, so a link
      // with a missing target is still logged.
      if (fs::symlink_status(dir / "servers.dat", ec).type() != fs::file_type::not_found)
        diag(path_text(dir / "servers.dat") + " not read: " + bytes.error());
      continue;
    }
    for (auto& s : parse_servers_dat(*bytes, label)) {
      bool seen = false;
      // Compares the address text without ASCII case, so "Host" and "host" merge but "host" and
      // "host:25565" stay apart. Repeats within one file are dropped too.
      for (const auto& have : out)
        if (iequals_ascii(have.address, s.address)) {
          seen = true;
          break;
        }
      if (!seen) out.push_back(std::move(s));
    }
  }
  return out;
}

OrderedJson serialize_saved_servers(const std::vector<SavedServer>& list) {
  OrderedJson arr = OrderedJson::array();
  for (const auto& s : list) arr.push_back(s.to_json());
  return arr;
}

}  // namespace ostrel::servers
