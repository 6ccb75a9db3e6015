// Skins published for an offline nickname: Mojang's profile and session
// services first, then the community skin service. Skin addresses from their
// answers are fetched only over HTTPS from the three allowed skin hosts, and
// the image is checked before it is used.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

inline constexpr const char* kMojangSkinSource = "mojang";
// The community service's key, shared with the interface.
inline constexpr const char* kElyBySkinSource = "elyby";
// Prefixes the community service's failure texts.
inline constexpr const char* kElyByDisplayName = "Ely.by";

inline constexpr size_t kMaxSkinBytes = 262'144;

struct OfflineSkin {
  std::string source;
  std::string skin;  // "data:image/png;base64,..."
  bool slim = false;
  std::vector<std::string> face;  // FaceColors, or empty
  // source, skin, slim, face.
  OrderedJson to_json() const;
};

struct SkinAddress {
  std::string url;
  bool slim = false;
};

// 3 to 16 ASCII letters, digits and '_'.
bool valid_nickname(std::string_view name);

// The textures entry's address when it leads to an allowed skin host.
std::optional<SkinAddress> skin_url_from_textures(const Json* value);
// HTTPS on one of the three skin hosts (as their service settings name them).
bool allowed_skin_url(std::string_view url);

Result<OfflineSkin> fetch_skin_png(const HttpClient& client, const std::string& url, const std::string& source,
                                   bool slim);

// Nothing when neither service has a skin for the name.
Result<std::optional<OfflineSkin>> resolve_offline_skin(std::string_view nickname);

}  // namespace ostrel
