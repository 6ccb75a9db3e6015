#include <gtest/gtest.h>

#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>

#include "core/app.h"
#include "core/game_dir.h"
#include "core/game_dir_change.h"
#include "core/running_games.h"
#include "core/startup.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// An application with a configuration folder of its own that records events
// and the folders the asset scope was asked to allow.
class Harness : MainLoop, EventSink, AssetScope {
 public:
  explicit Harness(const fs::path& config) {
    App::Parts parts;
    parts.loop = this;
    parts.events = this;
    parts.scope = this;
    parts.config_dir = config;
    app_ = std::make_unique<App>(std::move(parts));
  }
  App& app() { return *app_; }
  std::vector<Json> events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  std::vector<fs::path> allowed() {
    std::lock_guard lk(mu_);
    return allowed_;
  }

 private:
  void post(std::function<void()> fn) override { fn(); }
  void deliver(const std::string& event, const std::string& payload) override {
    std::lock_guard lk(mu_);
    EXPECT_EQ(event, "gamedir-progress");
    events_.push_back(Json::parse(payload));
  }
  bool allow_directory(const fs::path& dir, bool recursive) override {
    std::lock_guard lk(mu_);
    EXPECT_TRUE(recursive);
    allowed_.push_back(dir);
    return true;
  }
  std::mutex mu_;
  std::vector<Json> events_;
  std::vector<fs::path> allowed_;
  std::unique_ptr<App> app_;
};

class ChangeGameDir : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", (tmp_ / "appdata").string());
    set_game_dir_override(std::nullopt);
  }
  void TearDown() override {
    set_game_dir_override(std::nullopt);
  }
  // A current game directory other than the default, with a few files.
  fs::path make_current() {
    fs::path cur = tmp_ / "cur/.minecraft";
    write_file(cur / "versions/1.20/1.20.json", "{}");
    write_file(cur / "instances/a/instance.json", "{\"id\":\"a\"}");
    write_file(cur / "options.txt", "x");
    fs::create_directories(cur / "empty/deeper");
    write_file(tmp_ / "outside/secret", "s");
    fs::create_directory_symlink(tmp_ / "outside", cur / "linked");
    fs::create_symlink(tmp_ / "outside/secret", cur / "secret-link");
    set_game_dir_override(cur);
    return cur;
  }
  void expect_copied(const fs::path& to) {
    EXPECT_EQ(read_file(to / "versions/1.20/1.20.json"), "{}");
    EXPECT_EQ(read_file(to / "instances/a/instance.json"), "{\"id\":\"a\"}");
    EXPECT_EQ(read_file(to / "options.txt"), "x");
    EXPECT_TRUE(fs::is_directory(to / "empty/deeper"));
    // Links come along as the same links: nothing outside the tree is copied,
    // and a linked folder (saves kept elsewhere) is not lost.
    EXPECT_EQ(fs::read_symlink(to / "linked"), tmp_ / "outside");
    EXPECT_EQ(fs::read_symlink(to / "secret-link"), tmp_ / "outside/secret");
    EXPECT_FALSE(fs::exists(to / "outside"));
  }
  std::optional<std::string> saved_dir() {
    auto p = cfg() / "settings.json";
    if (!fs::exists(p)) return std::nullopt;
    auto j = Json::parse(read_file(p));
    if (!j.contains("gameDir")) return std::string();
    return j["gameDir"].get<std::string>();
  }
  fs::path cfg() const { return tmp_ / "cfg"; }

  TempDir tmp_;
  test::ScopedEnv env_;
  Harness h_{tmp_ / "cfg"};
};

