/*
 * Checks how an instance's id becomes a folder under the game directory, how the instance.json in
 * that folder is created, patched and read, and how a new instance gets a name that no other one
 * shows. Tests that resolve an instance through the current game directory use a fixture that
 * points the directory at a temporary folder. The others pass explicit paths. Files are compared
 * as whole strings where layout matters, because the writer's compact, key-sorted output decides
 * whether a later call rewrites the file.
 */
#include "core/instance_json.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;
using ostrel::test::TempDir;

namespace {

// The override lives outside the test object, so TearDown has to clear it. Otherwise a later test
// would resolve instances under this test's temporary folder.
struct GameDirFixture : ::testing::Test {
  TempDir tmp;
  void SetUp() override { set_game_dir_override(tmp.path()); }
  void TearDown() override { set_game_dir_override(std::nullopt); }
};

}  // namespace

TEST(InstanceFolder, NameFromId) {
  const std::string seventy(70, 'a');
  std::string spaced, kept;  // 64 letters with dropped characters between them
  // Builds "a.b.c." and so on, 128 characters of which 64 are letters. The limit of 64 counts
  // characters that were kept: cutting the input first would leave 32 letters, and not stopping at
  // 64 would let the trailing "zzz" through.
  for (int i = 0; i < 64; ++i) {
    char c = static_cast<char>('a' + i % 26);
    spaced += {c, '.'};
    kept += c;
  }
  struct Case { std::string id, folder; } cases[] = {
      {"My World 1.20", "MyWorld120"},
      {"\xD0\x9C\xD0\xB8\xD1\x80", "default"},  // Cyrillic only
      {"", "default"},
      {"...", "default"},
      {"a b", "ab"},
      {"keep_this-1", "keep_this-1"},
      {"../../etc", "etc"},
      {"C:\\x", "Cx"},
      {seventy, std::string(64, 'a')},
      {spaced + "zzz", kept},
  };
  // Dropping characters can leave nothing, as with "..." or an id in Cyrillic, and then the folder
  // is "default". Separators drop out too, so "../../etc" becomes plain "etc" and cannot climb out
  // of the instances folder.
  for (const auto& c : cases) EXPECT_EQ(instance_folder_name(c.id), c.folder) << c.id;
}

TEST_F(GameDirFixture, InstanceDirLiesDirectlyInInstances) {
  EXPECT_EQ(current_instance("My World").path(), tmp.path() / "instances" / "MyWorld");
  // The slash is removed before the path is joined. Joined as it stands, it would be an absolute
  // path and replace everything before it.
  EXPECT_EQ(current_instance("/").path(), tmp.path() / "instances" / "default");
  // Once decided, the place keeps the game directory it was read from.
  const InstanceFolder where = current_instance("x");
  // The second lookup below follows the new override, while the object taken earlier must still
  // give the old path. Work already under way therefore stays in one place when the setting
  // changes.
  set_game_dir_override(tmp / "moved");
  EXPECT_EQ(where.path(), tmp.path() / "instances" / "x");
  EXPECT_EQ(current_instance("x").path(), tmp.path() / "moved" / "instances" / "x");
}

