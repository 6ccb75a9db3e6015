/*
 * Checks listing, switching and removing resource packs and shader packs, whose state lives
 * outside the pack itself: in the resourcePacks list of options.txt, or in config/iris.properties.
 * The tests write pack folders and settings with put, call an operation with a kind string, and
 * compare the settings file byte for byte afterwards. Kinds are checked before names, and removing
 * a resource pack also takes it off the list. The last test goes through the program's commands.
 */
#include "mods/packs.h"

#include <gtest/gtest.h>

#include "instances/instance_fixture.h"
#include "support/run_ostrel.h"

namespace fs = std::filesystem;

namespace ostrel::mods {
namespace {

using Packs = test::GameDirTest;

std::string error_of(const Status& s) { return s ? std::string("ok") : s.error(); }

std::vector<std::string> shown(const PackList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.entries) out.push_back(e.name + (e.enabled ? " on" : " off"));
  return out;
}

TEST_F(Packs, ResourcePacksFollowTheOptionsList) {
  put("a", "options.txt", "lang:ru_ru\r\nresourcePacks:[\"vanilla\",\"file/A.zip\",\"fabric\"]\r\n");
  put("a", "resourcepacks/A.zip");
  put("a", "resourcepacks/B.zip");
  put("a", "resourcepacks/pack.ZIP");
  put("a", "resourcepacks/pack.rar");
  put("a", "resourcepacks/Folder/pack.mcmeta", "1234");
  put("a", "resourcepacks/Folder/assets/x.png", "123456");
  put("a", "resourcepacks/ostrel-skin/pack.mcmeta");
  auto list = list_packs({game_dir(), "a"}, "resourcepack");
  ASSERT_TRUE(list) << list.error();
  // The .zip ending counts in either case, unlike .jar for mods, and .rar is left out. The
  // ostrel-skin folder is missing although it holds a pack.mcmeta just as Folder does.
  EXPECT_EQ(shown(*list), (std::vector<std::string>{"A.zip on", "B.zip off", "Folder off", "pack.ZIP off"}));
  // A folder's size is the sum of the files below it, nested ones included: 4 + 6 = 10.
  EXPECT_EQ(list->entries[2].size, 10u);
  EXPECT_TRUE(list->entries[2].is_dir);
  EXPECT_EQ(list->folder, (inst("a") / "resourcepacks").string());
  EXPECT_FALSE(list->iris);

  ASSERT_TRUE(set_pack_enabled({game_dir(), "a"}, "resourcepack", "B.zip", true));
  // The file was written with CRLF and comes back with LF throughout. Entries without a file in
  // resourcepacks, such as vanilla and fabric, keep their places, and the new pack goes to the
  // end.
  EXPECT_EQ(test::read_file(inst("a") / "options.txt"),
            "lang:ru_ru\nresourcePacks:[\"vanilla\",\"file/A.zip\",\"fabric\",\"file/B.zip\"]\n");
  ASSERT_TRUE(set_pack_enabled({game_dir(), "a"}, "resourcepack", "A.zip", false));
  EXPECT_EQ(test::read_file(inst("a") / "options.txt"),
            "lang:ru_ru\nresourcePacks:[\"vanilla\",\"fabric\",\"file/B.zip\"]\n");
}

TEST_F(Packs, EnablingWithoutAListStartsFromVanilla) {
  // The similar key must not be taken for the list: it stays empty, and a resourcePacks line of
  // its own is added after it.
  put("a", "options.txt", "fov:0.0\nincompatibleResourcePacks:[]\n");
  put("a", "resourcepacks/B.zip");
  ASSERT_TRUE(set_pack_enabled({game_dir(), "a"}, "resourcepack", "B.zip", true));
  ASSERT_TRUE(set_pack_enabled({game_dir(), "a"}, "resourcepack", "B.zip", true));  // no second entry
  EXPECT_EQ(test::read_file(inst("a") / "options.txt"),
            "fov:0.0\nincompatibleResourcePacks:[]\nresourcePacks:[\"vanilla\",\"file/B.zip\"]\n");
}

TEST_F(Packs, ShaderStateComesFromIrisProperties) {
  // X.zip is on when shaderPack names it and enableShaders is not false; a missing enableShaders
  // counts as true. Spaces around the value are dropped, but a space before the equals sign makes
  // it another key, so that row stays off.
  struct Case {
    std::optional<std::string> props;
    bool x_on;
  } cases[] = {
      {std::nullopt, false},
      {"shaderPack=X.zip\nenableShaders=false\n", false},
      {"shaderPack=X.zip\nenableShaders=true\n", true},
      {"shaderPack = X.zip\n", false},
      {"shaderPack=  X.zip  \r\n", true},
      {"shaderPack=\nenableShaders=true\n", false},
      {"enableShaders=true\n", false},
  };
  put("a", "shaderpacks/X.zip");
  for (const auto& c : cases) {
    // Clears the properties of the row before, so the row without props really runs with no file.
    fs::remove_all(inst("a") / "config");
    if (c.props) put("a", "config/iris.properties", *c.props);
    auto list = list_packs({game_dir(), "a"}, "shader");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].enabled, c.x_on) << c.props.value_or("(none)");
  }
}

