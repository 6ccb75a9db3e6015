/*
 * Lists, switches and deletes the packs of one instance without keeping any state: every call
 * reads the pack folder and the settings files afresh. The calls that take an InstanceFolder first
 * go through pack_target, which checks their arguments and returns the paths to work on. Reading
 * the on/off state gives bare pack names, so they can be compared with file names, while the
 * "file/" prefix exists only inside options.txt. Removal switches a pack off before it touches the
 * disk.
 */
#include "mods/packs.h"

#include <algorithm>
#include <cerrno>

#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/options_file.h"
#include "core/text.h"
#include "instances/instance_ops.h"
#include "instances/listing.h"
#include "mods/mod_files.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "skinpack/skin_pack.h"

namespace fs = std::filesystem;

namespace ostrel::mods {

namespace {

constexpr std::string_view kFilePrefix = "file/";

// The pack folder of an instance, after the kind, the id and the name are checked.
struct PackTarget {
  PackKind kind;
  // The instance's own folder, below which the settings files lie; the next field is the pack
  // folder inside it.
  fs::path instance;
  fs::path folder;
};

Status check_pack_name(std::string_view name) {
  if (!instances::is_plain_name(name)) return fail("Некорректное имя пака");
  return {};
}

// The kind first, then the pack name when there is one, then the instance id.
Result<PackTarget> pack_target(const InstanceFolder& where, std::string_view kind,
                               std::optional<std::string_view> name = std::nullopt) {
  OSTREL_TRY(PackKind k, parse_pack_kind(kind));
  if (name) OSTREL_CHECK(check_pack_name(*name));
  // Has to stand before where.path(), so that no path is made for an id that failed the check.
  if (!instances::is_plain_name(where.id)) return fail("Установка не найдена");
  fs::path dir = where.path();
  return PackTarget{k, dir, dir / pack_kind_folder(k)};
}

fs::path iris_properties(const fs::path& instance) { return instance / "config" / "iris.properties"; }

// symlink_status does not follow links, so a link to a folder is not a real folder here. That
// keeps pack_dir_size from walking out of the pack or running in circles through a link to a
// parent folder.
bool is_real_dir(const fs::directory_entry& e) {
  std::error_code ec;
  return fs::is_directory(e.symlink_status(ec)) && !ec;
}

// Every file below the folder; a sub-folder that cannot be read adds nothing.
uint64_t pack_dir_size(const fs::path& dir) {
  uint64_t total = 0;
  for (const auto& e : platform::folder_entries(dir))
    total += is_real_dir(e) ? pack_dir_size(e.path()) : instances::listed_size(e);
  return total;
}

// Goes by file names alone, in any letter case: "Iris-1.7.jar" counts, a switched-off
// "iris-1.7.jar.disabled" does not.
bool has_iris(const fs::path& mods) {
  for (const auto& e : platform::folder_entries(mods)) {
    std::string lower = lower_unicode(utf8_lossy(e.path().filename().string()));
    if (lower.starts_with("iris") && lower.ends_with(".jar")) return true;
  }
  return false;
}

// Shaders have room for one pack, so switching one on replaces the name before it, and switching
// off leaves shaderPack as it is. Resource packs form an ordered list that is read, changed and
// written back whole.
Status write_pack_enabled_state(const PackTarget& t, std::string_view name, bool enabled) {
  if (t.kind == PackKind::Shader) {
    fs::path file = iris_properties(t.instance);
    if (!enabled) return set_properties_value(file, "enableShaders", "false");
    // The name is written before the switch: if this write fails, shaders are not turned on with
    // the earlier pack.
    OSTREL_CHECK(set_properties_value(file, "shaderPack", name));
    return set_properties_value(file, "enableShaders", "true");
  }
  std::vector<std::string> list = read_option_list(t.instance, "resourcePacks");
  std::string entry = std::string(kFilePrefix) + std::string(name);
  // Erased even when switching on, so a pack already in the list moves to the end instead of
  // appearing twice: with "vanilla", "file/a.zip", "file/b.zip", switching on a.zip gives
  // "vanilla", "file/b.zip", "file/a.zip".
  std::erase(list, entry);
  if (enabled) {
    if (std::find(list.begin(), list.end(), "vanilla") == list.end()) list.insert(list.begin(), "vanilla");
    list.push_back(entry);
  }
  return write_option_value(t.instance / "options.txt", "resourcePacks", dump_compact(Json(list)));
}

Status switch_pack(const PackTarget& t, std::string_view name, bool enabled) {
  std::error_code ec;
  // With an error code passed in, exists does not throw; a path that cannot be checked is reported
  // as not found too.
  if (!fs::exists(t.folder / name, ec)) return fail("Пак " + std::string(name) + " не найден");
  return write_pack_enabled_state(t, name, enabled);
}

}  // namespace

Result<PackKind> parse_pack_kind(std::string_view kind) {
  if (kind == "resourcepack") return PackKind::Resource;
  if (kind == "shader") return PackKind::Shader;
  return fail("Неизвестный тип пака");
}

const char* pack_kind_folder(PackKind kind) { return kind == PackKind::Shader ? "shaderpacks" : "resourcepacks"; }

OrderedJson PackList::to_json() const {
  auto entry = [](const PackEntry& e) {
    return json_record({
        {"name", e.name},
        {"size", e.size},
        {"isDir", e.is_dir},
        {"enabled", e.enabled},
    });
  };
  return json_record({
      {"entries", json_list(entries, entry)},
      {"folder", folder},
      {"iris", iris},
  });
}

std::optional<std::string> read_properties_value(const fs::path& file, std::string_view key) {
  // The "=" is part of the prefix, so a longer key that merely starts with the same text does not
  // match.
  auto v = read_prefixed_value(file, std::string(key) + "=");
  if (!v) return std::nullopt;
  return trim_unicode(*v);
}

Status set_properties_value(const fs::path& file, std::string_view key, std::string_view value) {
  std::string k(key);
  return upsert_prefixed_line(file, k + "=", k + "=" + std::string(value));
}

// A shader pack counts as on unless enableShaders is exactly "false", so a file without that line
// still gives the pack's name. In the resource list, entries without the prefix, such as
// "vanilla", are left out, and "file/a.zip" becomes "a.zip".
std::vector<std::string> read_pack_enabled_state(const fs::path& instance, PackKind kind) {
  std::vector<std::string> out;
  if (kind == PackKind::Shader) {
    fs::path file = iris_properties(instance);
    auto pack = read_properties_value(file, "shaderPack");
    auto on = read_properties_value(file, "enableShaders");
    if (pack && !pack->empty() && on != "false") out.push_back(*pack);
    return out;
  }
  for (auto& e : read_option_list(instance, "resourcePacks"))
    if (e.starts_with(kFilePrefix)) out.push_back(e.substr(kFilePrefix.size()));
  return out;
}

Result<PackList> list_packs(const InstanceFolder& where, std::string_view kind) {
  OSTREL_TRY(PackTarget t, pack_target(where, kind));
  auto enabled = read_pack_enabled_state(t.instance, t.kind);
  // The launcher builds its own skin pack for every launch; it is not the user's.
  const std::string skin = skinpack::skin_pack_dir(t.instance).filename().string();
  PackList list;
  list.folder = path_text(t.folder);
  for (const auto& entry : platform::folder_entries(t.folder)) {
    std::string name = entry.path().filename().string();
    // The name goes into the JSON answer, whose text has to be UTF-8.
    if (!is_valid_utf8(name)) continue;
    PackEntry e{name, 0, is_real_dir(entry), false};
    if (e.is_dir) {
      if (t.kind == PackKind::Resource && name == skin) continue;
      e.size = pack_dir_size(entry.path());
    } else {
      // A folder is listed under any name, a file only as a zip, "Pack.ZIP" included. A link to a
      // folder lands here as well and needs the ending.
      if (!lower_unicode(name).ends_with(".zip")) continue;
      e.size = instances::listed_size(entry);
    }
    e.enabled = std::find(enabled.begin(), enabled.end(), name) != enabled.end();
    list.entries.push_back(std::move(e));
  }
  sort_by_lower_name(list.entries, [](const PackEntry& e) -> const std::string& { return e.name; });
  // Looked up for shader packs only; for resource packs the flag stays false.
  if (t.kind == PackKind::Shader) list.iris = has_iris(t.instance / "mods");
  return list;
}

Status set_pack_enabled(const InstanceFolder& where, std::string_view kind, std::string_view name, bool enabled) {
  OSTREL_TRY(PackTarget t, pack_target(where, kind, name));
  return switch_pack(t, name, enabled);
}

Status remove_pack(const InstanceFolder& where, std::string_view kind, std::string_view name) {
  OSTREL_TRY(PackTarget t, pack_target(where, kind, name));
  auto enabled = read_pack_enabled_state(t.instance, t.kind);
  // Done before deleting, so the settings do not go on naming a pack that is gone; if the write
  // fails, the pack stays on disk.
  if (std::find(enabled.begin(), enabled.end(), name) != enabled.end()) OSTREL_CHECK(switch_pack(t, name, false));
  fs::path path = t.folder / name;
  std::error_code ec;
  // The link itself is examined, not its target, so a linked folder goes to fs::remove below,
  // which deletes just the link.
  auto st = fs::symlink_status(path, ec);
  if (fs::is_directory(st)) {
    fs::remove_all(path, ec);
  } else if (!fs::remove(path, ec) && !ec) {
    // fs::remove returns false without an error when nothing was there; this turns that case into
    // a failure with the system's text.
    ec = std::error_code(ENOENT, std::generic_category());
  }
  if (ec) return fail("Не удалось удалить " + std::string(name) + ": " + platform::os_error_text(ec));
  return {};
}

}  // namespace ostrel::mods
