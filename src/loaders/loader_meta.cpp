/*
 * Chooses loader versions from metadata already fetched and builds the ids, file names and URLs
 * that go with them. Nothing here sends a request or keeps state: a caller fetches what a URL
 * function names and passes the parsed answer to the matching pick function. The chosen version
 * then goes into the installer or profile URL. URL functions encode their arguments, but ids and
 * file names take the text unchanged, so versions should pass the check functions before they are
 * used there.
 */
#include "loaders/loader_meta.h"

#include <algorithm>

#include "core/http.h"
#include "core/services.h"
#include "game/version_profile.h"

namespace ostrel::loaders {

namespace {

// The message in check_loader_version spells this limit out, so the two must change together.
constexpr size_t kMaxVersionText = 64;

// Compares number by number, so {21, 1, 9} is less than {21, 1, 10}, which a text comparison would
// get wrong. A list that is the start of a longer one is the lesser.
bool numbers_less(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Of equal number lists the later entry wins.
std::optional<std::string> greatest(const std::vector<const std::string*>& candidates) {
  // Points at the caller's strings, with the parsed numbers kept beside it so that the leader is
  // not parsed again. With no candidates it stays null and the result is nullopt.
  const std::string* best = nullptr;
  std::vector<uint64_t> best_numbers;
  for (const std::string* c : candidates) {
    auto nums = version_numbers(*c);
    if (!best || !numbers_less(nums, best_numbers)) {
      best = c;
      best_numbers = std::move(nums);
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string enc(std::string_view s) { return url_encode_component(s); }

}  // namespace

std::string loader_display_name(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric: return "Fabric";
    case LoaderKind::Forge: return "Forge";
    case LoaderKind::NeoForge: return "NeoForge";
    case LoaderKind::None: break;
  }
  return "Minecraft";
}

// The text becomes part of file names and ids, so a slash is outside the allowed set and ".." is
// refused although single dots are fine. "47.2.0" passes; "1..2", an empty text and one of 65
// bytes do not.
bool valid_version_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionText) return false;
  if (text.find("..") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '+' || c == '-';
  });
}

Status check_loader_version(std::string_view text) {
  if (valid_version_text(text)) return {};
  return fail("Недопустимая версия загрузчика «" + std::string(text) +
              "»: допустимы латинские буквы, цифры и знаки . _ + - (не больше 64)");
}

Status check_game_version(std::string_view text) {
  if (valid_version_text(text)) return {};
  return fail("Недопустимая версия игры «" + std::string(text) + "»");
}

// For game 1.20.1, Fabric 0.15.0 gives "fabric-loader-0.15.0-1.20.1" and Forge 47.2.0 gives
// "1.20.1-forge-47.2.0". The NeoForge id leaves the game version out, and with no loader the id is
// the game version itself.
std::string installed_version_id(LoaderKind kind, std::string_view game_version, std::string_view loader_version) {
  const std::string v(game_version), lv(loader_version);
  switch (kind) {
    case LoaderKind::Fabric: return "fabric-loader-" + lv + "-" + v;
    case LoaderKind::Forge: return v + "-forge-" + lv;
    case LoaderKind::NeoForge: return "neoforge-" + lv;
    case LoaderKind::None: break;
  }
  return v;
}

// The first entry marked stable wins; if none is, the first of the list is taken. If the chosen
// entry has no version text the result is nullopt, and no other entry is tried.
std::optional<std::string> pick_fabric_loader(const Json& loader_list) {
  if (!loader_list.is_array() || loader_list.empty()) return std::nullopt;
  const Json* chosen = &loader_list.front();
  for (const auto& e : loader_list) {
    const Json* stable = json_at(e, "/loader/stable");
    if (stable && stable->is_boolean() && stable->get<bool>()) {
      chosen = &e;
      break;
    }
  }
  const Json* version = json_at(*chosen, "/loader/version");
  if (!version || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

// Elements that are not text are dropped, and anything but an array gives an empty list.
std::vector<std::string> json_string_elements(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& e : list)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::optional<std::string> forge_promotion(const Json& promotions, std::string_view game_version,
                                           std::string_view kind) {
  // The key goes in as one pointer token, so "/" and "~" in it stay literal.
  const Json* promos = json_at(promotions, "/promos");
  if (!promos || !promos->is_object()) return std::nullopt;
  // For game 1.20.1 and kind "latest" the key is "1.20.1-latest".
  auto it = promos->find(std::string(game_version) + "-" + std::string(kind));
  if (it == promos->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The latest build is used only where the game version has no recommended one.
std::optional<std::string> pick_forge_version(const Json& promotions, std::string_view game_version) {
  if (auto v = forge_promotion(promotions, game_version, "recommended")) return v;
  return forge_promotion(promotions, game_version, "latest");
}

// Keeps the versions that start with the prefix for this game version and prefers those without a
// hyphen. If "21.1.9", "21.1.10" and "21.1.11-beta" all match, the result is "21.1.10"; the beta
// would win only if no plain release matched. No prefix or no match gives nullopt.
std::optional<std::string> pick_neoforge_version(const std::vector<std::string>& versions,
                                                 std::string_view game_version) {
  auto prefix = game::neoforge_version_prefix(game_version);
  if (!prefix) return std::nullopt;
  std::vector<const std::string*> kept, releases;
  for (const auto& v : versions) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (v.rfind(*prefix, 0) != 0) continue;
    kept.push_back(&v);
    if (v.find('-') == std::string::npos) releases.push_back(&v);
  }
  return greatest(releases.empty() ? kept : releases);
}

std::string fabric_loader_list_url(std::string_view game_version) {
  return service_url(Service::FabricMeta) + "/v2/versions/loader/" + enc(game_version);
}

// Extends the list URL, so a change to that path moves this one too.
std::string fabric_profile_url(std::string_view game_version, std::string_view loader_version) {
  return fabric_loader_list_url(game_version) + "/" + enc(loader_version) + "/profile/json";
}

std::string forge_promotions_url() {
  return service_url(Service::ForgeFiles) + "/net/minecraftforge/forge/promotions_slim.json";
}

// Game and loader version appear twice, in the folder and in the file name:
// "1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar".
std::string forge_installer_url(std::string_view game_version, std::string_view forge_version) {
  const std::string v = enc(game_version), f = enc(forge_version);
  return service_url(Service::ForgeMaven) + "/net/minecraftforge/forge/" + v + "-" + f + "/forge-" + v + "-" + f +
         "-installer.jar";
}

std::string neoforge_versions_url() {
  return service_url(Service::NeoForgeMaven) + "/api/maven/versions/releases/net/neoforged/neoforge";
}

std::string neoforge_installer_url(std::string_view version) {
  const std::string v = enc(version);
  return service_url(Service::NeoForgeMaven) + "/releases/net/neoforged/neoforge/" + v + "/neoforge-" + v +
         "-installer.jar";
}

// Every kind other than NeoForge gets the Forge form, so callers should pass only those two. The
// NeoForge name does not use game_version.
std::string installer_file_name(LoaderKind kind, std::string_view game_version, std::string_view version) {
  if (kind == LoaderKind::NeoForge) return "neoforge-" + std::string(version) + "-installer.jar";
  return "forge-" + std::string(game_version) + "-" + std::string(version) + "-installer.jar";
}

}  // namespace ostrel::loaders