TEST(PathStartsWith, WholeComponentsOnly) {
  // "/a/bc" begins with the text "/a/b" but has a different second component, so it does not
  // match. A trailing slash on the base makes no difference, and a path counts as lying under
  // itself.
  struct Case { const char* path; const char* base; bool want; } cases[] = {
      {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false}, {"/a/b", "/a/b", true},
      {"/a/b", "/a/b/", true},  {"/a", "/a/b", false},    {"/a/b/c", "/", true},
      {"a/b", "/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_starts_with(c.path, c.base), c.want) << c.path << " " << c.base;
}

TEST_F(GameDirFixture, EnsureCreatesFreshFileInByteOrder) {
  // The place is given here as game directory and raw id, then looked up through current_instance,
  // so both routes must reach the same folder. The folder does not exist beforehand.
  ASSERT_TRUE(ensure_instance_json({tmp.path(), "My World"}, "Мой мир", "Fabric 1.21.1").ok());
  auto text = test::read_file((current_instance("My World").path() / "instance.json"));
  auto j = Json::parse(text);
  ASSERT_TRUE(j["created"].is_number_unsigned());
  // The creation time cannot be known in advance, so it is read back and put into the expected
  // text. The rest is fixed byte for byte: keys sorted, no blanks, and Cyrillic written as UTF-8,
  // not as escapes.
  EXPECT_EQ(text, "{\"created\":" + std::to_string(j["created"].get<uint64_t>()) +
                      ",\"id\":\"My World\",\"name\":\"Мой мир\",\"version\":\"Fabric 1.21.1\"}");
}

TEST_F(GameDirFixture, EnsureKeepsUnknownKeysAndCreated) {
  fs::create_directories(current_instance("a").path());
  // Sorting reaches nested objects, so {"b":2,"a":1} comes back as {"a":1,"b":2}, while array
  // elements keep their order. The name is replaced, the missing id and version are added, and 5
  // stays as the creation time.
  test::write_file((current_instance("a").path() / "instance.json"), R"({"zeta":[1,{"b":2,"a":1}],"launch":{},"created":5,"name":"old"})");
  ASSERT_TRUE(ensure_instance_json({tmp.path(), "a"}, "New", "Release 1.20.1").ok());
  EXPECT_EQ(test::read_file((current_instance("a").path() / "instance.json")),
            R"({"created":5,"id":"a","launch":{},"name":"New","version":"Release 1.20.1","zeta":[1,{"a":1,"b":2}]})");
}

TEST_F(GameDirFixture, EnsureReplacesNonObjects) {
  // Two of these are valid JSON of the wrong kind, an array and a string. The other two do not
  // parse, one cut off and one not UTF-8. All four must be treated alike.
  for (std::string bad : {"[1,2]", "{broken", "\"text\"", "\xff\xfe"}) {
    fs::create_directories(current_instance("b").path());
    test::write_file((current_instance("b").path() / "instance.json"), bad);
    ASSERT_TRUE(ensure_instance_json({tmp.path(), "b"}, "B", "Release 1.21").ok());
    auto j = Json::parse(test::read_file((current_instance("b").path() / "instance.json")));
    ASSERT_TRUE(j.is_object()) << bad;
    // The four keys are created, id, name and version: nothing is carried over from the old
    // content.
    EXPECT_EQ(j.size(), 4u) << bad;
    EXPECT_TRUE(j.contains("created")) << bad;
    // The unreadable file is kept beside the new one, byte for byte.
    int aside = 0;
    for (const auto& e : fs::directory_iterator(current_instance("b").path()))
      if (e.path().filename().string().starts_with("instance.json.broken-")) {
        EXPECT_EQ(test::read_file(e.path()), bad);
        // The rounds share one folder, so the copy has to go before the next one. Left there, it
        // would be counted again and compared with the wrong bytes.
        fs::remove(e.path());
        ++aside;
      }
    EXPECT_EQ(aside, 1) << bad;
  }
}

TEST_F(GameDirFixture, EnsureWritesOnlyWhatDiffersFromTheFile) {
  fs::create_directories(current_instance("c").path());
  const fs::path file = current_instance("c").path() / "instance.json";
  // This is exactly what the writer produces for these values, so a call that changes nothing
  // yields the same bytes and can skip the write.
  const std::string compact = R"({"created":5,"id":"c","name":"C","version":"Release 1.21"})";
  struct Case {
    const char* name;
    std::string before;
    const char* version;
    bool rewritten;
  } cases[] = {
      {"the same bytes", compact, "Release 1.21", false},
      {"the same values laid out by hand", "{\n  \"created\": 5, \"id\": \"c\",\n  \"name\": \"C\", \"version\": \"Release 1.21\"\n}\n",
       "Release 1.21", true},
      {"another version", compact, "Release 1.20", true},
  };
  // A stamp two days back makes a rewrite visible even where the file system keeps coarse times.
  // With a fresh stamp, a quick rewrite could show the same time.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& c : cases) {
    test::write_file(file, c.before);
    fs::last_write_time(file, long_ago);
    ASSERT_TRUE(ensure_instance_json({tmp.path(), "c"}, "C", c.version).ok()) << c.name;
    // Bytes are compared, not values: the hand-laid-out file holds equal values and is still
    // rewritten, into one line.
    EXPECT_EQ(fs::last_write_time(file) != long_ago, c.rewritten) << c.name;
    auto j = Json::parse(test::read_file(file));
    EXPECT_EQ(j["version"], c.version) << c.name;
    EXPECT_EQ(j["created"], 5) << c.name;
    if (c.rewritten) { EXPECT_EQ(test::read_file(file).front(), '{') << c.name; }
    if (c.rewritten) { EXPECT_EQ(test::read_file(file).find('\n'), std::string::npos) << c.name; }
  }
}

TEST_F(GameDirFixture, EnsureReportsFolderFailure) {
  // A plain file in the folder's place makes creating the directory fail whatever rights the test
  // runs with. The error has to name the path that was in the way.
  test::write_file(tmp / "instances", "a file where the folder should be");
  auto s = ensure_instance_json({tmp.path(), "x"}, "X", "Release 1.21");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("instances"), std::string::npos);
}

