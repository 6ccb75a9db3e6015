/*
 * Exercises the skin pack code through its functions: decoding payloads, choosing the pack format,
 * writing metadata and icon, and building, enabling and removing the pack in an instance
 * directory. Small helpers make the PNGs and jars, and results are compared with exact bytes or
 * strings, so a change of wording, key order or line order fails. Tests that touch files use their
 * own temporary directory, where options.txt carries state from build to removal.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include "core/digest.h"
#include "core/png.h"
#include "skinpack/skin_pack.h"
#include "support/temp_dir.h"

namespace ostrel::skinpack {
namespace {
namespace fs = std::filesystem;

// Writes fill to all four channels, then overwrites each fourth byte with alpha, so png_of(64, 64,
// 10) is an opaque grey of 10.
std::string png_of(uint32_t w, uint32_t h, uint8_t fill, uint8_t alpha = 255) {
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(static_cast<size_t>(w) * h * 4, fill);
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = alpha;
  return *encode_png(img);
}

// Face pixels red, hat layer transparent except its top-left pixel (blue).
std::string skin_with_hat_pixel() {
  Image img;
  img.width = img.height = 64;
  img.rgba.assign(64 * 64 * 4, 0);
  for (uint32_t y = 8; y < 16; ++y)
    for (uint32_t x = 8; x < 16; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = 200, p[3] = 255;
    }
  // Alpha 128 lets the icon test tell a copied colour from a blended one: 250 over the face's blue
  // of 0 would mix to about 125.
  uint8_t* hat = img.at(40, 8);
  hat[2] = 250, hat[3] = 128;
  return *encode_png(img);
}

std::string options_text(const fs::path& dir) { return test::read_file(dir / "options.txt"); }

void make_jar(const fs::path& jar, const std::string& version_json) {
  int err = 0;
  zip_t* z = zip_open(jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_TRUE(z);
  // With a last argument of 0, libzip neither copies nor frees the buffer and reads it in
  // zip_close, so the string has to live until then.
  auto* copy = new std::string(version_json);
  zip_source_t* src = zip_source_buffer(z, copy->data(), copy->size(), 0);
  zip_file_add(z, "version.json", src, ZIP_FL_OVERWRITE);
  ASSERT_EQ(zip_close(z), 0);
  delete copy;
}

TEST(SkinPayloadDecode, Errors) {
  struct Case {
    std::string payload;
    const char* error;
  } cases[] = {
      {"not base64 !!!", "Скин повреждён"},
      {base64_encode(png_of(64, 32, 1)), "Скин должен быть PNG 64×64"},
      {base64_encode("\xFF\xD8\xFF\xE0 a jpeg header that is long enough"), "Скин должен быть PNG 64×64"},
      {base64_encode(png_of(64, 64, 1).substr(0, 20)), "Скин должен быть PNG 64×64"},
      {base64_encode(png_of(64, 64, 1) + std::string(600000, '\0')), "Файл скина слишком большой"},
  };
  // The cut PNG keeps 20 bytes (signature 8, chunk length 4, chunk type 4, width 4) and so ends
  // before its height. The last case begins with a valid 64×64 PNG, so the size error must win
  // over a correct header.
  for (const auto& c : cases) {
    auto r = decode_skin(c.payload);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  std::string good = png_of(64, 64, 7);
  EXPECT_EQ(*decode_skin("  " + base64_encode(good) + "\n"), good);
}

TEST(SkinPackFormat, JarThenVersionText) {
  test::TempDir d;
  struct Case {
    const char* version_json;  // nullptr: no jar
    const char* version;
    uint32_t format;
  } cases[] = {
      {R"({"pack_version":{"resource":34,"data":48}})", "1.21", 34},
      {R"({"pack_version":{"resource_major":46}})", "1.21.4", 46},
      {R"({"pack_version":15})", "1.20.1", 15},
      {R"({"pack_version":-1})", "1.9", 2},
      {nullptr, "1.10.2", 2},
      {nullptr, "1.8.9", 1},
      {nullptr, "1.12.2", 3},
      {nullptr, "1.20.1", 4},
      {nullptr, "24w14a", 4},
  };
  // 1.20.1 gives 15 with a jar and 4 without, so the jar's number wins over the version string. A
  // negative number is ignored: -1 with 1.9 falls back to 2.
  for (const auto& c : cases) {
    fs::path jar = d / "client.jar";
    // The path is the same in each round; without this a nullptr case would read the jar of an
    // earlier one.
    fs::remove(jar);
    if (c.version_json) make_jar(jar, c.version_json);
    EXPECT_EQ(resource_pack_format(jar, c.version), c.format) << c.version;
  }
}

TEST(SkinPackMcmeta, PrettyWithFormatKeys) {
  EXPECT_EQ(write_pack_mcmeta(34),
            "{\n  \"pack\": {\n    \"description\": \"Скин из Ostrel Vizovide\",\n    \"pack_format\": 34\n  }\n}");
  // At 65 the single pack_format key gives way to a min and max pair, both holding the same
  // number.
  EXPECT_EQ(write_pack_mcmeta(65),
            "{\n  \"pack\": {\n    \"description\": \"Скин из Ostrel Vizovide\",\n    \"max_format\": 65,\n"
            "    \"min_format\": 65\n  }\n}");
}

TEST(SkinPackIcon, HatOverFaceEnlarged) {
  auto icon = decode_png(skin_pack_icon(skin_with_hat_pixel()));
  ASSERT_TRUE(icon.ok());
  ASSERT_EQ(icon->width, 64u);
  // The 8×8 face fills 64×64, so one skin pixel covers an 8×8 block: 3 / 8 is column 0, and 9 / 8
  // below is column 1.
  const uint8_t* hat = icon->at(3, 3);  // from the hat pixel (40, 8)
  EXPECT_EQ(hat[2], 250);
  EXPECT_EQ(hat[3], 255);
  const uint8_t* face = icon->at(9, 3);  // hat transparent there: the face
  EXPECT_EQ(face[0], 200);
  EXPECT_EQ(face[3], 255);
}

TEST(SkinPackBuild, WritesTexturesAndSwitchesItOn) {
  test::TempDir d;
  fs::path inst = d / "inst";
  test::write_file(inst / "options.txt", "fov:0.5\nresourcePacks:[\"vanilla\",\"file/Other.zip\"]\nlang:ru_ru\n");
  std::string wide = png_of(64, 64, 10), slim = png_of(64, 64, 20);
  Skin skin{base64_encode(wide), base64_encode(slim)};
  // The second round must give the same result, with the pack listed once. The jar does not exist,
  // so the format comes from 1.20.1, which gives 4.
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(build_skin_pack(inst, d / "missing.jar", "1.20.1", skin).ok());

  fs::path pack = skin_pack_dir(inst);
  fs::path entity = pack / "assets/minecraft/textures/entity";
  EXPECT_EQ(test::read_file(entity / "steve.png"), wide);
  EXPECT_EQ(test::read_file(entity / "alex.png"), slim);
  for (const char* n : {"alex", "ari", "efe", "kai", "makena", "noor", "steve", "sunny", "zuri"}) {
    EXPECT_EQ(test::read_file(entity / "player/wide" / (std::string(n) + ".png")), wide) << n;
    EXPECT_EQ(test::read_file(entity / "player/slim" / (std::string(n) + ".png")), slim) << n;
  }
  EXPECT_EQ(test::read_file(pack / "pack.mcmeta"), write_pack_mcmeta(4));
  EXPECT_TRUE(fs::exists(pack / "pack.png"));
  EXPECT_EQ(options_text(inst),
            "fov:0.5\nresourcePacks:[\"vanilla\",\"file/Other.zip\",\"file/ostrel-skin\"]\nlang:ru_ru\n"
            "incompatibleResourcePacks:[\"file/ostrel-skin\"]\n");

  // Removal takes the entry out of both lists but keeps the emptied incompatibleResourcePacks
  // line.
  remove_skin_pack(inst);
  EXPECT_FALSE(fs::exists(pack));
  EXPECT_EQ(options_text(inst),
            "fov:0.5\nresourcePacks:[\"vanilla\",\"file/Other.zip\"]\nlang:ru_ru\nincompatibleResourcePacks:[]\n");

  // Gone already: options.txt is left as it is, even naming the pack.
  test::write_file(inst / "options.txt", "resourcePacks:[\"file/ostrel-skin\"]\n");
  remove_skin_pack(inst);
  EXPECT_EQ(options_text(inst), "resourcePacks:[\"file/ostrel-skin\"]\n");
}

TEST(SkinPackBuild, BadSkinChangesNothing) {
  test::TempDir d;
  fs::path inst = d / "inst";
  test::write_file(inst / "options.txt", "fov:0.5\n");
  // Only the slim skin has the wrong size, so both must be checked before anything is written.
  Skin skin{base64_encode(png_of(64, 64, 1)), base64_encode(png_of(64, 32, 1))};
  auto r = build_skin_pack(inst, d / "none.jar", "1.20.1", skin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Скин должен быть PNG 64×64");
  EXPECT_FALSE(fs::exists(skin_pack_dir(inst)));
  EXPECT_EQ(options_text(inst), "fov:0.5\n");
}

TEST(SkinPackEnable, EntryByVersion) {
  struct Case {
    const char* version;
    const char* before;
    const char* after;
  } cases[] = {
      {"1.12.2", "", "resourcePacks:[\"ostrel-skin\"]\n"},
      {"1.12.2", "resourcePacks:[\"ostrel-skin\",\"x\"]\n", "resourcePacks:[\"x\",\"ostrel-skin\"]\n"},
      {"1.13", "", "resourcePacks:[\"vanilla\",\"file/ostrel-skin\"]\nincompatibleResourcePacks:[\"file/ostrel-skin\"]\n"},
      {"1.21.4", "incompatibleResourcePacks:[\"file/ostrel-skin\"]\n",
       "incompatibleResourcePacks:[\"file/ostrel-skin\"]\nresourcePacks:[\"vanilla\",\"file/ostrel-skin\"]\n"},
      {"24w14a", "", "resourcePacks:[\"vanilla\",\"file/ostrel-skin\"]\nincompatibleResourcePacks:[\"file/ostrel-skin\"]\n"},
      {"b1.7.3", "", "resourcePacks:[\"vanilla\",\"file/ostrel-skin\"]\nincompatibleResourcePacks:[\"file/ostrel-skin\"]\n"},
  };
  // 1.12.2 takes the bare name and 1.13 the file/ prefix; 24w14a and b1.7.3 are handled like 1.13.
  // An entry already listed moves to the end, so "ostrel-skin","x" becomes "x","ostrel-skin".
  for (const auto& c : cases) {
    test::TempDir d;
    // An empty before means no options.txt at all, so enabling has to create it.
    if (*c.before) test::write_file(d / "options.txt", c.before);
    ASSERT_TRUE(enable_skin_pack(d.path(), c.version).ok()) << c.version;
    EXPECT_EQ(options_text(d.path()), c.after) << c.version;
  }
}

}  // namespace
}  // namespace ostrel::skinpack