TEST_F(ChangeGameDir, RefusalsChangeNothing) {
  const fs::path cur = make_current();
  write_file(tmp_ / "full/one", "1");
  fs::create_directories(tmp_ / "through");
  fs::create_directory_symlink(cur, tmp_ / "through/link");
  struct Case {
    uint64_t running;
    std::string path, mode, error;
  } cases[] = {
      {1, (tmp_ / "new").string(), "use", "Сначала закройте игру: папку нельзя менять, пока Minecraft запущен."},
      {2, "relative", "bogus", "Сначала закройте игру: папку нельзя менять, пока Minecraft запущен."},
      {0, "relative/games", "use", "Нужен полный путь к папке"},
      {0, "   ", "use", "Нужен полный путь к папке"},
      {0, "", "copy", "Нужен полный путь к папке"},
      {0, cur.string(), "use", "Это уже текущая папка игры"},
      {0, " " + cur.string() + "/ ", "copy", "Это уже текущая папка игры"},
      {0, (tmp_ / "through/link").string(), "move", "Это уже текущая папка игры"},
      {0, (cur / "instances/new").string(), "copy", "Новая папка не может быть внутри старой (и наоборот)"},
      {0, (tmp_ / "cur").string(), "move", "Новая папка не может быть внутри старой (и наоборот)"},
      {0, (tmp_ / "cur/.minecraft/../.minecraft/sub").string(), "copy",
       "Новая папка не может быть внутри старой (и наоборот)"},
      // Inside the source through a link: only resolving shows it.
      {0, (tmp_ / "through/link/sub").string(), "copy", "Новая папка не может быть внутри старой (и наоборот)"},
      {0, (tmp_ / "full").string(), "copy",
       "Для переноса нужна пустая папка. Чтобы просто открыть другую папку игры, выберите «Использовать как есть»."},
      {0, (tmp_ / "new").string(), "Copy", "Неизвестный режим"},
      {0, (tmp_ / "new").string(), "", "Неизвестный режим"},
  };
  for (const auto& c : cases) {
    h_.app().running_games() = c.running;
    auto r = change_game_dir_blocking(h_.app(), c.path, c.mode);
    ASSERT_FALSE(r) << c.path << " " << c.mode;
    EXPECT_EQ(r.error(), c.error) << c.path << " " << c.mode;
  }
  h_.app().running_games() = 0;
  EXPECT_EQ(game_dir(), cur);
  EXPECT_FALSE(saved_dir());
  EXPECT_FALSE(fs::exists(tmp_ / "new"));
  EXPECT_FALSE(fs::exists(cur / "instances/new"));
  EXPECT_FALSE(fs::exists(cur / "sub"));
  EXPECT_TRUE(h_.events().empty());
  EXPECT_TRUE(h_.allowed().empty());
}

TEST_F(ChangeGameDir, TheDefaultFolderIsCopiedButNeverMoved) {
  const fs::path def = default_game_dir();
  write_file(def / "options.txt", "x");
  auto moved = change_game_dir_blocking(h_.app(), (tmp_ / "new").string(), "move");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(),
            "Стандартную .minecraft переносить нельзя: ей пользуется и официальный лаунчер. Выберите «Скопировать».");
  auto copied = change_game_dir_blocking(h_.app(), (tmp_ / "new").string(), "copy");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_file(tmp_ / "new/options.txt"), "x");
  EXPECT_EQ(read_file(def / "options.txt"), "x");
}

TEST_F(ChangeGameDir, CopyKeepsTheSourceAndSwitchesAfterwards) {
  const fs::path cur = make_current();
  const fs::path to = tmp_ / "elsewhere/games";
  fs::create_directories(to);  // an existing empty folder is accepted
  auto r = change_game_dir_blocking(h_.app(), "  " + to.string() + "\t", "copy");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(dump_compact(*r), "{\"path\":\"" + to.string() + "\",\"defaultPath\":\"" + default_game_dir().string() +
                                  "\",\"isDefault\":false}");
  expect_copied(to);
  EXPECT_TRUE(fs::exists(cur / "options.txt"));
  EXPECT_EQ(game_dir(), to);
  EXPECT_EQ(saved_dir(), to.string());
  EXPECT_EQ(h_.allowed(), std::vector<fs::path>{to});

  // Three files: the last copy event is always sent, then "done".
  auto ev = h_.events();
  ASSERT_GE(ev.size(), 2u);
  const Json& last_copy = ev[ev.size() - 2];
  EXPECT_EQ(dump_compact(last_copy),
            "{\"current\":3,\"label\":\"Копирование файлов (3/3)…\",\"percent\":100,\"stage\":\"copy\",\"total\":3}");
  EXPECT_EQ(ev.back(), Json::parse(R"({"stage":"done","label":"Готово","percent":100,"current":0,"total":0})"));
  for (size_t i = 0; i + 1 < ev.size(); ++i) EXPECT_EQ(ev[i]["stage"], "copy");
}

