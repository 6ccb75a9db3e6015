/*
 * Works out the default arm model of an offline name and loads a dropped PNG. The model comes from
 * the hash of the name's offline UUID, and the game version decides how that hash is used. The
 * file reader checks extension and size but does not look at the image data.
 */
#include "offline_skin/skin_files.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include "core/fs_util.h"
#include "core/offline_identity.h"
#include "core/text.h"
#include "core/version_label.h"
#include "platform/platform.h"

namespace ostrel {

namespace {

// One character that is not a hex digit makes the whole result 0. Sixteen digits fill the 64 bits;
// "1f" gives 31.
uint64_t hex_u64(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) {
    unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
    if (d == 16) return 0;
    v = (v << 4) | d;
  }
  return v;
}

// The 32-bit hash code of the 128-bit UUID, as the game computes it.
int32_t uuid_hash(std::string_view hex32) {
  uint64_t most = 0, least = 0;
  // Text of any other length leaves both halves zero, so the hash is 0.
  if (hex32.size() == 32) {
    most = hex_u64(hex32.substr(0, 16));
    least = hex_u64(hex32.substr(16));
  }
  const uint64_t x = most ^ least;
  return static_cast<int32_t>(static_cast<uint32_t>(x >> 32) ^ static_cast<uint32_t>(x));
}

// A shorter list that is a prefix counts as below: {1, 19} is below {1, 19, 3}, while {1, 8} is
// not below {1, 8}.
bool numbers_below(const std::vector<uint64_t>& a, std::initializer_list<uint64_t> b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

std::string offline_skin_model(std::string_view name, std::string_view version) {
  ParsedLabel parsed = parse_version_label(version);
  const std::string text = parsed.game_version ? *parsed.game_version : std::string(version);
  const int32_t hash = uuid_hash(offline_uuid(sanitize_offline_name(name)));
  // Text without the "1." prefix skips both older rules and uses the 18-way choice.
  if (text.size() >= 2 && text.compare(0, 2, "1.") == 0) {
    const auto n = version_numbers(text);
    if (numbers_below(n, {1, 8})) return "wide";
    if (numbers_below(n, {1, 19, 3})) return (hash & 1) ? "slim" : "wide";
  }
  // In C++ the remainder keeps the sign of the hash, so 18 is added and the remainder taken again:
  // a hash of -5 gives 13, which is "wide".
  const int index = ((hash % 18) + 18) % 18;
  return index <= 8 ? "slim" : "wide";
}

Result<std::string> read_skin_png(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() != 4 || !iequals_ascii(std::string_view(ext).substr(1), "png")) return fail("Скин — это файл .png");
  std::error_code ec;
  // Asked before reading, so a huge file is refused without being loaded.
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(io_error_text(path, ec));
  if (size > kMaxSkinFileBytes) return fail("Файл слишком большой для скина (больше 1 МБ)");
  auto bytes = read_file(path);
  if (!bytes) return bytes.prefixed(path_text(path) + ": ");
  // A file that grew since its size was read is refused all the same.
  if (bytes->size() > kMaxSkinFileBytes) return fail("Файл слишком большой для скина (больше 1 МБ)");
  return std::move(bytes).value();
}

}  // namespace ostrel
