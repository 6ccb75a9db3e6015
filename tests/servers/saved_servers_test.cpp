/*
 * Checks the path from servers.dat bytes to the list of saved servers: the NBT reader with its
 * limits, the conversion of entries to JSON, and the merge over the shared folder and the
 * instances. Input is built in memory with the NBT writer helpers, so broken lengths and counts
 * can be written as easily as correct ones. The SavedServers fixture redirects the game directory
 * for calls made in process, while the command tests start the program with a temporary home and
 * read its answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  // The empty list declares element type 0, the end tag, which is accepted because its count is 0.
  std::string bytes = named(10, "root", compound({named(8, "s", nbt_str(java_text)),
                                                  named(4, "l", be(0xFFFFFFFFFFFFFFFFull, 8)),
                                                  named(7, "b", be(2, 4) + "xy"),
                                                  named(9, "empty", std::string(1, '\0') + be(0, 4))}));
  auto root = read_nbt(bytes);
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_EQ(root->name, "root");
  ASSERT_NE(root->tag.string_at("s"), nullptr);
  // The explicit length 2 keeps the NUL, where a plain literal would stop. The surrogates D83D and
  // DE00 join into one four-byte UTF-8 character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(*root->tag.string_at("s"), std::string("a\0", 2) + "\xF0\x9F\x98\x80");
  // Longs are signed, so eight FF bytes read as -1.
  EXPECT_EQ(root->tag.find("l")->integer, -1);
  EXPECT_EQ(root->tag.find("b")->text, "xy");
  EXPECT_EQ(root->tag.find("empty")->type, NbtType::List);
  EXPECT_EQ(root->tag.string_at("l"), nullptr);  // not a string tag
}

TEST(Nbt, RefusesHostileOrForeignInput) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += std::string(1, '\x0A') + nbt_str("d");
  // The gzip case puts the magic bytes before an otherwise valid file: read_nbt does not unpack.
  // The array and list cases declare lengths their few bytes cannot hold, and 0xFFFFFFFF is a
  // negative count as a signed int.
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
  // The root is the first level and these are the other 511. The 512 zero bytes after them are the
  // end tags that close every level.
  for (int i = 0; i < 511; ++i) ok += std::string(1, '\x0A') + nbt_str("d");
  ok += std::string(512, '\0');
  EXPECT_TRUE(read_nbt(ok).ok());
}

// Small inputs that once asked for gigabytes or a deep stack: each is refused
// (or read compactly) with the memory the input itself takes.
TEST(Nbt, BoundedByTheInputNotAmplifiedByIt) {
  // An end tag alone is a complete compound payload, so one byte of input could turn into a whole
  // tag object in memory.
  const std::string empty_compounds(1 << 20, '\0');  // a million empty compounds, one byte each
  std::string deep_lists;
  // List elements have no names, so a level costs five bytes: element type 9 and a count of 1.
  for (int i = 0; i < 100000; ++i) deep_lists += std::string(1, '\x09') + be(1, 4);
  std::string deep_compounds;
  // With an empty name a level costs three bytes: the type and a zero name length.
  for (int i = 0; i < 100000; ++i) deep_compounds += std::string(1, '\x0A') + nbt_str("");
  struct Case {
    const char* what;
    std::string bytes;
    // First the depth down to which tags are kept, then the tag budget; empty braces take the
    // defaults. With {1, 16} the million compounds pass despite a budget of 16, since tags below
    // the kept depth are skipped. With {512, 1} the two ints a and b are already too many.
    servers::NbtLimits limits;
    bool ok;
  } cases[] = {
      {"list of a million compounds", named(9, "", std::string(1, '\x0A') + be(1 << 20, 4) + empty_compounds), {}, false},
      {"the same list passed over below the kept depth",
       named(10, "", compound({named(9, "l", std::string(1, '\x0A') + be(1 << 20, 4) + empty_compounds)})),
       {1, 16},
       true},
      {"lists nested 100000 deep", named(9, "", deep_lists), {}, false},
      {"compounds nested 100000 deep", named(10, "", deep_compounds), {}, false},
      {"int list count beyond the data", named(9, "", std::string(1, '\x03') + be(0x10000000, 4) + be(1, 4)), {}, false},
      {"long array count that overflows its width", named(12, "", be(0x7FFFFFFF, 4) + "12345678"), {}, false},
      {"string list count beyond the data", named(9, "", std::string(1, '\x08') + be(1000, 4) + be(0, 2)), {}, false},
      {"tag budget counts compound members", named(10, "", compound({test::int_tag("a", 1), test::int_tag("b", 2)})), {512, 1}, false},
  };
  // In the long array case 0x7FFFFFFF elements of 8 bytes come to 0x3FFFFFFF8. Cut to 32 bits that
  // is -8, which would slip under a signed size check. The string list needs at least two length
  // bytes per element, 2000 for its count of 1000, and has two.
  for (const auto& c : cases) {
    auto r = read_nbt(c.bytes, c.limits);
    EXPECT_EQ(r.ok(), c.ok) << c.what << ": " << (r.ok() ? "" : r.error());
  }

  // A list of four million bytes is one tag holding its payload.
  auto bytes_list = read_nbt(named(9, "", std::string(1, '\x01') + be(4 << 20, 4) + std::string(4 << 20, 'x')), {512, 2});
  ASSERT_TRUE(bytes_list.ok()) << bytes_list.error();
  EXPECT_EQ(bytes_list->tag.element, NbtType::Byte);
  EXPECT_TRUE(bytes_list->tag.items.empty());
  EXPECT_EQ(bytes_list->tag.text.size(), 4u << 20);

  // Passed-over tags keep their type only.
  auto shallow = read_nbt(named(10, "", compound({named(10, "d", compound({test::str_tag("s", "v")}))})), {1, 16});
  ASSERT_TRUE(shallow.ok());
  ASSERT_NE(shallow->tag.find("d"), nullptr);
  EXPECT_EQ(shallow->tag.find("d")->type, NbtType::Compound);
  // The string "s" was in the input but lies below depth 1, so looking it up gives null as for an
  // absent tag.
  EXPECT_EQ(shallow->tag.find("d")->string_at("s"), nullptr);
}

TEST(ServersDat, EntriesAsTheGameSavedThem) {
  // Empty braces leave a field out, while "" writes it empty, and the two differ. A missing name
  // becomes the address but an empty one stays empty; a missing icon becomes null but an empty one
  // gives a bare data URL prefix. A blank or missing ip drops the entry.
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
  // Wrong shapes give an empty list, not an error: an int as ip, a list as root, and a string
  // where the servers list belongs.
  EXPECT_TRUE(servers::parse_servers_dat(numeric_ip, "s").empty());
  EXPECT_TRUE(servers::parse_servers_dat(named(9, "", test::list(10, {})), "s").empty());
  EXPECT_TRUE(servers::parse_servers_dat(named(10, "", compound({test::str_tag("servers", "x")})), "s").empty());
}

class SavedServers : public ::testing::Test {
 protected:
  void SetUp() override { set_game_dir_override(game()); }
  void TearDown() override { set_game_dir_override(std::nullopt); }
  std::filesystem::path game() const { return tmp_ / ".minecraft"; }
  // Writes the instance.json that makes the folder an instance. last_played decides its place in
  // the merged list, and an empty dat means no servers.dat at all.
  void instance(const std::string& id, const std::string& name, int64_t last_played, const std::string& dat) {
    auto dir = game() / "instances" / id;
    test::write_file(dir / "instance.json", Json{{"id", id}, {"name", name}, {"version", "Release 1.21"},
                                                 {"lastPlayed", last_played}}.dump());
    if (!dat.empty()) test::write_file(dir / "servers.dat", dat);
  }
  test::TempDir tmp_;
};

TEST_F(SavedServers, NothingSavedAnywhere) {
  // The fixture only names this folder; without an instance or a shared file nothing else here
  // creates it.
  std::filesystem::create_directories(game());
  EXPECT_EQ(servers::serialize_saved_servers(servers::saved_servers_blocking(game_dir())).dump(), "[]");
}

// Addresses are compared without regard to case, and the first one met keeps its spelling, name
// and source. The shared folder is read first, so "shared.example.org" from b is dropped, and b
// comes before a, so "MC.EXAMPLE.ORG" is dropped too. Blanks are not trimmed, which makes "
// mc.example.org" a separate server.
TEST_F(SavedServers, MergedAcrossFoldersFirstOccurrenceWins) {
  test::write_file(game() / "servers.dat", servers_dat({{"Shared.Example.org", "shared", {}}}));
  // Played later, so listed (and read) first among the instances.
  instance("b", "Второй", 200, servers_dat({{"shared.example.org", "dup", {}}, {"mc.example.org", "b1", {}},
                                            {" mc.example.org", "blank kept", {}}}));
  instance("a", "Первый", 100, servers_dat({{"MC.EXAMPLE.ORG", "a1", {}}, {"a.example.org", "a2", {}}}));
  // The gzip magic makes the whole file unreadable, so this instance adds nothing and the others
  // are unaffected.
  instance("gz", "Сжатый", 50, std::string("\x1F\x8B", 2) + servers_dat({{"gz.example.org", {}, {}}}));
  // A folder without instance.json is not an instance and is not read.
  test::write_file(game() / "instances" / "stray" / "servers.dat", servers_dat({{"stray.example.org", {}, {}}}));

  std::vector<std::pair<std::string, std::string>> got;
  // The source is the display name of the instance, not its id.
  for (const auto& s : servers::saved_servers_blocking(game_dir())) got.emplace_back(s.address, s.source);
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
  // Cuts trailing newlines. If the output holds nothing else, npos + 1 wraps to 0 and the
  // comparison fails on an empty string without throwing.
  EXPECT_EQ(r.out.substr(0, r.out.find_last_not_of('\n') + 1),
            R"([{"name":"Main","address":"mc.example.org","icon":null,"source":"Общая папка .minecraft"}])");
}

// Each bad servers.dat is passed over; the good ones still answer, at once.
TEST(SavedServersCommand, HostileFilesArePassedOver) {
  test::TempDir tmp;
  const auto game = tmp / ".minecraft";
  // instance.json is written first, both to make the folder count as an instance and so that the
  // fifo and the symlink have a directory to go in.
  auto instance = [&](const std::string& id, int64_t played) {
    test::write_file(game / "instances" / id / "instance.json",
                     Json{{"id", id}, {"name", id}, {"version", "Release 1.21"}, {"lastPlayed", played}}.dump());
    return game / "instances" / id / "servers.dat";
  };
  test::write_file(game / "servers.dat", servers_dat({{"mc.example.org", "Main", {}}}));
  // The play times fall from 5 to 1, so the bad instances come before the good one, and its server
  // appears only if reading carries on past all of them.
  ASSERT_EQ(::mkfifo(instance("fifo", 5).c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", instance("zero", 4));
  test::write_file(instance("huge", 3), servers_dat({{"huge.example.org", std::string(5 << 20, 'n'), {}}}));
  // 1048576 empty compounds of one byte each. None has an ip, so no server can come from this
  // file.
  std::string many = std::string(1, '\x0A') + be(1 << 20, 4) + std::string(1 << 20, '\0');
  test::write_file(instance("many", 2), named(10, "", compound({named(9, "servers", many)})));
  test::write_file(instance("good", 1), servers_dat({{"good.example.org", "Good", {}}}));
  auto r = test::invoke("saved_servers", std::nullopt,
                        {{"HOME", tmp.path().string()}, {"XDG_CONFIG_HOME", (tmp / "cfg").string()}}, 20);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> got;
  for (const auto& s : r.answer()) got.push_back(s["address"].get<std::string>());
  // An exact match: the shared server, then the one from the instance played longest ago, and
  // nothing from the files between them.
  EXPECT_EQ(got, (std::vector<std::string>{"mc.example.org", "good.example.org"}));
}

}  // namespace
}  // namespace ostrel