TEST(UpdateInstanceJson, ConcurrentPatchesKeepEveryKey) {
  TempDir tmp;
  auto path = tmp / "instance.json";
  // 8 threads with 25 patches each write 200 distinct keys, k0_0 to k7_24. If two updates read the
  // same old file, the later write would drop the other's key and the count would fall short of
  // 201.
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // A failed ASSERT in here returns from this thread's lambda alone. The other threads go on,
      // and the main thread still joins them all.
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(update_instance_json(path, [&](Json& o) {
                      o["k" + std::to_string(t) + "_" + std::to_string(i)] = i;
                    }).ok());
    });
  for (auto& th : threads) th.join();
  auto j = Json::parse(test::read_file(path));
  EXPECT_EQ(j.size(), static_cast<size_t>(kThreads * kEach + 1));  // and "created"
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename(), "instance.json");  // no temporary file left behind
}

TEST(UpdateInstanceJson, FailedWriteKeepsOldFileAndSaysSo) {
  TempDir tmp;
  auto path = tmp / "instance.json";
  const std::string old = R"({"created":1,"name":"kept"})";
  test::write_file(path, old);

  // A file-size limit makes the write fail the way a full disk does.
  auto prev_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit prev{};
  getrlimit(RLIMIT_FSIZE, &prev);
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  rlimit small = prev;
  // The old file has 27 bytes and fits, while the patched one holds a string of 4096 and cannot.
  // With SIGXFSZ ignored, the write returns an error instead of the signal ending the process.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  auto s = update_instance_json(path, [](Json& o) { o["big"] = std::string(4096, 'x'); });
  // Restored before the first assertion, because a failing ASSERT leaves the test at once and the
  // limit would then hold for every later test in the process.
  setrlimit(RLIMIT_FSIZE, &prev);
  signal(SIGXFSZ, prev_handler);

  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind(path.string() + ": ", 0), 0u) << s.error();
  EXPECT_EQ(test::read_file(path), old);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) (void)e, ++entries;
  // Just the original file is left, so the failed attempt also removed its temporary one.
  EXPECT_EQ(entries, 1u);
}

TEST(ReadJsonFile, ErrorsAndAnyValue) {
  TempDir tmp;
  auto missing = read_json_file(tmp / "none.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Не удалось прочитать " + (tmp / "none.json").string() +
                                 ": No such file or directory (os error 2)");

  test::write_file(tmp / "brace.json", "{");
  auto broken = read_json_file(tmp / "brace.json");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("Повреждён файл " + (tmp / "brace.json").string() + ": ", 0), 0u);
  // Something must follow the prefix: the parser's own cause, whose wording is not fixed here.
  EXPECT_GT(broken.error().size(), ("Повреждён файл " + (tmp / "brace.json").string() + ": ").size());

  // A bare string with blanks around it is a complete document. This reader does not ask for an
  // object, so callers that need one have to check.
  test::write_file(tmp / "s.json", " \"text\" \n");
  auto s = read_json_file(tmp / "s.json");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, Json("text"));
}

TEST(Time, BeforeEpochIsZero) {
  using namespace std::chrono;
  // The result is unsigned, so five seconds before the epoch would wrap to a huge number if it
  // were not held at 0.
  EXPECT_EQ(unix_ms(system_clock::time_point(milliseconds(-5000))), 0u);
  // The 999 microseconds are cut off, not rounded: the result ends in 123, not 124.
  EXPECT_EQ(unix_ms(system_clock::time_point(microseconds(1'700'000'000'123'999))), 1'700'000'000'123u);
  EXPECT_GT(now_ms(), 1'600'000'000'000u);
}

// A new instance never shows a name another one shows already.
TEST(NameApart, TakesTheFirstNameNoOtherInstanceShows) {
  TempDir tmp;
  const fs::path dir = tmp / "instances";
  // An empty json text makes a folder with no instance.json in it, which is different from a file
  // that is empty.
  auto make = [&](const std::string& folder, const std::string& json) {
    fs::create_directories(dir / folder);
    if (!json.empty()) {
      std::ofstream(dir / folder / "instance.json") << json;
    }
  };
  make("a", R"({"name":"Weekend Survival"})");
  make("b", R"({"name":"  weekend survival (2) "})");
  make("unnamed", "");
  make("broken", "{not json");
  make("new", R"({"name":"Weekend Survival"})");  // the new instance itself

  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"Weekend Survival", "Weekend Survival (3)"},
      {"WEEKEND SURVIVAL", "WEEKEND SURVIVAL (3)"},
      {"Weekend", "Weekend"},
      {"unnamed", "unnamed (2)"},  // a folder without a name shows the folder's
      {"Broken", "Broken (2)"},
      {"new", "new"},
  };
  // For "Weekend Survival", folder a holds the plain name and folder b holds "(2)" once blanks and
  // case are ignored, so "(3)" is the first free one. The caller's own capitals are kept in the
  // result. Folder "new" is left out of the search, or the instance would collide with itself.
  for (const auto& c : cases) EXPECT_EQ(name_apart(dir, c.name, dir / "new"), c.expected) << c.name;
  // With no instances folder yet, no name is taken and the wanted one comes back unchanged.
  EXPECT_EQ(name_apart(tmp / "none", "Pack", tmp / "none/x"), "Pack");
}
