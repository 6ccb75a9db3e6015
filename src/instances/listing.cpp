/*
 * Walks the instances folder in two ways, both passing over unfinished instances. The summary walk
 * reads an instance.json per folder, drops entries without a usable one, adds counts and an icon
 * from the disk, and sorts by last play for serialization. The lighter walk keeps folders whether
 * or not they have a readable instance.json and puts the shared game folder first. Unusable
 * optional values turn into nothing or zero, so one bad field does not hide an instance.
 */
#include "instances/listing.h"

#include <algorithm>
#include <limits>

#include "core/game_dir.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel::instances {

namespace {

// Only numbers written as integers count; a fraction or an integer beyond the
// signed range is no time.
std::optional<int64_t> signed_at(const Json& root, const char* key) {
  auto it = root.find(key);
  if (it == root.end()) return std::nullopt;
  // Tested first because is_number_integer is also true for unsigned values. 9223372036854775808,
  // one past the signed maximum, gives nothing instead of wrapping to a negative time; a negative
  // integer is taken below as it stands.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

uint64_t unsigned_at(const Json& root, const char* key) {
  auto it = root.find(key);
  // A negative number is not stored as unsigned, so -5 gives 0, as do 12.5 and a missing key.
  if (it == root.end() || !it->is_number_unsigned()) return 0;
  return it->get<uint64_t>();
}

uint64_t count_mods(const fs::path& dir) {
  uint64_t n = 0;
  for (const auto& e : platform::folder_entries(dir)) {
    std::error_code ec;
    // "Sodium.JAR" counts, "sodium.jar.disabled" does not, and neither does a folder named
    // "x.jar".
    if (lower_unicode(utf8_lossy(e.path().filename().string())).ends_with(".jar") && !e.is_directory(ec)) ++n;
  }
  return n;
}

// Counts subfolders without looking inside them, so one that holds no world data counts too.
uint64_t count_worlds(const fs::path& dir) {
  return platform::subfolders(dir).size();
}

std::optional<std::string> find_icon(const fs::path& dir) {
  // The order is the preference: with both icon.png and icon.jpg present, the PNG is shown.
  for (const char* ext : {"png", "webp", "jpg", "jpeg", "gif"}) {
    fs::path p = dir / (std::string("icon.") + ext);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return path_text(p);
  }
  return std::nullopt;
}

// The name is required and the version optional: "Foo" with "1.2" gives "Foo 1.2", with no version
// just "Foo", and a version alone gives nothing.
std::optional<std::string> pack_text(const Json& root) {
  auto it = root.find("pack");
  if (it == root.end() || !it->is_object()) return std::nullopt;
  auto name = it->find("name");
  if (name == it->end() || !name->is_string()) return std::nullopt;
  auto version = it->find("version");
  if (version != it->end() && version->is_string())
    return name->get<std::string>() + " " + version->get<std::string>();
  return name->get<std::string>();
}

}  // namespace

uint64_t listed_size(const fs::directory_entry& e) {
  std::error_code ec;
  // Folders are answered first, since the size reported for a directory depends on the platform.
  if (e.is_directory(ec)) return 0;
  auto n = e.file_size(ec);
  return ec ? 0 : n;
}

std::optional<std::string> non_blank_string(const Json& root, std::string_view key) {
  if (!root.is_object()) return std::nullopt;
  auto it = root.find(key);
  if (it == root.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (trim_unicode(s).empty()) return std::nullopt;
  return s;
}

OrderedJson InstanceSummary::to_json() const {
  return json_record({
      {"id", id},
      {"name", name},
      {"version", version},
      {"created", or_null(created)},
      {"lastPlayed", or_null(last_played)},
      {"playTime", play_time},
      {"lastBackup", or_null(last_backup)},
      {"lastExitCode", or_null(last_exit_code)},
      {"mods", mods},
      {"worlds", worlds},
      {"icon", or_null(icon)},
      {"pack", or_null(pack)},
      {"loaderVersion", or_null(loader_version)},
      // Json walks its keys in byte order, so the copy keeps that order.
      {"launch", OrderedJson(launch)},
  });
}

std::optional<InstanceSummary> read_instance_summary(const fs::path& entry) {
  auto root = read_json_file(entry / "instance.json");
  if (!root) return std::nullopt;
  std::string folder = entry.filename().string();
  if (!is_valid_utf8(folder)) return std::nullopt;
  auto version = non_blank_string(*root, "version");
  // Also stops a root that is no object, as non_blank_string gives nothing for it; the lookups
  // below can rely on having an object.
  if (!version) return std::nullopt;

  InstanceSummary s;
  // The id is the folder name, not the file's "id" key, because the operations find an instance by
  // its folder.
  s.id = folder;
  s.name = non_blank_string(*root, "name").value_or(folder);
  s.version = std::move(*version);
  s.created = signed_at(*root, "created");
  s.last_played = signed_at(*root, "lastPlayed");
  s.play_time = unsigned_at(*root, "playTime");
  s.last_backup = signed_at(*root, "lastBackup");
  s.last_exit_code = signed_at(*root, "lastExitCode");
  s.mods = count_mods(entry / "mods");
  s.worlds = count_worlds(entry / "saves");
  s.icon = find_icon(entry);
  s.pack = pack_text(*root);
  s.loader_version = non_blank_string(*root, "loaderVersion");
  // Passed on as stored, whatever its type; a missing key leaves the null default.
  if (auto it = root->find("launch"); it != root->end()) s.launch = *it;
  return s;
}

std::vector<InstanceSummary> list_instance_summaries(const fs::path& game) {
  std::vector<InstanceSummary> out;
  for (const auto& e : platform::folder_entries(game / "instances")) {
    if (is_unfinished_instance(e.path())) continue;
    if (auto s = read_instance_summary(e.path())) out.push_back(std::move(*s));
  }
  // A missing time counts as 0. Played at 200, played at 100, and never played but created at 300
  // come out in that order; full ties keep the folder listing's order.
  std::stable_sort(out.begin(), out.end(), [](const InstanceSummary& a, const InstanceSummary& b) {
    int64_t pa = a.last_played.value_or(0), pb = b.last_played.value_or(0);
    if (pa != pb) return pa > pb;
    return a.created.value_or(0) > b.created.value_or(0);
  });
  return out;
}

OrderedJson serialize_instance_summaries(const std::vector<InstanceSummary>& list) {
  OrderedJson arr = OrderedJson::array();
  for (const auto& s : list) arr.push_back(s.to_json());
  return arr;
}

// Returns this namespace's InstanceFolder, with a path and a display name, not the
// ostrel::InstanceFolder of game_dir and id that the operations take.
std::vector<InstanceFolder> enumerate_instances(const fs::path& game) {
  std::vector<InstanceFolder> out{{game, "", kSharedFolderName}};
  std::vector<fs::path> dirs = platform::subfolders(game / "instances");
  std::erase_if(dirs, [](const fs::path& d) { return is_unfinished_instance(d); });
  std::sort(dirs.begin(), dirs.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  for (auto& d : dirs) {
    std::string folder = d.filename().string();
    // A name that is not UTF-8 cannot go into JSON as it is, so the id is left empty. The folder
    // stays listed, and its instance.json can still supply a display name.
    std::string id = is_valid_utf8(folder) ? folder : std::string();
    std::string name = id;
    if (auto root = read_json_file(d / "instance.json"); root && root->is_object()) {
      auto n = root->find("name");
      if (n != root->end() && n->is_string() && !n->get_ref<const std::string&>().empty()) name = n->get<std::string>();
    }
    // The path is moved out here, so instance.json has to be read before this line.
    out.push_back({std::move(d), std::move(id), std::move(name)});
  }
  return out;
}

}  // namespace ostrel::instances
