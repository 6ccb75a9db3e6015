/*
 * Surveys an instance folder and describes what could be exported from it. The top level is listed
 * and filtered, content folders and worlds are opened one level deep, and each entry gets a group,
 * a size and an initial selection. Only then are the single content files hashed and looked up,
 * with the matches marked by their index in the finished list. The size helpers and the reading of
 * a loader version from a folder name also serve the export.
 */
#include "export/preview.h"

#include <algorithm>
#include <set>

#include "core/digest.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/running_games.h"
#include "core/text.h"
#include "core/version_label.h"
#include "game/version_profile.h"
#include "mods/mod_files.h"
#include "modrinth/api.h"
#include "modrinth/versions.h"
#include "platform/files.h"
#include "platform/files_walk.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {

namespace {

// The sets here are searched with lower-cased names, so a new entry must be written in lower case
// or it will never match.
const std::set<std::string> kSkipped = {"logs",           "crash-reports", "screenshots",       "ostrel-launch.log",
                                        "ostrel-launch.log.1",
                                        "instance.json",  "usercache.json", "usernamecache.json", ".fabric",
                                        ".mixin.out",     "debug",         "command_history.txt", std::string(kGameRecordName)};
// Also compared with ExportEntry::group in export_preview, which works because content entries use
// the lower-cased folder name as their group.
const std::set<std::string> kContent = {"mods", "resourcepacks", "shaderpacks"};
const std::set<std::string> kConfig = {"config", "defaultconfigs"};
// The game's own settings, which a vanilla install has too: no mod's.
const std::set<std::string> kOptions = {"options.txt", "optionsof.txt", "optionsshaders.txt"};
// Still listed, but not selected at first, unlike the names in kSkipped, which do not appear at
// all.
const std::set<std::string> kUnselected = {"servers.dat", "servers.dat_old", "downloads"};

// Gives nothing for a name that is not valid UTF-8, and callers drop such entries. The type is
// read without following links, so a link to a folder is reported as not a folder, as is an entry
// whose type cannot be read.
std::optional<DirEntry> dir_entry_name_kind(const fs::directory_entry& e) {
  std::string name = e.path().filename().string();
  if (!is_valid_utf8(name)) return std::nullopt;
  std::error_code ec;
  bool dir = e.symlink_status(ec).type() == fs::file_type::directory;
  return DirEntry{std::move(name), !ec && dir};
}

}  // namespace

std::vector<DirEntry> sorted_folder_listing(const fs::path& dir) {
  std::vector<DirEntry> out;
  for (const auto& entry : platform::folder_entries(dir))
    if (auto e = dir_entry_name_kind(entry)) out.push_back(std::move(*e));
  mods::sort_by_lower_name(out, [](const DirEntry& e) -> const std::string& { return e.name; });
  return out;
}

uint64_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  // On an error file_size returns the largest value of its type, which would ruin any total it was
  // added to, so the error code decides.
  return ec ? 0 : static_cast<uint64_t>(n);
}

uint64_t folder_size(const fs::path& dir) {
  uint64_t total = 0;
  platform::FolderWalk walk;
  walk.run(dir, [&](const platform::FolderWalk::Entry& e) {
    // Names the listing leaves out are not counted either.
    if (!is_valid_utf8(e.name)) return false;
    // The target of a link is measured separately, in addition to the entry's own size; a target
    // that cannot be read adds 0.
    if (e.kind == platform::EntryKind::Link) total += file_size_or_zero(walk.path_of(e));
    total += e.size;
    return true;
  });
  return total;
}

// Finds the installed folder for the label and cuts the loader version out of its name. It gives
// nothing when no folder is found, the label has no game version or loader, or the name has
// another form. Callers differ on that: the preview shows no version, while write_mrpack fails.
std::optional<std::string> loader_version_from_version_id(const fs::path& game_dir, std::string_view label) {
  auto id = game::find_version_dir(game_dir, label);
  if (!id) return std::nullopt;
  ParsedLabel p = parse_version_label(label);
  if (!p.game_version) return std::nullopt;
  const std::string& gv = *p.game_version;
  // The folder was found without regard to case; its name is read the same way.
  const std::string lower = lower_ascii(*id);
  // Matching uses the lower-cased name and cutting uses the original, so the result keeps its
  // case. The offsets agree because ASCII lower-casing does not change the length.
  switch (p.loader) {
    case LoaderKind::None: return std::nullopt;
    case LoaderKind::Forge: {
      std::string prefix = lower_ascii(gv) + "-forge-";
      if (!lower.starts_with(prefix)) return std::nullopt;
      // With game version 1.20.1 the prefix "1.20.1-forge-" has 13 characters, so
      // "1.20.1-forge-47.2.0" gives "47.2.0".
      return id->substr(prefix.size());
    }
    case LoaderKind::NeoForge:
      if (!lower.starts_with("neoforge-")) return std::nullopt;
      // The 9 is the length of "neoforge-", and must change with it. This form does not carry the
      // game version, so none is compared here.
      return id->substr(9);
    case LoaderKind::Fabric: {
      const std::string prefix = "fabric-loader-", suffix = "-" + lower_ascii(gv);
      // The length test keeps prefix and suffix from sharing a character. "fabric-loader-1.20.1"
      // has 20 characters and matches both for game version 1.20.1, but 14 + 7 = 21, so the
      // unsigned subtraction below would wrap. A full name such as "fabric-loader-0.15.11-1.20.1"
      // has 28, which leaves 7 for "0.15.11".
      if (lower.size() < prefix.size() + suffix.size() || !lower.starts_with(prefix) || !lower.ends_with(suffix))
        return std::nullopt;
      return id->substr(prefix.size(), id->size() - prefix.size() - suffix.size());
    }
  }
  return std::nullopt;
}

