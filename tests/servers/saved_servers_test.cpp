#include <gtest/gtest.h>

#include "core/game_dir.h"
#include "nbt_writer.h"
#include "servers/nbt.h"
#include "servers/saved_servers.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using servers::NbtType;
using servers::read_nbt;
using test::be;
using test::compound;
using test::Entry;
using test::named;
using test::nbt_str;
using test::servers_dat;

TEST(Nbt, ReadsNestedTagsAndJavaStrings) {
  // NUL as C0 80 and U+1F600 as two encoded surrogates, the way Java writes them.
  std::string java_text = std::string("a\xC0\x80") + "\xED\xA0\xBD\xED\xB8\x80";
  std::string bytes = named(10, "root", compound({named(8, "s", nbt_str(java_text)),
                                                  named(4, "l", be(0xFFFFFFFFFFFFFFFFull, 8)),
                                                  named(7, "b", be(2, 4) + "xy"),
                                                  named(9, "empty", std::string(1, '\0') + be(0, 4))}));
  auto root = read_nbt(bytes);
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_EQ(root->name, "root");
  ASSERT_NE(root->tag.string_at("s"), nullptr);
  EXPECT_EQ(*root->tag.string_at("s"), std::string("a\0", 2) + "\xF0\x9F\x98\x80");
  EXPECT_EQ(root->tag.find("l")->integer, -1);
  EXPECT_EQ(root->tag.find("b")->text, "xy");
  EXPECT_EQ(root->tag.find("empty")->type, NbtType::List);
  EXPECT_EQ(root->tag.string_at("l"), nullptr);  // not a string tag
}

TEST(Nbt, RefusesHostileOrForeignInput) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += std::string(1, '\x0A') + nbt_str("d");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"gzip", std::string("\x1F\x8B\x08\x00", 4) + servers_dat({})},
      {"end tag as root", std::string(1, '\0')},
      {"unknown type", named(13, "", "")},
      {"string longer than the data", named(8, "", be(0xFFFF, 2) + "ab")},
      {"byte array longer than the data", named(7, "", be(0x7FFFFFFF, 4))},
      {"negative array length", named(11, "", be(0xFFFFFFFF, 4))},
      {"list count beyond the data", named(9, "", std::string(1, '\x0A') + be(0x7FFFFFFF, 4))},
      {"list of end tags with a count", named(9, "", std::string(1, '\0') + be(5, 4))},
      {"unterminated compound", named(10, "", named(1, "x", "\x01"))},
      {"nested too deeply", deep},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(read_nbt(bytes).ok()) << what;
  // 512 levels are still read.
  std::string ok = std::string(1, '\x0A') + nbt_str("");
  for (int i = 0; i < 511; ++i) ok += std::string(1, '\x0A') + nbt_str("d");
  ok += std::string(512, '\0');
  EXPECT_TRUE(read_nbt(ok).ok());
}

TEST(ServersDat, EntriesAsTheGameSavedThem) {
  auto list = servers::parse_servers_dat(servers_dat({{"mc.example.org", "Main", "QUJD"},
                                                      {"  ", "blank", {}},
                                                      {{}, "no ip", {}},
                                                      {"play.example.org", {}, ""},
                                                      {"x.example.org", "", {}}}),
                                         "src");
  auto j = servers::serialize_saved_servers(list);
  EXPECT_EQ(j.dump(),
            R"([{"name":"Main","address":"mc.example.org","icon":"data:image/png;base64,QUJD","source":"src"},)"
            R"({"name":"play.example.org","address":"play.example.org","icon":"data:image/png;base64,","source":"src"},)"
            R"({"name":"","address":"x.example.org","icon":null,"source":"src"}])");

  // An ip of another tag type counts as missing; other root shapes give nothing.
  std::string numeric_ip = named(10, "", compound({named(9, "servers", test::list(10, {compound({test::int_tag("ip", 5)})}))}));
  EXPECT_TRUE(servers::parse_servers_dat(numeric_ip, "s").empty());
  EXPECT_TRUE(servers::parse_servers_dat(named(9, "", test::list(10, {})), "s").empty());
  EXPECT_TRUE(servers::parse_servers_dat(named(10, "", compound({test::str_tag("servers", "x")})), "s").empty());
}

class SavedServers : public ::testing::Test {
 protected:
  void SetUp() override { set_game_dir_override(game()); }
  void TearDown() override { set_game_dir_override(std::nullopt); }
  std::filesystem::path game() const { return tmp_ / ".minecraft"; }
  void instance(const std::string& id, const std::string& name, int64_t last_played, const std::string& dat) {
    auto dir = game() / "instances" / id;
    test::write_file(dir / "instance.json", Json{{"id", id}, {"name", name}, {"version", "Release 1.21"},
                                                 {"lastPlayed", last_played}}.dump());
    if (!dat.empty()) test::write_file(dir / "servers.dat", dat);
  }
  test::TempDir tmp_;
};

TEST_F(SavedServers, NothingSavedAnywhere) {
  std::filesystem::create_directories(game());
  EXPECT_EQ(servers::serialize_saved_servers(servers::saved_servers_blocking()).dump(), "[]");
}

TEST_F(SavedServers, MergedAcrossFoldersFirstOccurrenceWins) {
  test::write_file(game() / "servers.dat", servers_dat({{"Shared.Example.org", "shared", {}}}));
  // Played later, so listed (and read) first among the instances.
  instance("b", "Второй", 200, servers_dat({{"shared.example.org", "dup", {}}, {"mc.example.org", "b1", {}},
                                            {" mc.example.org", "blank kept", {}}}));
  instance("a", "Первый", 100, servers_dat({{"MC.EXAMPLE.ORG", "a1", {}}, {"a.example.org", "a2", {}}}));
  instance("gz", "Сжатый", 50, std::string("\x1F\x8B", 2) + servers_dat({{"gz.example.org", {}, {}}}));
  // A folder without instance.json is not an instance and is not read.
  test::write_file(game() / "instances" / "stray" / "servers.dat", servers_dat({{"stray.example.org", {}, {}}}));

  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& s : servers::saved_servers_blocking()) got.emplace_back(s.address, s.source);
  std::vector<std::pair<std::string, std::string>> want = {{"Shared.Example.org", "Общая папка .minecraft"},
                                                           {"mc.example.org", "Второй"},
                                                           {" mc.example.org", "Второй"},
                                                           {"a.example.org", "Первый"}};
  EXPECT_EQ(got, want);
}

TEST(SavedServersCommand, AnswersThroughTheProgram) {
  test::TempDir tmp;
  test::write_file(tmp / ".minecraft" / "servers.dat", servers_dat({{"mc.example.org", "Main", {}}}));
  auto r = test::invoke("saved_servers", std::nullopt,
                        {{"HOME", tmp.path().string()}, {"APPDATA", tmp.path().string()},
                         {"XDG_CONFIG_HOME", (tmp / "cfg").string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find_last_not_of('\n') + 1),
            R"([{"name":"Main","address":"mc.example.org","icon":null,"source":"Общая папка .minecraft"}])");
}

}  // namespace
}  // namespace ostrel
