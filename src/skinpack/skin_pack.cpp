/*
 * Turns a player's two Base64 skins into a resource pack inside the instance and keeps the pack
 * lists in options.txt in step with it. Building decodes the skins, clears the old pack directory,
 * writes textures, metadata and an icon, and edits options.txt last, so a failed file write leaves
 * the lists as they were. Removal goes the other way round: the lists are cleaned first, then the
 * directory is deleted.
 */
#include "skinpack/skin_pack.h"

#include <zip.h>

#include <array>
#include <optional>

#include "core/zip_util.h"
#include "core/digest.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/options_file.h"
#include "core/png.h"
#include "core/text.h"
#include "core/version_label.h"
#include "platform/platform.h"

namespace ostrel::skinpack {
namespace fs = std::filesystem;
namespace {

constexpr std::array<const char*, 9> kCharacters = {"alex", "ari", "efe", "kai", "makena", "noor", "steve", "sunny", "zuri"};
constexpr std::string_view kPackName = "ostrel-skin";
constexpr std::string_view kFileEntry = "file/ostrel-skin";

// A failed read, whatever its cause, becomes nullopt, which sends resource_pack_format on to its
// version table.
std::optional<std::string> read_jar_entry(const fs::path& jar, const char* name) {
  auto data = read_zip_entry(jar, name, 16u << 20);
  if (!data) return std::nullopt;
  return std::move(data).value();
}

// Negative numbers, fractions and values above UINT32_MAX give nullopt instead of being cut down
// to 32 bits.
std::optional<uint32_t> non_negative(const Json& j) {
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    if (v <= UINT32_MAX) return static_cast<uint32_t>(v);
  }
  if (j.is_number_integer() && j.get<int64_t>() >= 0 && j.get<int64_t>() <= UINT32_MAX)
    return static_cast<uint32_t>(j.get<int64_t>());
  return std::nullopt;
}

Status write_pack_file(const fs::path& path, std::string_view data) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(io_error_text(path.parent_path(), ec));
  return write_file_atomic(path, data);
}

// Vectors compare element by element: 1.12.2 as {1, 12, 2} is below {1, 13} and counts as old,
// while 1.13 is equal and does not. The prefix test keeps version names of other forms out of the
// old group.
bool old_version(std::string_view version) {
  std::vector<uint64_t> nums = version_numbers(version);
  const std::vector<uint64_t> v113 = {1, 13};
  return version.starts_with("1.") && nums < v113;
}

Status write_list(const fs::path& instance_dir, std::string_view key, const std::vector<std::string>& list) {
  return write_option_value(instance_dir / "options.txt", key, dump_compact(Json(list)));
}

}  // namespace

fs::path skin_pack_dir(const fs::path& instance_dir) { return instance_dir / "resourcepacks" / std::string(kPackName); }

Result<std::string> decode_skin(std::string_view base64) {
  auto bytes = base64_decode(trim_unicode(base64));
  if (!bytes) return fail("Скин повреждён");
  const std::string& b = *bytes;
  static const unsigned char kSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
  };
  // A PNG holds its width in bytes 16 to 19 and its height in bytes 20 to 23, both big-endian. The
  // length test must come first because be32(20) reads up to byte 23. Only the header is examined;
  // the pixel data is not decoded here.
  if (b.size() <= 23 || b.compare(0, 8, reinterpret_cast<const char*>(kSig), 8) != 0 || be32(16) != 64 ||
      be32(20) != 64)
    return fail("Скин должен быть PNG 64×64");
  if (b.size() > 524288) return fail("Файл скина слишком большой");
  return b;
}

uint32_t resource_pack_format(const fs::path& client_jar, std::string_view version) {
  if (auto text = read_jar_entry(client_jar, "version.json")) {
    if (auto j = parse_json(*text); j && j->is_object()) {
      // pack_version may be a plain number or an object; in an object "resource" is tried before
      // "resource_major". A value that fits neither form falls through to the version table
      // instead of failing.
      if (auto it = j->find("pack_version"); it != j->end()) {
        if (auto n = non_negative(*it)) return *n;
        if (it->is_object()) {
          if (auto r = it->find("resource"); r != it->end())
            if (auto n = non_negative(*r)) return *n;
          if (auto r = it->find("resource_major"); r != it->end())
            if (auto n = non_negative(*r)) return *n;
        }
      }
    }
  }
  // For example 1.8.9 gives 1, 1.10 gives 2 and 1.12.2 gives 3. Later versions, and those that do
  // not begin with 1, get 4.
  auto nums = version_numbers(version);
  if (nums.size() >= 2 && nums[0] == 1) {
    uint64_t minor = nums[1];
    if (minor <= 8) return 1;
    if (minor <= 10) return 2;
    if (minor <= 12) return 3;
  }
  return 4;
}

