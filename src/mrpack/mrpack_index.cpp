#include "mrpack/mrpack_index.h"

#include <set>

#include "core/dispatch.h"
#include "core/json.h"
#include "core/services.h"

namespace ostrel::mrpack {

namespace {

Error invalid(const Json& v, std::string_view expected) {
  return fail("invalid type: " + unexpected_value_text(v) + ", expected " + std::string(expected));
}

// Which record an object of the document is, to tell repeated known keys.
enum class Ctx { Root, Files, File, Env, Other };

struct Frame {
  Ctx ctx;
  std::string last_key;
  std::set<std::string> seen;
};

bool known_key(Ctx ctx, const std::string& k) {
  static const std::set<std::string> root = {"formatVersion", "game", "versionId", "name",
                                             "summary", "files", "dependencies"};
  static const std::set<std::string> file = {"path", "hashes", "env", "downloads", "fileSize"};
  switch (ctx) {
    case Ctx::Root: return root.count(k) > 0;
    case Ctx::File: return file.count(k) > 0;
    case Ctx::Env: return k == "client";
    default: return false;
  }
}

Result<Json> parse_noting_duplicates(std::string_view text) {
  std::vector<Frame> stack;
  std::optional<std::string> duplicate;
  auto cb = [&](int, Json::parse_event_t ev, Json& parsed) {
    switch (ev) {
      case Json::parse_event_t::object_start: {
        Ctx ctx = Ctx::Other;
        if (stack.empty()) ctx = Ctx::Root;
        else if (stack.back().ctx == Ctx::Files) ctx = Ctx::File;
        else if (stack.back().ctx == Ctx::File && stack.back().last_key == "env") ctx = Ctx::Env;
        stack.push_back({ctx, {}, {}});
        break;
      }
      case Json::parse_event_t::array_start: {
        bool files = !stack.empty() && stack.back().ctx == Ctx::Root && stack.back().last_key == "files";
        stack.push_back({files ? Ctx::Files : Ctx::Other, {}, {}});
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto& top = stack.back();
        top.last_key = parsed.get<std::string>();
        if (known_key(top.ctx, top.last_key) && !top.seen.insert(top.last_key).second && !duplicate)
          duplicate = "duplicate field `" + top.last_key + "`";
        break;
      }
      default: break;
    }
    return true;
  };
  Json out;
  try {
    out = Json::parse(text, cb);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  if (duplicate) return fail(*duplicate);
  return out;
}

Result<std::string> text_field(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return fail("missing field `" + std::string(key) + "`");
  if (!it->is_string()) return invalid(*it, "a string");
  return it->get<std::string>();
}

Result<std::map<std::string, std::string>> string_map(const Json& v) {
  if (!v.is_object()) return invalid(v, "a map");
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it->is_string()) return invalid(*it, "a string");
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

Result<PackEnv> parse_pack_env(const Json& v) {
  if (!v.is_object()) return invalid(v, "struct Env");
  PackEnv env;
  if (auto it = v.find("client"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return invalid(*it, "a string");
    env.client = it->get<std::string>();
  }
  return env;
}

Result<PackFile> parse_pack_file(const Json& v) {
  if (!v.is_object()) return invalid(v, "struct PackFile");
  PackFile f;
  OSTREL_TRY(f.path, text_field(v, "path"));
  auto h = v.find("hashes");
  if (h == v.end()) return fail("missing field `hashes`");
  OSTREL_TRY(f.hashes, string_map(*h));
  if (auto e = v.find("env"); e != v.end() && !e->is_null()) {
    OSTREL_TRY(PackEnv env, parse_pack_env(*e));
    f.env = std::move(env);
  }
  if (auto d = v.find("downloads"); d != v.end()) {
    if (!d->is_array()) return invalid(*d, "a sequence");
    for (const auto& u : *d) {
      if (!u.is_string()) return invalid(u, "a string");
      f.downloads.push_back(u.get<std::string>());
    }
  }
  if (auto s = v.find("fileSize"); s != v.end() && !s->is_null()) {
    if (s->is_number_integer() && !s->is_number_unsigned())
      return fail("invalid value: integer `" + s->dump() + "`, expected u64");
    if (!s->is_number_unsigned()) return invalid(*s, "u64");
    f.file_size = s->get<uint64_t>();
  }
  return f;
}

}  // namespace

Result<Index> parse_mrpack_index(std::string_view text) {
  OSTREL_TRY(Json root, parse_noting_duplicates(text));
  if (!root.is_object()) return invalid(root, "struct Index");
  Index idx;
  auto fv = root.find("formatVersion");
  if (fv == root.end()) return fail("missing field `formatVersion`");
  if (fv->is_number_unsigned() && fv->get<uint64_t>() <= 0xFFFFFFFFull) {
    idx.format_version = fv->get<uint32_t>();
  } else if (fv->is_number_integer()) {
    return fail("invalid value: integer `" + fv->dump() + "`, expected u32");
  } else {
    return invalid(*fv, "u32");
  }
  OSTREL_TRY(idx.game, text_field(root, "game"));
  OSTREL_TRY(idx.version_id, text_field(root, "versionId"));
  OSTREL_TRY(idx.name, text_field(root, "name"));
  if (auto s = root.find("summary"); s != root.end() && !s->is_null()) {
    if (!s->is_string()) return invalid(*s, "a string");
    idx.summary = s->get<std::string>();
  }
  if (auto files = root.find("files"); files != root.end()) {
    if (!files->is_array()) return invalid(*files, "a sequence");
    for (const auto& f : *files) {
      OSTREL_TRY(PackFile pf, parse_pack_file(f));
      idx.files.push_back(std::move(pf));
    }
  }
  if (auto deps = root.find("dependencies"); deps != root.end()) {
    OSTREL_TRY(idx.dependencies, string_map(*deps));
  }
  return idx;
}

Result<PackLoader> detect_mrpack_loader(const std::map<std::string, std::string>& deps) {
  auto mc = deps.find("minecraft");
  if (mc == deps.end()) return fail("В сборке не указана версия Minecraft");
  const std::string& g = mc->second;
  auto with = [&](const char* key, const char* prefix) -> std::optional<PackLoader> {
    auto it = deps.find(key);
    if (it == deps.end()) return std::nullopt;
    return PackLoader{std::string(prefix) + " " + g, it->second};
  };
  if (auto l = with("fabric-loader", "Fabric")) return *l;
  if (auto l = with("neoforge", "NeoForge")) return *l;
  if (auto l = with("forge", "Forge")) return *l;
  if (deps.count("quilt-loader"))
    return fail("Сборки на Quilt пока не поддерживаются: Ostrel умеет Fabric, Forge и NeoForge.");
  bool snapshot = g.find('w') != std::string::npos || g.find("-pre") != std::string::npos ||
                  g.find("-rc") != std::string::npos || g.find("snapshot") != std::string::npos;
  return PackLoader{std::string(snapshot ? "Snapshot" : "Release") + " " + g, std::nullopt};
}

bool version_text_ok(std::string_view v) {
  if (v.empty() || v.size() > 64 || v.find("..") != std::string_view::npos) return false;
  for (char c : v) {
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

std::optional<std::string> icon_extension(std::string_view ext) {
  if (ext == "png" || ext == "webp" || ext == "jpg" || ext == "jpeg" || ext == "gif") return std::string(ext);
  return std::nullopt;
}

}  // namespace ostrel::mrpack