OrderedJson ExportPreview::to_json() const {
  auto entry = [](const ExportEntry& e) {
    return json_record({
        {"path", e.path},
        {"group", e.group},
        {"size", e.size},
        {"isDir", e.is_dir},
        {"selected", e.selected},
        {"modrinth", e.modrinth},
    });
  };
  return json_record({
      {"name", name},
      {"version", version},
      {"loaderVersion", or_null(loader_version)},
      {"entries", json_list(entries, entry)},
  });
}

// Fails only when the instance folder itself cannot be listed. A content or saves folder that
// cannot be listed simply adds no entries.
Result<std::vector<ExportEntry>> group_instance_files(const fs::path& instance) {
  std::vector<DirEntry> top;
  std::error_code ec;
  const auto listing = platform::folder_entries(instance, ec);
  if (ec) return fail(platform::os_error_text(ec));
  for (const auto& entry : listing)
    if (auto e = dir_entry_name_kind(entry)) top.push_back(std::move(*e));
  // Plain byte order, so "Zeta" comes before "alpha" at the top level, while the listings inside
  // folders ignore case.
  std::sort(top.begin(), top.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.name != b.name ? a.name < b.name : a.is_dir < b.is_dir;
  });

  std::vector<ExportEntry> out;
  for (const auto& e : top) {
    const std::string low = lower_unicode(e.name);
    // Names starting with hs_err_pid are crash logs of the Java virtual machine; they carry a
    // process number, so a prefix is tested instead of a full name.
    if (kSkipped.count(low) || low.starts_with("hs_err_pid") || low.starts_with("icon.")) continue;
    const fs::path full = instance / e.name;
    // Both conditions matter: a plain file called "mods" is not opened as a folder and falls
    // through to the last branch.
    if (e.is_dir && kContent.count(low)) {
      for (const auto& c : sorted_folder_listing(full)) {
        // The launcher's own offline-skin pack is rebuilt at every launch.
        if (low == "resourcepacks" && c.name == "ostrel-skin") continue;
        // The path keeps the name on disk while the group is lower-cased. "Mods/A.jar.disabled" is
        // listed under that path in group "mods", and starts unselected because of its ending.
        out.push_back({e.name + "/" + c.name, low, c.is_dir ? folder_size(full / c.name) : file_size_or_zero(full / c.name),
                       c.is_dir, !lower_unicode(c.name).ends_with(".disabled"), false});
      }
    } else if (e.is_dir && low == "saves") {
      // Each world is one entry for its whole folder and starts unselected. Loose files directly
      // in the saves folder are not listed.
      for (const auto& w : sorted_folder_listing(full))
        if (w.is_dir) out.push_back({"saves/" + w.name, "saves", folder_size(full / w.name), true, false, false});
    } else {
      bool selected = !(low.starts_with('.') || kUnselected.count(low));
      const char* group = kConfig.count(low) ? "config" : kOptions.count(low) ? "options" : "other";
      out.push_back({e.name, group,
                     e.is_dir ? folder_size(full) : file_size_or_zero(full), e.is_dir, selected, false});
    }
  }
  return out;
}

// Needs a readable instance.json and a folder that can be listed; most other gaps are tolerated. A
// missing name falls back to the instance id, and a missing loader version stays empty.
Result<ExportPreview> export_preview(const InstanceFolder& where) {
  const fs::path instance = where.path();
  OSTREL_TRY(Json inst, read_json_file(instance / "instance.json"));
  ExportPreview out;
  out.name = modrinth::has_text(inst, "name") ? modrinth::text_at(inst, "name") : where.id;
  out.version = modrinth::text_at(inst, "version");
  if (modrinth::has_text(inst, "loaderVersion"))
    out.loader_version = modrinth::text_at(inst, "loaderVersion");
  else
    out.loader_version = loader_version_from_version_id(where.game_dir, out.version);

  OSTREL_TRY(out.entries, group_instance_files(instance));

  // The index ties a hash back to its entry, so the list must not be reordered or resized until
  // the marks are set. Two identical files share a hash and are both marked.
  std::vector<std::pair<size_t, std::string>> candidates;  // (entry index, SHA-1)
  for (size_t i = 0; i < out.entries.size(); ++i) {
    const auto& e = out.entries[i];
    // Folders have no single hash, and files outside the content folders are not hashed, in line
    // with what write_mrpack looks up.
    if (e.is_dir || !kContent.count(e.group)) continue;
    if (auto h = sha1_file_hex(instance / e.path)) candidates.emplace_back(i, *h);
  }
  if (!candidates.empty()) {
    // Failing to create the client fails the preview, unlike a failed lookup. With nothing to look
    // up, no client is needed and this step is skipped.
    OSTREL_TRY(HttpClient client, http_client());
    std::vector<std::string> hashes;
    for (const auto& c : candidates) hashes.push_back(c.second);
    // An unanswered lookup only leaves the marks off.
    if (auto known = modrinth::modrinth_lookup_by_sha1(client, hashes))
      for (const auto& [i, h] : candidates)
        if (known->count(h)) out.entries[i].modrinth = true;
  }
  return out;
}

}  // namespace ostrel::exporter
