/*
 * Reads a CurseForge pack manifest into typed structs and derives from them what an install needs.
 * deserialize_manifest parses the text against the key table, then fills the game, file list and
 * overrides in turn, stopping at the first error. manifest_loader and overrides_prefix work on the
 * finished structs: one makes the instance label and loader version, the other the folder prefix
 * for archive entries.
 */
#include "curseforge/manifest.h"

#include <cstdint>

#include "core/json.h"
#include "core/text.h"

namespace ostrel::curseforge {

namespace {

// Known keys for each nesting level, where "[]" stands for an array's elements. Keep it in step
// with the fields read below.
const std::vector<KeyContext>& manifest_keys() {
  static const std::vector<KeyContext> keys = {
      {{}, {"minecraft", "name", "version", "files", "overrides"}},
      {{"minecraft"}, {"version", "modLoaders"}},
      {{"minecraft", "modLoaders", "[]"}, {"id", "primary"}},
      {{"files", "[]"}, {"projectID", "fileID", "required"}},
  };
  return keys;
}

Result<ManifestGame> parse_game(const StrictJson& doc, const Json& v) {
  if (!v.is_object()) return doc.invalid_type(v, "struct ManifestGame");
  ManifestGame g;
  OSTREL_TRY(g.version, doc.text(v, "version"));
  OSTREL_TRY(const Json* loaders, doc.optional_array(v, "modLoaders"));
  if (loaders)
    for (const auto& l : *loaders) {
      if (!l.is_object()) return doc.invalid_type(l, "struct ManifestLoader");
      ManifestLoader ml;
      OSTREL_TRY(ml.id, doc.text(l, "id"));
      OSTREL_TRY(ml.primary, doc.optional_bool(l, "primary", false));
      g.mod_loaders.push_back(std::move(ml));
    }
  return g;
}

Result<ManifestFile> parse_file(const StrictJson& doc, const Json& f) {
  if (!f.is_object()) return doc.invalid_type(f, "struct ManifestFile");
  ManifestFile mf;
  OSTREL_TRY(mf.project_id, doc.required_unsigned(f, "projectID", UINT64_MAX, "u64"));
  OSTREL_TRY(mf.file_id, doc.required_unsigned(f, "fileID", UINT64_MAX, "u64"));
  // An absent flag means the file is required, whereas an absent `primary` on a loader means
  // false.
  OSTREL_TRY(mf.required, doc.optional_bool(f, "required", true));
  return mf;
}

}  // namespace

Result<Manifest> deserialize_manifest(std::string_view text) {
  OSTREL_TRY(StrictJson doc, StrictJson::parse(text, manifest_keys()));
  const Json& root = doc.root();
  if (!root.is_object()) return doc.invalid_type(root, "struct Manifest");
  Manifest m;
  auto mc = root.find("minecraft");
  if (mc == root.end()) return doc.missing_field(root, "minecraft");
  OSTREL_TRY(m.minecraft, parse_game(doc, *mc));
  // `name` and `version` default to empty, but a null is no string.
  for (auto [key, field] : {std::pair{"name", &m.name}, {"version", &m.version}})
    if (root.contains(key)) {
      OSTREL_TRY(*field, doc.text(root, key));
    }
  OSTREL_TRY(const Json* files, doc.optional_array(root, "files"));
  if (files)
    for (const auto& f : *files) {
      OSTREL_TRY(ManifestFile mf, parse_file(doc, f));
      m.files.push_back(mf);
    }
  OSTREL_TRY(m.overrides, doc.optional_text(root, "overrides"));
  return m;
}

Result<PackLabel> manifest_loader(const ManifestGame& game) {
  const std::string gv = trim_unicode(game.version);
  // The label follows the form parse_version_label reads, with the loader word first and the game
  // version last. A pack without loaders becomes "Release 1.20.1" and has no loader version.
  if (game.mod_loaders.empty()) return PackLabel{"Release " + gv, std::nullopt};
  // The first loader marked primary wins; when none is marked, the first in the list stands.
  const ManifestLoader* chosen = &game.mod_loaders.front();
  for (const auto& l : game.mod_loaders)
    if (l.primary) {
      chosen = &l;
      break;
    }
  const std::string id = trim_unicode(chosen->id);
  // Splits at the first dash only, so "forge-1.20.1-47.2.0" gives "forge" and keeps
  // "1.20.1-47.2.0" whole for the step below.
  size_t dash = id.find('-');
  if (dash == std::string::npos) return fail("Непонятный загрузчик сборки: " + id);
  const std::string prefix = id.substr(0, dash);
  const char* name = nullptr;
  if (prefix == "fabric") name = "Fabric";
  else if (prefix == "forge") name = "Forge";
  else if (prefix == "neoforge") name = "NeoForge";
  else if (prefix == "quilt")
    return fail("Сборки на Quilt пока не поддерживаются: Ostrel умеет Fabric, Forge и NeoForge.");
  else
    return fail("Загрузчик «" + prefix + "» не поддерживается");
  std::string version = id.substr(dash + 1);
  // Some ids repeat the game version: for game 1.20.1, "1.20.1-47.2.0" becomes "47.2.0". The dash
  // belongs to the match, so game 1.20 does not cut into "1.20.1-47.2.0".
  if (version.rfind(gv + "-", 0) == 0) version.erase(0, gv.size() + 1);
  return PackLabel{std::string(name) + " " + gv, version};
}

std::string overrides_prefix(const Manifest& m) {
  std::string p = m.overrides.value_or("overrides");
  size_t a = p.find_first_not_of('/');
  // Slashes at both ends are trimmed and one is put back, so "/overrides/" gives "overrides/";
  // inner slashes stay. A value made only of slashes gives "/".
  if (a == std::string::npos) return "/";
  size_t b = p.find_last_not_of('/');
  return p.substr(a, b - a + 1) + "/";
}

}  // namespace ostrel::curseforge
