/*
 * Turns a nickname into a checked skin image with its arm model and face colours. The trimmed,
 * validated name goes to Mojang, and to the community service only when Mojang gives no address.
 * Each ask ends in a Lookup: an address, NotFound or Failed. An address has to pass the host check
 * before it becomes a SkinAddress, and fetch_skin_png then downloads it with a size bound and
 * reads the PNG header before building the OfflineSkin. Failure texts are kept until both services
 * have been asked.
 */
#include "offline_skin/lookup.h"

#include <cstdint>
#include <optional>
#include <variant>

#include "auth/skin_face.h"
#include "auth/xbox_chain.h"
#include "core/digest.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/services.h"
#include "core/text.h"

namespace ostrel {

namespace {

// Kept apart from Failed because resolve_offline_skin reports an error only when both services
// failed, not when one of them simply has no skin.
struct NotFound {};
struct Failed {
  std::string text;
};
using Lookup = std::variant<SkinAddress, NotFound, Failed>;

// The id is put into the session URL without escaping, so nothing but 32 hex digits may pass; a
// UUID written with dashes is refused by its length.
bool is_hex_id(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A missing entry, a malformed one and an address on another host all count as NotFound, not as a
// failure.
Lookup from_textures(const Json* value) {
  if (auto a = skin_url_from_textures(value)) return *a;
  return NotFound{};
}

// A GET of a service's record: not found for 204 and 404, the cause of the
// failure for any other answer but a 200 whose body is JSON.
std::variant<Json, NotFound, Failed> get_record(const HttpClient& client, const std::string& url) {
  auto answer = client.get(url);
  if (!answer) return Failed{answer.error()};
  if (answer->status == 204 || answer->status == 404) return NotFound{};
  if (answer->status != 200) return Failed{status_failure(url, answer->status).message};
  auto record = parse_json(answer->body);
  if (!record) {
    // The parser's detail goes to the diagnostics, while the returned text names just the host.
    diag("JSON: " + url + ": " + record.error());
    return Failed{"ответ " + host_of(url) + " не похож на JSON"};
  }
  return std::move(record).value();
}

// The lookup's own outcome, or the record to go on with.
std::optional<Lookup> settled(std::variant<Json, NotFound, Failed>& record, std::string_view service) {
  // An empty optional means the variant holds Json, which is what lets the callers use
  // std::get<Json> right after this check.
  if (std::holds_alternative<NotFound>(record)) return Lookup(NotFound{});
  if (auto* f = std::get_if<Failed>(&record)) return Lookup(Failed{std::string(service) + ": " + f->text});
  return std::nullopt;
}

// Takes two requests: the first turns the name into an id, the second gets that id's profile. The
// skin address sits in the profile's "textures" property, as JSON packed in Base64.
Lookup ask_mojang(const HttpClient& client, const std::string& name) {
  auto failed = [](const std::string& why) { return Failed{"Mojang: " + why}; };
  auto record = get_record(client, service_url(Service::MojangApi) + "/users/profiles/minecraft/" + url_encode_component(name));
  if (auto done = settled(record, "Mojang")) return *done;
  const Json& profile = std::get<Json>(record);
  if (!profile.is_object()) return NotFound{};
  auto id = profile.find("id");
  if (id == profile.end() || !is_hex_id(*id)) return NotFound{};

  const std::string session_url =
      service_url(Service::MojangSession) + "/session/minecraft/profile/" + id->get<std::string>();
  auto session = client.get(session_url);
  if (!session) return failed(session.error());
  // Narrower than get_record: only 400 to 599 fails here, and any other status goes on to the JSON
  // parse.
  if (session->status >= 400 && session->status <= 599)
    return failed(status_failure(session_url, session->status).message);
  auto body = parse_json(session->body);
  if (!body) {
    diag("JSON: " + session_url + ": " + body.error());
    return failed("ответ " + host_of(session_url) + " не похож на JSON");
  }
  const Json* props = json_at(*body, "/properties");
  if (!props || !props->is_array()) return NotFound{};
  // Points into *body, so body has to outlive every use of it below.
  const Json* textures = nullptr;
  for (const auto& p : *props) {
    const Json* name_value = json_at(p, "/name");
    if (p.is_object() && name_value && name_value->is_string() && name_value->get_ref<const std::string&>() == "textures") {
      textures = &p;
      break;
    }
  }
  if (!textures) return NotFound{};
  const Json* value = json_at(*textures, "/value");
  if (!value || !value->is_string()) return NotFound{};
  // The value is a second JSON document in Base64, so it is decoded and parsed again before the
  // SKIN entry can be read.
  auto decoded = base64_decode(value->get_ref<const std::string&>());
  if (!decoded) return failed(decoded.error());
  auto textures_record = parse_json(*decoded);
  if (!textures_record) return failed(textures_record.error());
  return from_textures(json_at(*textures_record, "/textures/SKIN"));
}

Lookup ask_community(const HttpClient& client, const std::string& name) {
  // This service answers by name with the entries at the top level, so one request is enough and
  // nothing needs decoding.
  auto record = get_record(client, service_url(Service::ElyBySkinSystem) + "/textures/" + url_encode_component(name));
  if (auto done = settled(record, kElyByDisplayName)) return *done;
  const Json& body = std::get<Json>(record);
  if (!body.is_object()) return NotFound{};
  auto skin = body.find("SKIN");
  // The null pointer for a missing SKIN key ends as NotFound in from_textures.
  return from_textures(skin == body.end() ? nullptr : &*skin);
}

// Reads a big-endian number: bytes 00 00 00 40 give 64. The uint8_t casts stop a byte of 0x80 or
// more from being sign-extended where char is signed. The caller must make sure that b holds at
// least at + 4 bytes.
uint32_t be32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

}  // namespace

OrderedJson OfflineSkin::to_json() const {
  return json_record({
      {"source", source},
      {"skin", skin},
      {"slim", slim},
      {"face", face},
  });
}

// Used twice: on the address found in a service's answer, and as the request's allow rule during
// the download.
bool allowed_skin_url(std::string_view url) {
  return on_service_host(url, Service::MojangTextures) || on_service_host(url, Service::ElyBy) ||
         on_service_host(url, Service::ElyBySkinSystem);
}

bool valid_nickname(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::optional<SkinAddress> skin_url_from_textures(const Json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  const Json* url = json_at(*value, "/url");
  if (!url || !url->is_string()) return std::nullopt;
  // Goes through force_https before the host check, so the string that is checked is the same one
  // that is stored and fetched.
  std::string address = force_https(url->get<std::string>());
  if (!allowed_skin_url(address)) return std::nullopt;
  const Json* model = json_at(*value, "/metadata/model");
  // A missing or non-string model, or any value other than "slim", gives the wide model.
  bool slim = model && model->is_string() && model->get_ref<const std::string&>() == "slim";
  return SkinAddress{std::move(address), slim};
}

Result<OfflineSkin> fetch_skin_png(const HttpClient& client, const std::string& url, const std::string& source,
                                   bool slim) {
  std::string bytes;
  // Read no further than a skin can be long.
  BodyBound bound(std::nullopt, kMaxSkinBytes);
  HttpRequest req;
  req.url = url;
  req.allow = allowed_skin_url;  // redirects included
  auto end = client.stream(req, [&](std::string_view chunk, std::optional<uint64_t>) {
    // Returning false stops the download, so bytes does not grow past what the bound admits.
    if (!bound.admit(chunk.size())) return false;
    bytes.append(chunk);
    return true;
  });
  // Tested before `end`, so that an oversized body is reported as not being a skin, however the
  // stopped stream itself ended.
  if (bound.over()) return fail("по ссылке не PNG-скин");
  if (!end) return end.prefixed("скин не скачался: ");
  if (end->status < 200 || end->status > 299)
    return prefixed("скин не скачался: ", status_failure(req.url, end->status));
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes cover the 8-byte signature, the 4-byte length and 4-byte type of the first chunk,
  // then width at 16 and height at 20. The last be32 below reads bytes 20 to 23, so this check
  // must stay ahead of it.
  if (bytes.size() < 24 || std::string_view(bytes).substr(0, 8) != kSignature) return fail("по ссылке не PNG-скин");
  const uint32_t width = be32(bytes, 16);
  const uint32_t height = be32(bytes, 20);
  // 64×64 and 64×32 pass; 128×128, for example, is refused.
  if (width != 64 || (height != 64 && height != 32))
    return fail("скин " + std::to_string(width) + "×" + std::to_string(height) + ", а нужен 64×64");
  OfflineSkin skin;
  skin.source = source;
  skin.skin = "data:image/png;base64," + base64_encode(bytes);
  skin.slim = slim;
  // The header says 64 wide, so the decoder behind face_colors gets no larger image.
  if (auto face = face_colors(bytes)) skin.face = std::move(*face);
  return skin;
}

Result<std::optional<OfflineSkin>> resolve_offline_skin(std::string_view nickname) {
  // Trimmed before validation, so spaces around a pasted name do not make it invalid.
  const std::string name = trim_unicode(nickname);
  if (!valid_nickname(name)) return fail("Никнейм: 3–16 символов, латиница, цифры и _");
  OSTREL_TRY(HttpClient client, http_client());
  Lookup mojang = ask_mojang(client, name);
  if (auto* a = std::get_if<SkinAddress>(&mojang)) {
    // An address from Mojang settles the matter: if its download or check fails, that error is
    // returned and the community service is not asked.
    OSTREL_TRY(OfflineSkin skin, fetch_skin_png(client, a->url, kMojangSkinSource, a->slim));
    return std::optional<OfflineSkin>(std::move(skin));
  }
  Lookup community = ask_community(client, name);
  if (auto* a = std::get_if<SkinAddress>(&community)) {
    OSTREL_TRY(OfflineSkin skin, fetch_skin_png(client, a->url, kElyBySkinSource, a->slim));
    return std::optional<OfflineSkin>(std::move(skin));
  }
  auto* m = std::get_if<Failed>(&mojang);
  auto* c = std::get_if<Failed>(&community);
  // An error needs both services to fail. If Mojang fails and the community service answers 404,
  // the result is the empty optional.
  if (m && c) return fail("Скин не получен: " + m->text + "; " + c->text);
  return std::optional<OfflineSkin>();
}

}  // namespace ostrel