TEST_F(ChangeGameDir, MoveRenamesInOneStepOrCopiesThenRemoves) {
  const fs::path cur = make_current();
  const fs::path to = tmp_ / "moved/games";
  fs::create_directories(tmp_ / "moved");
  auto r = change_game_dir_blocking(h_.app(), to.string(), "move");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::exists(cur));
  EXPECT_EQ(read_file(to / "options.txt"), "x");
  EXPECT_TRUE(fs::is_symlink(to / "linked"));  // a rename takes the folder as it is
  ASSERT_EQ(h_.events().size(), 1u);
  EXPECT_EQ(h_.events()[0]["label"], "Готово");
  EXPECT_EQ(game_dir(), to);

  // Into an existing empty folder: copied, checked, then the old one goes.
  const fs::path again = tmp_ / "again";
  fs::create_directories(again);
  auto r2 = change_game_dir_blocking(h_.app(), again.string(), "move");
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_FALSE(fs::exists(to));
  EXPECT_EQ(read_file(again / "options.txt"), "x");
  EXPECT_EQ(read_file(tmp_ / "outside/secret"), "s");  // the linked folder is untouched
  EXPECT_EQ(saved_dir(), again.string());
  auto ev = h_.events();
  EXPECT_EQ(ev.back()["label"], "Готово");
  EXPECT_EQ(ev[ev.size() - 2]["stage"], "copy");
}

TEST_F(ChangeGameDir, FailedCopyKeepsTheSourceAndRemovesTheTarget) {
  const fs::path cur = make_current();
  // A target so deep that the files below it cannot be named: the copy fails part-way.
  fs::path deep = tmp_ / "deep";
  while (4090 - deep.native().size() > 255) deep /= std::string(200, 'd');
  deep /= std::string(4090 - deep.native().size() - 1, 'e');
  fs::create_directories(deep.parent_path());
  for (const char* mode : {"copy", "move"}) {
    // An existing empty folder keeps the move from being a single rename.
    if (std::string(mode) == "move") fs::create_directories(deep);
    auto r = change_game_dir_blocking(h_.app(), deep.string(), mode);
    ASSERT_FALSE(r) << mode;
    EXPECT_EQ(r.error().rfind("Не удалось скопировать: ", 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(deep)) << mode;
    EXPECT_TRUE(fs::exists(deep.parent_path()));
    EXPECT_EQ(read_file(cur / "instances/a/instance.json"), "{\"id\":\"a\"}") << mode;
    EXPECT_EQ(read_file(cur / "versions/1.20/1.20.json"), "{}") << mode;
    EXPECT_EQ(game_dir(), cur);
    EXPECT_FALSE(saved_dir());
  }
  EXPECT_TRUE(h_.allowed().empty());

  // A file where the folder should be is the user's and stays.
  write_file(tmp_ / "a-file", "keep");
  auto r = change_game_dir_blocking(h_.app(), (tmp_ / "a-file").string(), "copy");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Не удалось скопировать: ", 0), 0u) << r.error();
  EXPECT_EQ(read_file(tmp_ / "a-file"), "keep");
}

// A launcher killed between the rename and the settings write: its next start
// finds the folder where it went and finishes the settings.
TEST_F(ChangeGameDir, MoveKilledAfterTheRenameIsFoundAtTheNextStart) {
  const fs::path cur = make_current();
  ASSERT_TRUE(save_game_dir_setting(h_.app(), cur));
  const fs::path to = tmp_ / "moved/games";
  fs::create_directories(tmp_ / "moved");
  auto r = change_game_dir_blocking(h_.app(), to.string(), "move",
                                    [](std::string_view step) { return step != "renamed"; });
  ASSERT_FALSE(r);
  ASSERT_FALSE(fs::exists(cur));
  EXPECT_EQ(saved_dir(), cur.string());

  set_game_dir_override(std::nullopt);
  Harness next{cfg()};
  restore_saved_game_dir(next.app());
  EXPECT_EQ(game_dir(), to);
  EXPECT_EQ(saved_dir(), to.string());
  EXPECT_EQ(next.allowed(), std::vector<fs::path>{to});
  EXPECT_EQ(read_file(to / "instances/a/instance.json"), "{\"id\":\"a\"}");
  EXPECT_FALSE(read_game_dir_move(next.app()));

  // A journal that no longer fits (the settings name another folder, the old
  // one still there) changes nothing and stays out of the way.
  ASSERT_TRUE(save_game_dir_move(next.app(), {to, tmp_ / "never", true}));
  set_game_dir_override(std::nullopt);
  restore_saved_game_dir(next.app());
  EXPECT_EQ(game_dir(), to);
  EXPECT_EQ(saved_dir(), to.string());
}

// A copy that a kill left half done is made again at the next attempt to the
// same place, never refused for the files it left; any other full folder still is.
TEST_F(ChangeGameDir, HalfDoneCopyIsMadeAgainAtTheNextAttempt) {
  const fs::path cur = make_current();
  ASSERT_TRUE(save_game_dir_setting(h_.app(), cur));
  const fs::path to = tmp_ / "copy";
  for (const char* mode : {"copy", "move"}) {
    SCOPED_TRACE(mode);
    fs::create_directories(to);  // an existing folder keeps the move from being a rename
    auto r = change_game_dir_blocking(h_.app(), to.string(), mode,
                                      [](std::string_view step) { return step != "copied"; });
    ASSERT_FALSE(r);
    fs::remove(to / "options.txt");
    write_file(to / "versions/1.20/1.20.json", "{\"cut");
    write_file(to / "stray.part", "half");

    set_game_dir_override(std::nullopt);
    Harness next{cfg()};
    restore_saved_game_dir(next.app());
    EXPECT_EQ(game_dir(), cur);
    EXPECT_EQ(saved_dir(), cur.string());

    write_file(tmp_ / "full/one", "1");
    auto other = change_game_dir_blocking(next.app(), (tmp_ / "full").string(), mode);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().rfind("Для переноса нужна пустая папка", 0), 0u) << other.error();

    auto again = change_game_dir_blocking(next.app(), to.string(), mode);
    ASSERT_TRUE(again) << again.error();
    expect_copied(to);
    EXPECT_FALSE(fs::exists(to / "stray.part"));
    EXPECT_EQ(read_file(to / "versions/1.20/1.20.json"), "{}");
    EXPECT_EQ(game_dir(), to);
    EXPECT_FALSE(read_game_dir_move(next.app()));
    // Back for the move round.
    if (std::string(mode) == "copy") {
      fs::remove_all(to);
      set_game_dir_override(cur);
      ASSERT_TRUE(save_game_dir_setting(h_.app(), cur));
    } else {
      EXPECT_FALSE(fs::exists(cur));
    }
  }
}