TEST_F(Packs, SwitchingShaders) {
  put("a", "shaderpacks/X.zip");
  put("a", "shaderpacks/Y.zip");
  put("a", "config/iris.properties", "# Iris\nshaderPack=X.zip\nenableShaders=false\nmaxShadowRenderDistance=32\n");
  ASSERT_TRUE(set_pack_enabled({game_dir(), "a"}, "shader", "X.zip", true));
  // Only the enableShaders value changes; the comment line, the unrelated setting and their order
  // stay.
  EXPECT_EQ(test::read_file(inst("a") / "config/iris.properties"),
            "# Iris\nshaderPack=X.zip\nenableShaders=true\nmaxShadowRenderDistance=32\n");
  // Switching any pack off turns shaders off; the chosen pack stays written.
  ASSERT_TRUE(set_pack_enabled({game_dir(), "a"}, "shader", "Y.zip", false));
  EXPECT_EQ(test::read_file(inst("a") / "config/iris.properties"),
            "# Iris\nshaderPack=X.zip\nenableShaders=false\nmaxShadowRenderDistance=32\n");

  put("b", "shaderpacks/Y.zip");
  ASSERT_TRUE(set_pack_enabled({game_dir(), "b"}, "shader", "Y.zip", false));
  // With no properties file to begin with, one is created holding the switch alone, and no
  // shaderPack line is made up for the pack named in the call.
  EXPECT_EQ(test::read_file(inst("b") / "config/iris.properties"), "enableShaders=false\n");
}

TEST_F(Packs, IrisModAndTheSkinPackName) {
  // The iris flag comes from file names in mods: Iris-1.7.jar counts despite its capital, while
  // iris.jar.disabled does not, because a switched-off mod is not loaded.
  struct Case {
    std::vector<std::string> mods;
    bool iris;
  } cases[] = {
      {{"Iris-1.7.jar"}, true},
      {{"sodium.jar", "iris-mc1.21.jar"}, true},
      {{"iris.jar.disabled"}, false},
      {{"oculus.jar"}, false},
      {{}, false},
  };
  put("a", "shaderpacks/ostrel-skin/shaders.properties");
  for (const auto& c : cases) {
    fs::remove_all(inst("a") / "mods");
    for (const auto& m : c.mods) put("a", "mods/" + m);
    auto list = list_packs({game_dir(), "a"}, "shader");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->iris, c.iris) << (c.mods.empty() ? "" : c.mods.back());
    // Only the resource pack of that name is the launcher's own.
    EXPECT_EQ(shown(*list), std::vector<std::string>{"ostrel-skin off"});
  }
}

