#include "curseforge/manifest.h"

#include <set>

#include "core/dispatch.h"
#include "core/json.h"
#include "core/text.h"

namespace ostrel::curseforge {

namespace {

Error invalid(const Json& v, std::string_view expected) {
  return fail("invalid type: " + unexpected_value_text(v) + ", expected " + std::string(expected));
}

// Which record an object is, to tell repeated known keys.
enum class Ctx { Root, Game, Loaders, Loader, Files, File, Other };

struct Frame {
  Ctx ctx;
  std::string last_key;
  std::set<std::string> seen;
};

bool known_key(Ctx ctx, const std::string& k) {
  switch (ctx) {
    case Ctx::Root: return k == "minecraft" || k == "name" || k == "version" || k == "files" || k == "overrides";
    case Ctx::Game: return k == "version" || k == "modLoaders";
    case Ctx::Loader: return k == "id" || k == "primary";
    case Ctx::File: return k == "projectID" || k == "fileID" || k == "required";
    default: return false;
  }
}

Result<Json> parse_noting_duplicates(std::string_view text) {
  std::vector<Frame> stack;
  std::optional<std::string> duplicate;
  auto cb = [&](int, Json::parse_event_t ev, Json& parsed) {
    auto under = [&](Ctx parent, const char* key) {
      return !stack.empty() && stack.back().ctx == parent && stack.back().last_key == key;
    };
    switch (ev) {
      case Json::parse_event_t::object_start: {
        Ctx ctx = Ctx::Other;
        if (stack.empty()) ctx = Ctx::Root;
        else if (under(Ctx::Root, "minecraft")) ctx = Ctx::Game;
        else if (stack.back().ctx == Ctx::Loaders) ctx = Ctx::Loader;
        else if (stack.back().ctx == Ctx::Files) ctx = Ctx::File;
        stack.push_back({ctx, {}, {}});
        break;
      }
      case Json::parse_event_t::array_start: {
        Ctx ctx = under(Ctx::Root, "files") ? Ctx::Files : under(Ctx::Game, "modLoaders") ? Ctx::Loaders : Ctx::Other;
        stack.push_back({ctx, {}, {}});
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

Result<std::string> opt_text(const Json& o, const char* key) {
  if (!o.contains(key)) return std::string();
  return text_field(o, key);
}

Result<bool> opt_bool(const Json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  if (!it->is_boolean()) return invalid(*it, "a boolean");
  return it->get<bool>();
}

Result<uint64_t> u64_field(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return fail("missing field `" + std::string(key) + "`");
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) return fail("invalid value: integer `" + it->dump() + "`, expected u64");
  return invalid(*it, "u64");
}

Result<const Json*> opt_array(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return static_cast<const Json*>(nullptr);
  if (!it->is_array()) return invalid(*it, "a sequence");
  return &*it;
}

Result<ManifestGame> parse_game(const Json& v) {
  if (!v.is_object()) return invalid(v, "struct ManifestGame");
  ManifestGame g;
  OSTREL_TRY(g.version, text_field(v, "version"));
  OSTREL_TRY(const Json* loaders, opt_array(v, "modLoaders"));
  if (loaders)
    for (const auto& l : *loaders) {
      if (!l.is_object()) return invalid(l, "struct ManifestLoader");
      ManifestLoader ml;
      OSTREL_TRY(ml.id, text_field(l, "id"));
      OSTREL_TRY(ml.primary, opt_bool(l, "primary", false));
      g.mod_loaders.push_back(std::move(ml));
    }
  return g;
}

}  // namespace

Result<Manifest> deserialize_manifest(std::string_view text) {
  OSTREL_TRY(Json root, parse_noting_duplicates(text));
  if (!root.is_object()) return invalid(root, "struct Manifest");
  Manifest m;
  auto mc = root.find("minecraft");
  if (mc == root.end()) return fail("missing field `minecraft`");
  OSTREL_TRY(m.minecraft, parse_game(*mc));
  OSTREL_TRY(m.name, opt_text(root, "name"));
  OSTREL_TRY(m.version, opt_text(root, "version"));
  OSTREL_TRY(const Json* files, opt_array(root, "files"));
  if (files)
    for (const auto& f : *files) {
      if (!f.is_object()) return invalid(f, "struct ManifestFile");
      ManifestFile mf;
      OSTREL_TRY(mf.project_id, u64_field(f, "projectID"));
      OSTREL_TRY(mf.file_id, u64_field(f, "fileID"));
      OSTREL_TRY(mf.required, opt_bool(f, "required", true));
      m.files.push_back(mf);
    }
  if (auto o = root.find("overrides"); o != root.end() && !o->is_null()) {
    if (!o->is_string()) return invalid(*o, "a string");
    m.overrides = o->get<std::string>();
  }
  return m;
}

Result<PackLabel> manifest_loader(const ManifestGame& game) {
  const std::string gv = trim_unicode(game.version);
  if (game.mod_loaders.empty()) return PackLabel{"Release " + gv, std::nullopt};
  const ManifestLoader* chosen = &game.mod_loaders.front();
  for (const auto& l : game.mod_loaders)
    if (l.primary) {
      chosen = &l;
      break;
    }
  const std::string id = trim_unicode(chosen->id);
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
  if (version.rfind(gv + "-", 0) == 0) version.erase(0, gv.size() + 1);
  return PackLabel{std::string(name) + " " + gv, version};
}

std::string overrides_prefix(const Manifest& m) {
  std::string p = m.overrides.value_or("overrides");
  size_t a = p.find_first_not_of('/');
  if (a == std::string::npos) return "/";
  size_t b = p.find_last_not_of('/');
  return p.substr(a, b - a + 1) + "/";
}

}  // namespace ostrel::curseforge