TEST_F(ChangeGameDir, CopyOfFoldersWithoutFiles) {
  const fs::path cur = tmp_ / "bare";
  fs::create_directories(cur / "a/b");
  set_game_dir_override(cur);
  auto r = change_game_dir_blocking(h_.app(), (tmp_ / "to").string(), "copy");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_directory(tmp_ / "to/a/b"));
  ASSERT_EQ(h_.events().size(), 1u);
  EXPECT_EQ(h_.events()[0]["stage"], "done");
}

TEST_F(ChangeGameDir, UseTakesAFolderAsItIs) {
  const fs::path cur = make_current();
  write_file(cfg() / "settings.json", "{\"other\":1}");
  // Inside the current one is fine for "use"; missing folders are made.
  const fs::path sub = cur / "instances/x/nested";
  auto r = change_game_dir_blocking(h_.app(), sub.string(), "use");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(game_dir(), sub);
  EXPECT_EQ(saved_dir(), sub.string());
  EXPECT_TRUE(h_.events().empty());

  // Back to the default: the key goes, other keys stay.
  auto d = change_game_dir_blocking(h_.app(), default_game_dir().string(), "use");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ((*d)["isDefault"], true);
  EXPECT_EQ(game_dir(), default_game_dir());
  EXPECT_EQ(read_file(cfg() / "settings.json"), "{\"other\":1}");

  // A folder that cannot be made: "<path>: <reason>".
  write_file(tmp_ / "plain", "x");
  auto bad = change_game_dir_blocking(h_.app(), (tmp_ / "plain/sub").string(), "use");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind((tmp_ / "plain/sub").string() + ": ", 0), 0u) << bad.error();
}

