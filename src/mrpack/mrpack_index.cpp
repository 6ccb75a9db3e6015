/*
 * Turns the text of modrinth.index.json into an Index and judges single values taken from it.
 * Parsing goes down from the root to each file and its env, and the first error ends it. The
 * parser checks shape only: whether the format, the versions and the digests are acceptable is
 * decided afterwards by the caller, partly with the helpers below.
 */
#include "mrpack/mrpack_index.h"

#include <cstdint>

#include "core/json.h"
#include "core/services.h"

namespace ostrel::mrpack {

namespace {

// Each entry pairs the place of an object with the keys known there, "[]" standing for an array
// element. A key newly read below belongs here too, since repeats are refused only for known keys.
const std::vector<KeyContext>& index_keys() {
  static const std::vector<KeyContext> keys = {
      {{}, {"formatVersion", "game", "versionId", "name", "summary", "files", "dependencies"}},
      {{"files", "[]"}, {"path", "hashes", "env", "downloads", "fileSize"}},
      {{"files", "[]", "env"}, {"client"}},
  };
  return keys;
}

Result<PackEnv> parse_pack_env(const StrictJson& doc, const Json& v) {
  if (!v.is_object()) return doc.invalid_type(v, "struct Env");
  PackEnv env;
  OSTREL_TRY(env.client, doc.optional_text(v, "client"));
  return env;
}

Result<PackFile> parse_pack_file(const StrictJson& doc, const Json& v) {
  if (!v.is_object()) return doc.invalid_type(v, "struct PackFile");
  PackFile f;
  OSTREL_TRY(f.path, doc.text(v, "path"));
  auto h = v.find("hashes");
  // Only the object itself is required here; a missing sha1 inside it shows up later, through
  // pack_file_sha1.
  if (h == v.end()) return doc.missing_field(v, "hashes");
  OSTREL_TRY(f.hashes, doc.string_map(*h));
  // A null env is the same as none, and the import then downloads the file.
  if (auto e = v.find("env"); e != v.end() && !e->is_null()) {
    OSTREL_TRY(PackEnv env, parse_pack_env(doc, *e));
    f.env = std::move(env);
  }
  OSTREL_TRY(const Json* downloads, doc.optional_array(v, "downloads"));
  if (downloads)
    for (const auto& u : *downloads) {
      if (!u.is_string()) return doc.invalid_type(u, "a string");
      f.downloads.push_back(u.get<std::string>());
    }
  // Absent or null leaves the size unset, which differs from a stated size of 0.
  if (auto s = v.find("fileSize"); s != v.end() && !s->is_null()) {
    OSTREL_TRY(f.file_size, doc.unsigned_number(*s, UINT64_MAX, "u64"));
  }
  return f;
}

}  // namespace

Result<Index> parse_mrpack_index(std::string_view text) {
  OSTREL_TRY(StrictJson doc, StrictJson::parse(text, index_keys()));
  const Json& root = doc.root();
  if (!root.is_object()) return doc.invalid_type(root, "struct Index");
  Index idx;
  OSTREL_TRY(uint64_t format, doc.required_unsigned(root, "formatVersion", UINT32_MAX, "u32"));
  // The reader has already refused anything above UINT32_MAX, so the cast loses nothing.
  idx.format_version = static_cast<uint32_t>(format);
  OSTREL_TRY(idx.game, doc.text(root, "game"));
  OSTREL_TRY(idx.version_id, doc.text(root, "versionId"));
  OSTREL_TRY(idx.name, doc.text(root, "name"));
  OSTREL_TRY(idx.summary, doc.optional_text(root, "summary"));
  OSTREL_TRY(const Json* files, doc.optional_array(root, "files"));
  if (files)
    for (const auto& f : *files) {
      OSTREL_TRY(PackFile pf, parse_pack_file(doc, f));
      idx.files.push_back(std::move(pf));
    }
  // Without this key the map stays empty, and detect_mrpack_loader then fails for want of a
  // Minecraft version.
  if (auto deps = root.find("dependencies"); deps != root.end()) {
    OSTREL_TRY(idx.dependencies, doc.string_map(*deps));
  }
  return idx;
}

Result<PackLoader> detect_mrpack_loader(const std::map<std::string, std::string>& deps) {
  auto mc = deps.find("minecraft");
  if (mc == deps.end()) return fail("В сборке не указана версия Minecraft");
  const std::string& g = mc->second;
  // With minecraft "1.20.1" and fabric-loader "0.15.7" this gives the label "Fabric 1.20.1" and
  // the loader version "0.15.7".
  auto with = [&](const char* key, const char* prefix) -> std::optional<PackLoader> {
    auto it = deps.find(key);
    if (it == deps.end()) return std::nullopt;
    return PackLoader{std::string(prefix) + " " + g, it->second};
  };
  if (auto l = with("fabric-loader", "Fabric")) return *l;
  if (auto l = with("neoforge", "NeoForge")) return *l;
  if (auto l = with("forge", "Forge")) return *l;
  // Reached only when none of the three loaders above is named, so a pack naming both Fabric and
  // Quilt is taken as Fabric.
  if (deps.count("quilt-loader"))
    return fail("Сборки на Quilt пока не поддерживаются: Ostrel умеет Fabric, Forge и NeoForge.");
  // The label needs the kind of version, told from its text: "23w45a" and "1.21-pre1" are
  // snapshots, "1.20.1" is a release.
  bool snapshot = g.find('w') != std::string::npos || g.find("-pre") != std::string::npos ||
                  g.find("-rc") != std::string::npos || g.find("snapshot") != std::string::npos;
  return PackLoader{std::string(snapshot ? "Snapshot" : "Release") + " " + g, std::nullopt};
}

bool version_text_ok(std::string_view v) {
  if (v.empty() || v.size() > 64 || v.find("..") != std::string_view::npos) return false;
  for (char c : v) {
    // Plain ASCII ranges keep the answer independent of the locale and refuse every byte of a
    // non-ASCII letter.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> pack_file_sha1(const std::map<std::string, std::string>& hashes) {
  auto it = hashes.find("sha1");
  if (it == hashes.end()) return std::nullopt;
  return it->second;
}

// Case-sensitive and exact: "PNG" or "png?v=2" gives nothing, and the import then falls back to
// "png".
std::optional<std::string> icon_extension(std::string_view ext) {
  if (ext == "png" || ext == "webp" || ext == "jpg" || ext == "jpeg" || ext == "gif") return std::string(ext);
  return std::nullopt;
}

}  // namespace ostrel::mrpack
