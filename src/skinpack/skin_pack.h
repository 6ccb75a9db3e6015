// The resource pack `ostrel-skin` that shows an offline player's chosen skin in
// the game: every default character's texture replaced, switched on in the
// instance's options.txt; removed again for a launch without a skin.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel::skinpack {

struct Skin {
  std::string wide;  // Base64 PNG, 64×64
  std::string slim;
};

// <instance>/resourcepacks/ostrel-skin
std::filesystem::path skin_pack_dir(const std::filesystem::path& instance_dir);

// Base64 → PNG bytes of a 64×64 skin, or "Скин повреждён", "Скин должен быть
// PNG 64×64", "Файл скина слишком большой".
Result<std::string> decode_skin(std::string_view base64);

// The pack format of the client jar's version.json, else one derived from the
// game version.
uint32_t resource_pack_format(const std::filesystem::path& client_jar, std::string_view version);
std::string write_pack_mcmeta(uint32_t format);
// The front of the head with the hat over it, enlarged to 64×64; empty when
// the skin cannot give one.
std::string skin_pack_icon(std::string_view skin_png);

Status enable_skin_pack(const std::filesystem::path& instance_dir, std::string_view version);
Status build_skin_pack(const std::filesystem::path& instance_dir, const std::filesystem::path& client_jar,
                       std::string_view version, const Skin& skin);
void remove_skin_pack(const std::filesystem::path& instance_dir);

}  // namespace ostrel::skinpack