TEST_F(Packs, RemoveSwitchesOffThenDeletes) {
  put("a", "options.txt", "resourcePacks:[\"vanilla\",\"file/A.zip\",\"file/Dir\"]\n");
  put("a", "resourcepacks/A.zip");
  put("a", "resourcepacks/Dir/pack.mcmeta");
  test::write_file(tmp_ / "outside/keep.txt", "keep");
  // Removing a link must delete the link and not follow it; keep.txt behind it is checked at the
  // end.
  fs::create_directory_symlink(tmp_ / "outside", inst("a") / "resourcepacks" / "Link");
  ASSERT_TRUE(remove_pack({game_dir(), "a"}, "resourcepack", "A.zip"));
  ASSERT_TRUE(remove_pack({game_dir(), "a"}, "resourcepack", "Dir"));
  ASSERT_TRUE(remove_pack({game_dir(), "a"}, "resourcepack", "Link"));
  EXPECT_EQ(test::read_file(inst("a") / "options.txt"), "resourcePacks:[\"vanilla\"]\n");
  // symlink_status looks at the entry itself. A plain exists follows links and would report a
  // dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst("a") / "resourcepacks/A.zip")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst("a") / "resourcepacks/Dir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst("a") / "resourcepacks/Link")));
  EXPECT_EQ(test::read_file(tmp_ / "outside/keep.txt"), "keep");

  // Unlike remove_mod, removing a pack that is not there is an error. Only its beginning is
  // compared, so the reason after the colon stays open.
  auto missing = remove_pack({game_dir(), "a"}, "resourcepack", "Nope.zip");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Не удалось удалить Nope.zip: ")) << missing.error();
}

TEST_F(Packs, RefusesUnknownKindsAndBadNames) {
  put("a", "resourcepacks/A.zip");
  put("a", "options.txt", "resourcePacks:[]\n");
  // Kinds are matched exactly: the capital in "Shader" makes it unknown.
  EXPECT_EQ(list_packs({game_dir(), "a"}, "Shader").error(), "Неизвестный тип пака");
  EXPECT_EQ(error_of(set_pack_enabled({game_dir(), "a"}, "mods", "A.zip", true)), "Неизвестный тип пака");
  EXPECT_EQ(error_of(remove_pack({game_dir(), "a"}, "", "A.zip")), "Неизвестный тип пака");
  EXPECT_EQ(error_of(set_pack_enabled({game_dir(), "a"}, "x", "../A.zip", true)), "Неизвестный тип пака");  // kind first
  for (std::string bad : {"", "..", "../A.zip", "sub/A.zip", "sub\\A.zip"}) {
    EXPECT_EQ(error_of(set_pack_enabled({game_dir(), "a"}, "resourcepack", bad, true)), "Некорректное имя пака") << bad;
    EXPECT_EQ(error_of(remove_pack({game_dir(), "a"}, "resourcepack", bad)), "Некорректное имя пака") << bad;
  }
  EXPECT_EQ(error_of(set_pack_enabled({game_dir(), "a"}, "resourcepack", "B.zip", true)), "Пак B.zip не найден");
  EXPECT_EQ(error_of(set_pack_enabled({game_dir(), "../a"}, "resourcepack", "A.zip", true)), "Установка не найдена");
  // Nothing was written by the refused calls, including the one for B.zip, whose file is looked
  // for before the list is touched.
  EXPECT_EQ(test::read_file(inst("a") / "options.txt"), "resourcePacks:[]\n");
  EXPECT_TRUE(fs::exists(inst("a") / "resourcepacks/A.zip"));
}

TEST_F(Packs, MissingFolderAndCommandsThroughTheProgram) {
  // Neither the instance nor its shaderpacks folder exists yet. The listing still succeeds and
  // names the path where the folder would be.
  auto r = test::invoke("list_packs", R"({"instanceId":"a","kind":"shader"})", env());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            R"({"entries":[],"folder":")" + (inst("a") / "shaderpacks").string() + R"(","iris":false})");

  put("a", "resourcepacks/A.zip", "12");
  // There is no options.txt here, so enabling has to create it; the listing that follows reads the
  // state back in a separate command.
  auto on = test::invoke("set_pack_enabled", R"({"instanceId":"a","kind":"resourcepack","name":"A.zip","enabled":true})",
                         env());
  EXPECT_EQ(on.exit_code, 0) << on.out;
  auto list = test::invoke("list_packs", R"({"instanceId":"a","kind":"resourcepack"})", env());
  EXPECT_EQ(list.answer()["entries"], Json::parse(R"([{"name":"A.zip","size":2,"isDir":false,"enabled":true}])"));
  // Searching the raw output as well pins the order in which the keys are written.
  EXPECT_NE(list.out.find(R"({"name":"A.zip","size":2,"isDir":false,"enabled":true})"), std::string::npos);
  auto bad = test::invoke("list_packs", R"({"instanceId":"a","kind":"mod"})", env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.answer(), "Неизвестный тип пака");
}

}  // namespace
}  // namespace ostrel::mods
