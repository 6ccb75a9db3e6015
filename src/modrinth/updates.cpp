/*
 * Finds newer versions for the mod files of an instance and swaps a single file on request.
 * check_mod_updates takes loader and game version from the label in instance.json, hashes the
 * listed files, posts the same hashes to two endpoints and compares the answers hash by hash.
 * update_mod needs only a file name and a version id, such as a ModUpdate carries, and fetches
 * that version afresh. Nothing is remembered between the two calls.
 */
#include "modrinth/updates.h"

#include <filesystem>
#include <map>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/text.h"
#include "core/verified_download.h"
#include "core/version_label.h"
#include "mods/mod_files.h"
#include "modrinth/api.h"
#include "modrinth/install_mods.h"
#include "modrinth/versions.h"

namespace fs = std::filesystem;

namespace ostrel::modrinth {

OrderedJson ModUpdates::to_json() const {
  auto update = [](const ModUpdate& u) {
    return json_record({
        {"file", u.file},
        {"projectId", u.project_id},
        {"title", u.title},
        {"current", u.current},
        {"latest", u.latest},
        {"versionId", u.version_id},
    });
  };
  return json_record({
      {"updates", json_list(updates, update)},
      {"known", known},
      {"unknown", unknown},
  });
}

Result<ModUpdates> check_mod_updates(const InstanceFolder& where) {
  OSTREL_TRY(Json inst, read_json_file(where.path() / "instance.json"));
  std::string label = inst.is_object() ? text_at(inst, "version") : std::string();
  // The game version is tested apart from mod_target so that its absence gets its own message; a
  // failure of mod_target after this is reported as an instance without a loader.
  if (!parse_version_label(label).game_version) return fail("Не удалось определить версию игры установки");
  auto target = mod_target(label);
  if (!target) return fail("В ванильной установке нет модов для обновления");

  ModUpdates out;
  auto mods = mods::list_mod_files(where);
  // An empty mods folder is answered before a client is built, so it costs no request.
  if (mods.empty()) return out;
  const fs::path dir = mods::mods_dir(where);
  // A list of pairs rather than a map by hash: two files with equal bytes share a hash, and both
  // must get their own update entry.
  std::vector<std::pair<std::string, std::string>> hashed;  // (hash, file name)
  std::vector<std::string> hashes;
  for (const auto& m : mods) {
    auto bytes = read_file(dir / m.file);
    // One unreadable file ends the whole check, and the prefix names it. Switched-off mods are
    // listed too, so they are hashed like the others.
    if (!bytes) return bytes.prefixed(m.file + ": ");
    hashed.emplace_back(sha1_hex(*bytes), m.file);
    hashes.push_back(hashed.back().first);
  }

  OSTREL_TRY(HttpClient client, http_client());
  OSTREL_TRY(Json current, post_for_object(client, "/version_files", Json{{"hashes", hashes}, {"algorithm", "sha1"}}));
  OSTREL_TRY(Json newer, post_for_object(client, "/version_files/update",
                                     Json{{"hashes", hashes},
                                          {"algorithm", "sha1"},
                                          {"loaders", Json::array({target->loader})},
                                          {"game_versions", Json::array({target->game_version})}}));

  for (const auto& [hash, file] : hashed) {
    auto c = current.find(hash);
    auto n = newer.find(hash);
    if (c == current.end() || n == newer.end()) continue;
    std::string cur_id = text_at(*c, "id");
    std::string new_id = text_at(*n, "id");
    // Equal ids mean the file already is the version offered.
    if (cur_id == new_id || new_id.empty()) continue;
    // The timestamps are compared as text, which follows time order because they begin with the
    // year: "2024-05-01" is greater than "2024-03-10". The version offered for this loader and
    // game version can be older than the installed one, and such a step back is not listed.
    if (!(text_at(*n, "date_published") > text_at(*c, "date_published"))) continue;
    out.updates.push_back({file, text_at(*n, "project_id"), "", text_at(*c, "version_number"),
                           text_at(*n, "version_number"), new_id});
  }

  if (!out.updates.empty()) {
    std::vector<std::string> ids;
    for (const auto& u : out.updates) ids.push_back(u.project_id);
    // A failed lookup is passed over because the titles are only for display. Projects are matched
    // by id, not by position, since two files may belong to one project.
    if (auto projects = modrinth_projects(client, ids)) {
      for (auto& u : out.updates)
        for (const auto& p : *projects)
          if (has_text(p, "id") && p["id"].get<std::string>() == u.project_id) {
            u.title = text_at(p, "title");
            break;
          }
    }
  }
  out.known = current.size();
  // With 10 files and 7 known hashes, 3 are unknown. The min keeps the unsigned subtraction from
  // wrapping around should the answer hold more keys than there are files.
  out.unknown = hashed.size() - std::min<uint64_t>(out.known, hashed.size());
  return out;
}

// The name is validated before it is joined to the folder, and the version must offer a file with
// a SHA-1 before anything is downloaded. A failure up to and including the download leaves the old
// file as it was.
Result<std::string> update_mod(const InstanceFolder& where, std::string_view file, std::string_view version_id,
                               SameFileCheck same_file) {
  OSTREL_CHECK(mods::validate_mod_file_name(file));
  const fs::path dir = mods::mods_dir(where);
  const fs::path old_path = dir / std::string(file);
  std::error_code ec;
  if (!fs::is_regular_file(old_path, ec)) return fail("Файл " + clipped(file, kQuotedArgumentBytes) + " не найден");
  OSTREL_TRY(HttpClient client, http_client());
  // Escaped so that the id stays one path segment of the request.
  OSTREL_TRY(HttpResponse resp, get(client, api_url("/version/" + url_encode_component(version_id))));
  auto version = read_body(resp);
  if (!version) return std::move(version).take_error();
  auto picked = parse_modrinth_file(*version);
  if (!picked) return fail("У новой версии нет файла для скачивания");
  std::optional<std::string> sha1;
  // Looks up the entry of the picked file by name, so that the digest belongs to that file and not
  // to another one of the same version.
  for (const auto& f : (*version)["files"])
    if (f.is_object() && has_text(f, "filename") && f["filename"].get<std::string>() == picked->filename) {
      if (const Json* h = json_at(f, "/hashes/sha1"); h && h->is_string()) sha1 = lower_ascii(h->get<std::string>());
      break;
    }
  if (!sha1) return fail("У новой версии нет sha1");

  std::string new_name = picked->filename;
  // The suffix is carried over: "a-1.jar.disabled" updated to "a-2.jar" becomes
  // "a-2.jar.disabled".
  if (file.ends_with(".disabled")) new_name += ".disabled";
  const fs::path target = dir / new_name;
  // On a case-insensitive file system a name that differs only in case is the
  // same file: deleting the "old" one afterwards would delete the new one.
  const bool same = new_name == file || same_file(old_path, target);
  // When both names mean one file, the download goes beside it: "Foo.jar" updated to "foo.jar" is
  // first written as "foo.jar.new". That ending is not one list_mod_files accepts, so a leftover
  // would not show up as a mod.
  const fs::path download_to = same ? dir / (new_name + ".new") : target;
  OSTREL_CHECK(download_one(client, {picked->size, picked->url, download_to, *sha1}, catalogue_file_options()));
  if (!same) {
    OSTREL_CHECK(mods::remove_file_if_exists(old_path));
  } else {
    // rename replaces an existing target, so the old file needs no deletion first.
    fs::rename(download_to, target, ec);
    if (ec) return fail(io_error_text(target, ec));
  }
  return new_name;
}

}  // namespace ostrel::modrinth