std::string write_pack_mcmeta(uint32_t format) {
  Json pack = Json::object();
  pack["description"] = "Скин из Ostrel Vizovide";
  // Up to 64 the format is one number; from 65 on it is written as a range whose two ends are
  // equal.
  if (format <= 64) {
    pack["pack_format"] = format;
  } else {
    pack["max_format"] = format;
    pack["min_format"] = format;
  }
  return dump_pretty(Json{{"pack", pack}});
}

std::string skin_pack_icon(std::string_view skin_png) {
  auto img = decode_png(skin_png, 64);
  if (!img || img->width != 64 || img->height < 16) return {};
  Image icon;
  icon.width = icon.height = 64;
  icon.rgba.resize(64 * 64 * 4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      // Each 8×8 block of the icon shows one skin pixel. At x = 20, y = 9 the hat pixel is (42,
      // 9); if its alpha is 0, the face pixel (10, 9) is taken. Rows 8 to 15 are the only ones
      // read, hence the minimum height of 16 above.
      const uint8_t* hat = img->at(40 + x / 8, 8 + y / 8);
      const uint8_t* src = hat[3] != 0 ? hat : img->at(8 + x / 8, 8 + y / 8);
      uint8_t* dst = icon.at(x, y);
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
  auto png = encode_png(icon);
  return png ? *png : std::string();
}

Status enable_skin_pack(const fs::path& instance_dir, std::string_view version) {
  bool old = old_version(version);
  std::string entry(old ? kPackName : kFileEntry);
  std::vector<std::string> packs = read_option_list(instance_dir, "resourcePacks");
  // Erasing the entry before appending it leaves it in the list once and in last place, so
  // repeated launches add no duplicates: [file/ostrel-skin, file/a] becomes [file/a, vanilla,
  // file/ostrel-skin].
  std::erase(packs, entry);
  if (!old && std::find(packs.begin(), packs.end(), "vanilla") == packs.end()) packs.push_back("vanilla");
  packs.push_back(entry);
  OSTREL_CHECK(write_list(instance_dir, "resourcePacks", packs));
  if (old) return {};
  std::vector<std::string> incompatible = read_option_list(instance_dir, "incompatibleResourcePacks");
  // An entry already listed needs no second write of options.txt.
  if (std::find(incompatible.begin(), incompatible.end(), entry) != incompatible.end()) return {};
  incompatible.push_back(entry);
  return write_list(instance_dir, "incompatibleResourcePacks", incompatible);
}

Status build_skin_pack(const fs::path& instance_dir, const fs::path& client_jar, std::string_view version,
                       const Skin& skin) {
  // Both skins are checked before the disk is touched, so a bad one leaves an earlier pack whole.
  OSTREL_TRY(std::string wide, decode_skin(skin.wide));
  OSTREL_TRY(std::string slim, decode_skin(skin.slim));
  fs::path dir = skin_pack_dir(instance_dir);
  std::error_code ec;
  fs::remove_all(dir, ec);

  fs::path entity = dir / "assets" / "minecraft" / "textures" / "entity";
  // Both texture layouts are written whatever the version: two files directly under entity, then a
  // wide and a slim copy for each of the nine names, 18 files in all.
  OSTREL_CHECK(write_pack_file(entity / "steve.png", wide));
  OSTREL_CHECK(write_pack_file(entity / "alex.png", slim));
  for (const char* name : kCharacters) {
    OSTREL_CHECK(write_pack_file(entity / "player" / "wide" / (std::string(name) + ".png"), wide));
    OSTREL_CHECK(write_pack_file(entity / "player" / "slim" / (std::string(name) + ".png"), slim));
  }
  OSTREL_CHECK(write_pack_file(dir / "pack.mcmeta", write_pack_mcmeta(resource_pack_format(client_jar, version))));
  // A skin that yields no icon is not an error; the pack then goes without pack.png.
  if (std::string icon = skin_pack_icon(wide); !icon.empty()) OSTREL_CHECK(write_pack_file(dir / "pack.png", icon));
  return enable_skin_pack(instance_dir, version);
}

void remove_skin_pack(const fs::path& instance_dir) {
  fs::path dir = skin_pack_dir(instance_dir);
  std::error_code ec;
  // Without the pack directory the function stops here, and options.txt is neither read nor
  // written.
  if (!fs::exists(dir, ec)) return;
  for (const char* key : {"resourcePacks", "incompatibleResourcePacks"}) {
    std::vector<std::string> list = read_option_list(instance_dir, key);
    // Both spellings are erased because enable_skin_pack picks one by game version. The list is
    // written back only if something was erased, and a failed write does not stop the directory
    // from being deleted.
    size_t removed = std::erase_if(list, [](const std::string& s) { return s == kFileEntry || s == kPackName; });
    if (removed) (void)write_list(instance_dir, key, list);
  }
  fs::remove_all(dir, ec);
}

}  // namespace ostrel::skinpack
