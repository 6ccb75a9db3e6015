/*
 * Builds the world list by going through the instances, finding the folders in each saves folder
 * that hold a level.dat, and filling one entry per world. The entry starts from the folder name
 * and defaults, and level.dat then overrides what it can supply, so a damaged world still appears.
 * Entries of all instances are merged before the sort, which gives one order across them. The
 * functions keep no shared state and read the disk anew on each call.
 */
#include "saves/worlds.h"

#include <algorithm>

#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/text.h"
#include "instances/listing.h"
#include "platform/files.h"
#include "saves/level_dat.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using servers::NbtTag;
using servers::NbtType;

// Byte, short, int and long tags only.
std::optional<int64_t> integer_of(const NbtTag* t) {
  // Accepting null lets callers pass the result of find directly; a missing tag and one of the
  // wrong type both leave the entry's default in place.
  if (!t) return std::nullopt;
  switch (t->type) {
    case NbtType::Byte:
    case NbtType::Short:
    case NbtType::Int:
    case NbtType::Long: return t->integer;
    default: return std::nullopt;
  }
}

// Follows links, and an error counts as no, so a missing or unreachable file needs no handling by
// the caller.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

OrderedJson WorldEntry::to_json() const {
  return json_record({
      {"folder", folder},
      {"name", name},
      {"path", path},
      {"instanceId", instance_id},
      {"instanceName", instance_name},
      {"gameType", game_type},
      {"hardcore", hardcore},
      {"difficulty", or_null(difficulty)},
      {"version", or_null(version)},
      {"lastPlayed", or_null(last_played)},
      {"size", size},
      {"icon", or_null(icon)},
  });
}

OrderedJson serialize_worlds(const std::vector<WorldEntry>& worlds) {
  OrderedJson arr = OrderedJson::array();
  for (const auto& w : worlds) arr.push_back(w.to_json());
  return arr;
}

std::vector<fs::path> list_world_folders(const fs::path& saves) {
  std::vector<fs::path> worlds;
  for (const auto& e : platform::folder_entries(saves)) {
    // A restore's unpacked world and a world it set aside are the launcher's own.
    if (e.path().filename().native().starts_with(".ostrel-")) continue;
    // The path is resolved through links, so a linked world folder is listed too.
    if (is_regular(e.path() / "level.dat")) worlds.push_back(e.path());
  }
  return worlds;
}

WorldEntry read_world_info(const fs::path& world, const std::string& instance_id, const std::string& instance_name) {
  WorldEntry w;
  w.folder = path_text(world.filename());
  w.name = w.folder;
  w.path = path_text(world);
  w.instance_id = instance_id;
  w.instance_name = instance_name;
  // Depth 3 is just enough for Data, Version and Name; reading a deeper tag below needs a larger
  // kLevelDatKeepDepth.
  auto doc = read_gzip_nbt(world / "level.dat", {kLevelDatKeepDepth, servers::kNbtMaxTags});
  // One unreadable world keeps its folder name; the rest of the list is unaffected.
  if (!doc) diag("level.dat of " + path_text(world) + " not read: " + doc.error());
  if (doc.ok() && doc->tag.type == NbtType::Compound) {
    if (const NbtTag* data = doc->tag.find("Data"); data && data->type == NbtType::Compound) {
      // An empty LevelName is passed over, so the entry keeps the folder name set above.
      if (const auto* s = data->string_at("LevelName"); s && !s->empty()) w.name = *s;
      if (auto v = integer_of(data->find("GameType"))) w.game_type = static_cast<int32_t>(*v);
      if (auto v = integer_of(data->find("hardcore"))) w.hardcore = *v != 0;
      if (auto v = integer_of(data->find("Difficulty"))) w.difficulty = static_cast<int32_t>(*v);
      if (const NbtTag* v = data->find("Version"); v && v->type == NbtType::Compound)
        if (const auto* n = v->string_at("Name")) w.version = *n;
      if (auto v = integer_of(data->find("LastPlayed"))) w.last_played = *v;
    }
  }
  // Size and icon come from the folder itself and are filled in even when level.dat could not be
  // read.
  w.size = world_folder_size(world);
  if (is_regular(world / "icon.png")) w.icon = path_text(world / "icon.png");
  return w;
}

std::vector<WorldEntry> read_instance_worlds(const fs::path& folder, const std::string& instance_id,
                                             const std::string& instance_name) {
  std::vector<WorldEntry> out;
  for (const auto& w : list_world_folders(folder / "saves")) out.push_back(read_world_info(w, instance_id, instance_name));
  return out;
}

uint64_t world_folder_size(const fs::path& world) {
  uint64_t total = 0;
  std::vector<fs::path> stack{world};
  while (!stack.empty()) {
    // Moved out before the pop, which destroys the stack's own element.
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    for (const auto& e : platform::folder_entries(dir)) {
      std::error_code sec;
      // The link test has to come first because is_directory follows links; without it a link to a
      // parent folder could send the walk round in circles.
      if (!e.is_symlink(sec) && e.is_directory(sec)) stack.push_back(e.path());
      else total += instances::listed_size(e);
    }
  }
  return total;
}

void sort_world_order(std::vector<WorldEntry>& worlds) {
  std::stable_sort(worlds.begin(), worlds.end(), [](const WorldEntry& a, const WorldEntry& b) {
    // With a time missing, a goes first only if it alone has one. Two unknown times compare as
    // equal, and the stable sort keeps their order: none, 5, 9 becomes 9, 5, none.
    if (!a.last_played || !b.last_played) return a.last_played.has_value() && !b.last_played.has_value();
    return *a.last_played > *b.last_played;
  });
}

std::vector<WorldEntry> list_worlds_blocking(const fs::path& game) {
  std::vector<WorldEntry> all;
  for (const auto& f : instances::enumerate_instances(game)) {
    auto worlds = read_instance_worlds(f.path, f.id, f.name);
    all.insert(all.end(), std::make_move_iterator(worlds.begin()), std::make_move_iterator(worlds.end()));
  }
  sort_world_order(all);
  return all;
}


bool is_world_in_game_dir(const fs::path& game, const fs::path& path) {
  // The same level.dat test as the listing uses, with the location checked first;
  // transfer_world_blocking relies on it to refuse a source that is not a world.
  return lies_within(path, game) && is_regular(path / "level.dat");
}

}  // namespace ostrel