TEST_F(ChangeGameDir, SettingsThatCannotBeSavedLeaveTheOverride) {
  const fs::path cur = make_current();
  write_file(tmp_ / "cfg", "not a folder");
  auto r = change_game_dir_blocking(h_.app(), (tmp_ / "new").string(), "use");
  ASSERT_FALSE(r);
  EXPECT_EQ(game_dir(), cur);
  EXPECT_TRUE(h_.allowed().empty());
}

// A settings file that cannot be written (a folder stands in its place, which
// holds even for root, unlike a read-only mode): whichever way the move went,
// the saved setting afterwards names a folder that holds the data.
TEST_F(ChangeGameDir, MoveWithSettingsThatCannotBeWrittenKeepsTheDataWhereTheSettingsPoint) {
  struct Case {
    const char* what;
    bool target_exists;  // an existing empty folder: copied, not renamed
    std::string error_start;
  } cases[] = {
      {"renamed in one step", false, "Не удалось сохранить настройки, папка не перенесена: "},
      {"copied into an empty folder", true, "Данные скопированы в "},
  };
  for (const auto& c : cases) {
    const fs::path cur = make_current();
    fs::create_directories(cfg() / "settings.json");
    const fs::path to = tmp_ / "moved" / c.what;
    fs::create_directories(c.target_exists ? to : to.parent_path());
    auto r = change_game_dir_blocking(h_.app(), to.string(), "move");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
    // The settings still name the old folder (no saved setting), and it holds the data.
    EXPECT_TRUE(fs::is_directory(cfg() / "settings.json"));
    EXPECT_EQ(game_dir(), cur) << c.what;
    EXPECT_EQ(read_file(cur / "instances/a/instance.json"), "{\"id\":\"a\"}") << c.what;
    if (c.target_exists) {
      // The error names the new place, whose copy is whole.
      EXPECT_NE(r.error().find(to.string()), std::string::npos) << r.error();
      EXPECT_NE(r.error().find(cur.string()), std::string::npos) << r.error();
    } else {
      EXPECT_FALSE(fs::exists(to)) << c.what;
    }
    fs::remove_all(cfg() / "settings.json");
    fs::remove_all(tmp_ / "cur");
    fs::remove_all(tmp_ / "outside");
  }
}

// /dev/shm is a tmpfs on most systems: a move there cannot be one rename.
TEST_F(ChangeGameDir, MoveAcrossFileSystemsKeepsLinkedFolders) {
  std::string tmpl = "/dev/shm/ostrel-test-XXXXXX";
  struct stat here {}, there {};
  if (::stat(tmp_.path().c_str(), &here) != 0 || ::mkdtemp(tmpl.data()) == nullptr)
    GTEST_SKIP() << "no /dev/shm to move to";
  const fs::path other(tmpl);
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{other};
  if (::stat(other.c_str(), &there) != 0 || there.st_dev == here.st_dev)
    GTEST_SKIP() << "/dev/shm is on the same file system as the test folder";

  const fs::path cur = make_current();
  // The worlds kept elsewhere, behind a linked saves folder.
  write_file(tmp_ / "worlds/w1/level.dat", "L");
  fs::create_directory_symlink(tmp_ / "worlds", cur / "instances/a/saves");
  const fs::path to = other / "games";
  auto r = change_game_dir_blocking(h_.app(), to.string(), "move");
  ASSERT_TRUE(r) << r.error();
  expect_copied(to);
  EXPECT_EQ(fs::read_symlink(to / "instances/a/saves"), tmp_ / "worlds");
  EXPECT_EQ(read_file(to / "instances/a/saves/w1/level.dat"), "L");
  EXPECT_FALSE(fs::exists(cur));
  EXPECT_EQ(read_file(tmp_ / "worlds/w1/level.dat"), "L");
  EXPECT_EQ(saved_dir(), to.string());
  EXPECT_EQ(game_dir(), to);
  EXPECT_EQ(h_.events().back()["label"], "Готово");
  EXPECT_EQ(h_.events().front()["stage"], "copy");
}

}  // namespace
}  // namespace ostrel
