/*
 * Checks how instances are created, renamed, duplicated, deleted and given launch settings, partly
 * by direct calls and partly by running the program. Each test gets an empty game directory from
 * the fixture, prepares folders in it, and then reads instance.json or the folder tree back. An id
 * passes through current_instance before most operations, and the tests pin down which ids are
 * accepted after that. Tests that delete or rename by direct call build a TestApp and register a
 * Console in it first, because those two operations take the app, which also carries the claims of
 * running games.
 */
#include "instances/instance_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "console/console.h"
#include "core/instance_json.h"
#include "game/game_process.h"
#include "instance_fixture.h"
#include "instances/listing.h"
#include "support/run_ostrel.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace ostrel::instances {
namespace {

using InstanceOps = test::GameDirTest;

const std::string kNotFound = "Установка не найдена";

// Folds success and failure into one string, so a single comparison checks both that a call failed
// and with which text. "ok" stands for success.
std::string error_of(const Status& s) { return s ? std::string("ok") : s.error(); }

// An id counts only if it is exactly the name of an existing folder. Several ids here would hit a
// real folder if they were merely cleaned: "re al" would become "real", and "../x" would become
// "x", which is why both folders exist. "plain" exists too, but as a file.
TEST_F(InstanceOps, OnlyAnIdThatIsItsOwnFolderIsFound) {
  fs::create_directories(inst("real"));
  fs::create_directories(inst("x"));
  test::write_file(game() / "instances" / "plain", "");
  const std::string long_id(65, 'a');
  // The folder has the first 64 characters of the 65-character id, so cutting the long id down
  // instead of refusing it would find this folder.
  fs::create_directories(inst(long_id.substr(0, 64)));
  for (const std::string& id : std::vector<std::string>{"", "  ", "../x", "a b", "re al", "real/", "..", long_id, "missing", "plain", "REAL"}) {
    auto r = existing_instance_dir(current_instance(id));
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), kNotFound) << id;
  }
  auto r = existing_instance_dir(current_instance("real"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, inst("real"));
}

TEST_F(InstanceOps, DeleteTouchesOnlyTheNamedInstance) {
  test::TestApp t;
  t.app().manage(std::make_shared<Console>());
  put("keep", "instance.json", "{}");
  put("x", "instance.json", "{}");
  // These ids come close to real folders: "x/.." resolves to the instances folder itself, and "k
  // eep" without its space is "keep". A wrong match here would delete far more than one instance,
  // so the checks after the loop look at the game directory as well.
  for (const std::string& id : std::vector<std::string>{"../x", "x/..", "", "k eep", std::string(65, 'k'), "missing"})
    EXPECT_EQ(error_of(delete_instance_blocking(t.app(), current_instance(id))), kNotFound) << id;
  EXPECT_TRUE(fs::exists(inst("x")));
  EXPECT_TRUE(fs::exists(game()));

  ASSERT_TRUE(delete_instance_blocking(t.app(), current_instance("x")));
  EXPECT_FALSE(fs::exists(inst("x")));
  EXPECT_TRUE(fs::exists(inst("keep") / "instance.json"));
}

TEST_F(InstanceOps, DeleteRefusesARunningInstance) {
  test::TestApp t;
  t.app().manage(std::make_shared<Console>());
  put("run", "instance.json", "{}");
  // The claim marks this folder as having a running game. Delete and rename must both refuse while
  // it is held, each with its own text, and both must work once it is released. Rename comes first
  // at the end because delete removes the folder.
  ASSERT_TRUE(game::claim_instance_run(t.app(), inst("run")));
  auto s = delete_instance_blocking(t.app(), current_instance("run"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Игра этой установки запущена. Закройте её, прежде чем удалять установку.");
  EXPECT_TRUE(fs::exists(inst("run") / "instance.json"));
  EXPECT_EQ(error_of(rename_instance(t.app(), current_instance("run"), "Другое")),
            "Игра этой установки запущена. Закройте её, прежде чем переименовывать установку.");
  game::release_instance_run(t.app(), inst("run"));
  EXPECT_TRUE(rename_instance(t.app(), current_instance("run"), "Другое"));
  EXPECT_TRUE(delete_instance_blocking(t.app(), current_instance("run")));
}

TEST_F(InstanceOps, DeletingALinkedInstanceKeepsWhatItPointsTo) {
  test::TestApp t;
  t.app().manage(std::make_shared<Console>());
  // The file lies outside the game directory and is reachable only through the link, so it shows
  // whether deletion went through the link into the target.
  test::write_file(tmp_ / "elsewhere" / "precious.txt", "keep");
  fs::create_directories(game() / "instances");
  fs::create_directory_symlink(tmp_ / "elsewhere", inst("link"));
  ASSERT_TRUE(delete_instance_blocking(t.app(), current_instance("link")));
  // symlink_status looks at the link itself and not at its target, so a link left behind would be
  // seen even if it pointed nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst("link"))));
  EXPECT_EQ(test::read_file(tmp_ / "elsewhere" / "precious.txt"), "keep");
}

TEST_F(InstanceOps, DuplicateLeavesRunLeftoversOut) {
  // The fields fall into two groups. Version, loader, pack, launch settings and the unknown
  // "extra" describe the instance and go into the copy; the play statistics and the last backup
  // belong to the source's past and do not.
  put_json("src", {{"version", "Fabric 1.21.1"}, {"loaderVersion", "0.16.5"}, {"pack", {{"name", "P"}}},
                   {"launch", {{"custom", true}, {"ramGb", 6}}}, {"lastPlayed", 5}, {"playTime", 100},
                   {"lastExitCode", 1}, {"lastBackup", 9}, {"created", 1}, {"extra", "kept"}});
  // Log folders are left out only at the top of the instance and in either letter case, so
  // config/logs/keep.txt must survive. Each file holds its own path as content, which lets the
  // loop below also notice files that were mixed up.
  for (const char* f : {"logs/latest.log", "Logs/old.log", "crash-reports/c.txt", "ostrel-launch.log",
                        "hs_err_pid1234.log", "saves/w/level.dat", "saves/w/session.lock", "config/logs/keep.txt",
                        "mods/a.jar", "options.txt", "icon.png"})
    put("src", f, f);
  // Taken before the copy, so the new "created" value can be checked against a lower bound without
  // knowing the exact time.
  uint64_t before = now_ms();
  auto id = duplicate_instance_blocking(current_instance("src"), "  Копия  ");
  ASSERT_TRUE(id) << id.error();
  // The id is the letter c and 13 digits, the length of a present-day time in milliseconds.
  EXPECT_TRUE(std::regex_match(*id, std::regex("c[0-9]{13}")));
  fs::path dst = inst(*id);
  for (const char* f : {"saves/w/level.dat", "config/logs/keep.txt", "mods/a.jar", "options.txt", "icon.png"})
    EXPECT_EQ(test::read_file(dst / f), f) << f;
  for (const char* f : {"logs", "Logs", "crash-reports", "ostrel-launch.log", "hs_err_pid1234.log",
                        "saves/w/session.lock"})
    EXPECT_FALSE(fs::exists(dst / f)) << f;

  Json j = read_json(*id);
  EXPECT_EQ(j["id"], *id);
  EXPECT_EQ(j["name"], "Копия");
  EXPECT_GE(j["created"].get<uint64_t>(), before);
  // The digits of the id are a time as well, and "created" may not be earlier than it.
  EXPECT_GE(j["created"].get<uint64_t>(), std::stoull(id->substr(1)));
  for (const char* k : {"lastPlayed", "playTime", "lastExitCode", "lastBackup"}) EXPECT_FALSE(j.contains(k)) << k;
  EXPECT_EQ(j["version"], "Fabric 1.21.1");
  EXPECT_EQ(j["loaderVersion"], "0.16.5");
  EXPECT_EQ(j["pack"], Json({{"name", "P"}}));
  EXPECT_EQ(j["launch"], Json({{"custom", true}, {"ramGb", 6}}));
  EXPECT_EQ(j["extra"], "kept");
  // The source is untouched.
  EXPECT_EQ(read_json("src")["playTime"], 100);
}

TEST_F(InstanceOps, DuplicateNamesAndIds) {
  put_json("src", {{"version", "Release 1.20.1"}});
  std::string fifty;
  // 40 two-byte letters followed by 10 one-byte ones: 50 characters in 90 bytes. The copy's name
  // is trimmed and then cut to 40 characters, which is exactly the first 80 bytes. A cut at 40
  // bytes would keep only 20 letters.
  for (int i = 0; i < 50; ++i) fifty += (i < 40 ? "я" : "z");
  auto a = duplicate_instance_blocking(current_instance("src"), "  " + fifty);
  auto b = duplicate_instance_blocking(current_instance("src"), "   ");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // two copies within one millisecond still get folders of their own
  EXPECT_EQ(read_json(*a)["name"], fifty.substr(0, 80));
  // A blank name is allowed here, unlike in rename. It is stored as an empty string, and the
  // listing then shows the folder's id in its place.
  EXPECT_EQ(read_json(*b)["name"], "");
  auto listed = list_instance_summaries(game_dir());
  auto it = std::find_if(listed.begin(), listed.end(), [&](const InstanceSummary& s) { return s.id == *b; });
  ASSERT_NE(it, listed.end());
  EXPECT_EQ(it->name, *b);
  // The source never had these fields, and the listing reads their absence as "never played" and
  // zero play time.
  EXPECT_EQ(it->last_played, std::nullopt);
  EXPECT_EQ(it->play_time, 0u);

  auto missing = duplicate_instance_blocking(current_instance("../src"), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kNotFound);
}

TEST_F(InstanceOps, DuplicateNeverFollowsALinkOutOfTheInstance) {
  put_json("src", {{"version", "Release 1.20.1"}});
  put("src", "inside.txt", "in");
  test::write_file(tmp_ / "secret.txt", "secret");
  fs::create_directories(tmp_ / "outdir");
  // Two links lead out of the instance, one to a file and one to a folder, and must not appear in
  // the copy in any form. The third points to a file inside the instance, so its content has to be
  // readable under the same name in the copy.
  fs::create_symlink(tmp_ / "secret.txt", inst("src") / "out.txt");
  fs::create_directory_symlink(tmp_ / "outdir", inst("src") / "outdir");
  fs::create_symlink(inst("src") / "inside.txt", inst("src") / "alias.txt");
  auto id = duplicate_instance_blocking(current_instance("src"), "copy");
  ASSERT_TRUE(id) << id.error();
  // Checking the link itself also catches a link that was copied as a link, not just one whose
  // content was copied.
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst(*id) / "out.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst(*id) / "outdir")));
  EXPECT_EQ(test::read_file(inst(*id) / "alias.txt"), "in");
}

TEST_F(InstanceOps, DuplicateRefusesToCopyIntoItself) {
  put_json("src", {{"version", "Release 1.20.1"}});
  // An "instance" that is the instances folder itself would swallow its own copy.
  fs::create_directory_symlink(game() / "instances", inst("loop"));
  // The copy is placed in the instances folder, which is here also the source, so a plain
  // recursive copy would keep meeting its own output.
  auto id = duplicate_instance_blocking(current_instance("loop"), "copy");
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().starts_with("Не удалось скопировать установку: ")) << id.error();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(game() / "instances")) left.push_back(e.path().filename().string());
  // Directory iteration has no promised order, so the names are sorted before the comparison. A
  // half-made copy would show up as a third name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"loop", "src"}));
}

TEST_F(InstanceOps, AFailedCopyLeavesNoFolderBehind) {
  put_json("src", {{"version", "Release 1.20.1"}});
  // A folder whose path the copy's longer id takes past the system's limit.
  fs::path deep = inst("src");
  const size_t limit = 4090;
  // Each round adds a separator and up to 200 characters, which keeps every name within the usual
  // 255-byte limit. The last piece is shortened so that the path never exceeds 4090 bytes, and the
  // loop ends at 4088 or more. The copy's id has 14 characters where "src" has 3, so the same
  // folder in the copy needs at least 4099 bytes, over the Linux path limit of 4096.
  while (deep.string().size() + 2 < limit)
    deep /= std::string(std::min<size_t>(200, limit - deep.string().size() - 1), 'd');
  ASSERT_TRUE(fs::create_directories(deep));
  auto id = duplicate_instance_blocking(current_instance("src"), "copy");
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().starts_with("Не удалось скопировать установку: ")) << id.error();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(game() / "instances")) left.push_back(e.path().filename().string());
  // The copy fails only after it has got down many levels, so this shows that the part already
  // written is removed again.
  EXPECT_EQ(left, std::vector<std::string>{"src"});
}

TEST_F(InstanceOps, CreateChecksAndStores) {
  struct Case {
    std::string id, name, version, error;
  } refused[] = {
      {"a", "   ", "Release 1.20.1", "Нужны id, название и версия установки"},
      {" ", "A", "Release 1.20.1", "Нужны id, название и версия установки"},
      {"a", "A", "", "Нужны id, название и версия установки"},
      {"../a", "A", "Release 1.20.1", "Некорректный id установки"},
      {"a\\b", "A", "Release 1.20.1", "Некорректный id установки"},
      {"a", "A", "NeoForge 1.20.1", "NeoForge для Minecraft 1.20.1 Ostrel пока не поддерживает (NeoForge — с 1.20.2)."},
      {"a", "A", "NeoForge 1.19.2", "NeoForge для Minecraft 1.19.2 Ostrel пока не поддерживает (NeoForge — с 1.20.2)."},
  };
  // A blank id, name or version is reported first, even though " " would also be a bad id. Ids
  // with path separators come next, and then NeoForge for game versions before 1.20.2.
  for (const auto& c : refused) EXPECT_EQ(error_of(create_instance(current_instance(c.id), c.name, c.version)), c.error) << c.id;
  // Refusals happen before anything is written: not even the parent folder has been created.
  EXPECT_FALSE(fs::exists(game() / "instances"));

  // The limit is inclusive and compares version numbers, so 1.20.2 itself and 26.1 both pass. It
  // applies to NeoForge alone: Forge for 1.20.1 is accepted.
  for (const auto& [id, later] : {std::pair{"n1", "NeoForge 1.20.2"}, std::pair{"n2", "NeoForge 1.21.1"},
                                  std::pair{"n3", "NeoForge 26.1"}, std::pair{"f1", "Forge 1.20.1"}}) {
    ASSERT_TRUE(create_instance(current_instance(id), "N", later)) << later;
    EXPECT_EQ(read_json(id)["version"], later);
  }

  // Name and version are stored trimmed.
  ASSERT_TRUE(create_instance(current_instance("a"), "  Имя ", " Fabric 1.21.1 "));
  Json j = read_json("a");
  EXPECT_EQ(j["id"], "a");
  EXPECT_EQ(j["name"], "Имя");
  EXPECT_EQ(j["version"], "Fabric 1.21.1");
  EXPECT_TRUE(j["created"].is_number_unsigned());

  // The whole text is compared, so a refused second create may not even rewrite the file with
  // equal values.
  std::string before = test::read_file(inst("a") / "instance.json");
  EXPECT_EQ(error_of(create_instance(current_instance("a"), "B", "Release 1.20.1")), "Установка с таким id уже есть");
  EXPECT_EQ(test::read_file(inst("a") / "instance.json"), before);

  // What makes an id taken is its instance.json, not its folder. A folder that holds only a world
  // can still become an instance.
  put("bare", "saves/w/level.dat");
  ASSERT_TRUE(create_instance(current_instance("bare"), "Bare", "Release 1.20.1"));
  EXPECT_EQ(read_json("bare")["name"], "Bare");

  // An id the folder rules must clean is stored as sent but never found again.
  ASSERT_TRUE(create_instance(current_instance("My Pack!"), "P", "Release 1.20.1"));
  // The folder name loses the space and the exclamation mark while the id in the file keeps them.
  // Lookup demands that both are the same, hence the two "not found" results below.
  EXPECT_EQ(read_json("MyPack")["id"], "My Pack!");
  test::TestApp t;
  t.app().manage(std::make_shared<Console>());
  EXPECT_EQ(error_of(rename_instance(t.app(), current_instance("My Pack!"), "Q")), kNotFound);
  EXPECT_EQ(duplicate_instance_blocking(current_instance("My Pack!"), "Q").error(), kNotFound);
}

TEST_F(InstanceOps, RenameCountsCharactersAfterTrimming) {
  test::TestApp t;
  t.app().manage(std::make_shared<Console>());
  put_json("a", {{"version", "Release 1.20.1"}, {"name", "Old"}, {"playTime", 3}});
  std::string forty;
  // Each letter takes two bytes, so this name has 40 characters in 80 bytes. It must pass, with 41
  // letters refused, which a limit counted in bytes would get wrong.
  for (int i = 0; i < 40; ++i) forty += "ж";
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {{"", false}, {"   ", false}, {forty + "ж", false}, {"  " + forty + "  ", true}, {" x ", true}};
  // The cases share one instance and run in order, so the name left at the end is the one from the
  // last case, " x " without its spaces.
  for (const auto& c : cases) {
    auto s = rename_instance(t.app(), current_instance("a"), c.name);
    EXPECT_EQ(error_of(s), c.ok ? "ok" : "Название — от 1 до 40 символов") << c.name;
  }
  Json j = read_json("a");
  EXPECT_EQ(j["name"], "x");
  // Rename changes the name and leaves other fields alone, except that it fills in "created",
  // which this file did not have.
  EXPECT_EQ(j["playTime"], 3);
  EXPECT_TRUE(j.contains("created"));
  // The name is checked before the instance is looked for.
  EXPECT_EQ(error_of(rename_instance(t.app(), current_instance("missing"), "")), "Название — от 1 до 40 символов");
  EXPECT_EQ(error_of(rename_instance(t.app(), current_instance("missing"), "x")), kNotFound);
}

TEST_F(InstanceOps, LaunchSettingsClampMemoryAndKeepTheRest) {
  // Memory is kept within 1 to 64 GB: 0 is raised to 1, and 200 is lowered to 64. The largest
  // 32-bit value must also give 64; read as a signed number it would be -1 and end up at 1.
  struct Case {
    uint32_t in, stored;
  } cases[] = {{0, 1}, {1, 1}, {63, 63}, {64, 64}, {200, 64}, {4294967295u, 64}};
  for (const auto& c : cases) {
    // No instance "a" exists before the first round, so this call also creates instance.json, with
    // the id, name and version it was given. A blank Java path becomes empty, and the JVM
    // arguments are trimmed.
    ASSERT_TRUE(set_instance_launch(game_dir(), {"a", "A", "Release 1.20.1", true, c.in, "  ", " -Xss2m "}));
    EXPECT_EQ(read_json("a")["launch"],
              Json({{"custom", true}, {"java", ""}, {"jvmArgs", "-Xss2m"}, {"ramGb", c.stored}}))
        << c.in;
  }
  Json j = read_json("a");
  EXPECT_EQ(j["id"], "a");
  EXPECT_EQ(j["name"], "A");
  EXPECT_EQ(j["version"], "Release 1.20.1");

  // For a file that already exists, the passed name and version are ignored and no id is added.
  // The "launch" block is replaced as a whole, so its old key disappears, while the unknown "x"
  // stays.
  put("b", "instance.json", R"({"name":"Keep","version":"Forge 1.20.1","launch":{"old":1},"x":[1]})");
  ASSERT_TRUE(set_instance_launch(game_dir(), {"b", "New", "Release 1.0", false, 8, "/usr/bin/java", ""}));
  Json b = read_json("b");
  EXPECT_EQ(b["name"], "Keep");
  EXPECT_EQ(b["version"], "Forge 1.20.1");
  EXPECT_FALSE(b.contains("id"));
  EXPECT_EQ(b["x"], Json::array({1}));
  EXPECT_TRUE(b.contains("created"));
  EXPECT_EQ(b["launch"], Json({{"custom", false}, {"java", "/usr/bin/java"}, {"jvmArgs", ""}, {"ramGb", 8}}));

  // A blank id is reported as nothing selected, and an id with path parts as invalid. Both differ
  // from the "not found" of the other operations.
  EXPECT_EQ(error_of(set_instance_launch(game_dir(), {"  ", "A", "V", true, 4, "", ""})), "Не выбрана установка");
  EXPECT_EQ(error_of(set_instance_launch(game_dir(), {"../b", "A", "V", true, 4, "", ""})), "Некорректный id установки");
}

TEST_F(InstanceOps, CommandsThroughTheProgram) {
  // Runs a command that is expected to succeed and hands back its answer. Commands without a
  // result answer null.
  auto ok = [&](const std::string& name, const Json& args) {
    auto r = test::invoke(name, args.dump(), env());
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.out << r.err;
    return r.answer();
  };
  // The steps build on each other: "a" must exist before it can be configured, renamed and copied,
  // and the id answered by the copy is what the delete step is given.
  EXPECT_EQ(ok("create_instance", {{"id", "a"}, {"name", "A"}, {"version", "Release 1.20.1"}}), nullptr);
  EXPECT_EQ(ok("set_instance_launch", {{"id", "a"}, {"name", "A"}, {"version", "V"}, {"custom", true},
                                       {"ramGb", 0}, {"java", ""}, {"jvmArgs", ""}}),
            nullptr);
  EXPECT_EQ(read_json("a")["launch"]["ramGb"], 1);
  EXPECT_EQ(ok("rename_instance", {{"id", "a"}, {"name", "B"}}), nullptr);
  Json copy = ok("duplicate_instance", {{"id", "a"}, {"name", "C"}});
  ASSERT_TRUE(copy.is_string());
  EXPECT_EQ(read_json(copy.get<std::string>())["name"], "C");
  EXPECT_EQ(ok("delete_instance", {{"id", copy}}), nullptr);
  EXPECT_FALSE(fs::exists(inst(copy.get<std::string>())));

  auto bad = test::invoke("delete_instance", R"({"id":"../a"})", env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.answer(), kNotFound);
  // "a" is called "B" by now, so the refusal rests on the id and not on the name.
  auto dup = test::invoke("create_instance", R"({"id":"a","name":"A","version":"V"})", env());
  EXPECT_EQ(dup.exit_code, 1);
  EXPECT_EQ(dup.answer(), "Установка с таким id уже есть");
}

// An instance.json that cannot be read is named and left byte for byte.
TEST_F(InstanceOps, BrokenInstanceJsonIsKept) {
  // Three ways to be unreadable: JSON that breaks off after a comma, bytes 0xFF and 0xFE, which
  // never occur in UTF-8, and valid JSON whose top level is an array.
  const std::pair<const char*, std::string> files[] = {
      {"not JSON", R"({"id":"a","version":"Release 1.20.1",)"},
      {"not UTF-8", "{\"id\":\"a\",\"name\":\"\xff\xfe\",\"version\":\"V\"}"},
      {"not an object", R"(["id","a"])"},
  };
  for (const auto& [what, text] : files) {
    put("a", "instance.json", text);
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"rename_instance", {{"id", "a"}, {"name", "B"}}},
             {"set_instance_launch", {{"id", "a"}, {"name", "A"}, {"version", "V"}, {"custom", true},
                                      {"ramGb", 4}, {"java", ""}, {"jvmArgs", ""}}}}) {
      auto r = test::invoke(name, args.dump(), env(), 30);
      EXPECT_EQ(r.exit_code, 1) << what << " " << name << ": " << r.out;
      EXPECT_TRUE(r.answer().is_string() && r.answer().get<std::string>().ends_with("файл оставлен как есть"))
          << what << " " << name << ": " << r.out;
      // Compared after every command, so damage done by the first one cannot be hidden by the
      // second.
      EXPECT_EQ(test::read_file(inst("a") / "instance.json"), text) << what << " " << name;
    }
  }
}

// NUL and control characters in a file argument are refused before the command runs.
TEST_F(InstanceOps, NulInFileArgumentsIsRefused) {
  put_json("a", {{"id", "a"}, {"name", "A"}, {"version", "Release 1.20.1"}});
  put("a", "mods/a.jar", "A");
  // The lengths are given explicitly because a string built from a plain literal would end at the
  // NUL. "a.jar\0x" would become "a.jar", a mod that really exists, and the call would succeed for
  // the wrong reason.
  const std::pair<std::string, Json> calls[] = {
      {"remove_mod", {{"instanceId", "a"}, {"file", std::string("a.jar\0x", 7)}}},
      {"remove_mod", {{"instanceId", "a"}, {"file", "a.jar\n"}}},
      {"set_mod_enabled", {{"instanceId", "a"}, {"file", std::string("a.jar\0", 6)}, {"enabled", false}}},
      {"delete_instance", {{"id", std::string("a\0", 2)}}},
      {"change_game_dir", {{"path", std::string("/tmp/x\0y", 8)}, {"mode", "move"}}},
  };
  for (const auto& [name, args] : calls) {
    auto r = test::invoke(name, args.dump(), env(), 30);
    EXPECT_EQ(r.exit_code, 1) << name << " " << args.dump();
    // args.dump() writes a NUL as an escape sequence, so it gets through the command line intact
    // and is met only once the JSON is parsed.
    EXPECT_NE(r.out.find("NUL or control character"), std::string::npos) << r.out;
  }
  // The mod and the instance are what the calls would have hit if their arguments had been cut at
  // the NUL.
  EXPECT_EQ(test::read_file(inst("a") / "mods/a.jar"), "A");
  EXPECT_TRUE(fs::exists(inst("a") / "instance.json"));
}

// An error text repeats at most about 200 bytes of an argument, however long it came.
TEST_F(InstanceOps, LongArgumentsAreQuotedShortInErrors) {
  put_json("a", {{"id", "a"}, {"name", "A"}, {"version", "Release 1.20.1"}});
  const std::string big(100000, 'q');  // an argument of the command line holds at most 128 KiB
  // The long value arrives as a file name, a pack name, a path, an id and a launch setting, since
  // each of these can end up in an error text of its own.
  const std::pair<std::string, Json> calls[] = {
      {"remove_mod", {{"instanceId", "a"}, {"file", big + ".jar"}}},
      {"set_pack_enabled", {{"instanceId", "a"}, {"kind", "resource"}, {"name", big + ".zip"}, {"enabled", true}}},
      {"change_game_dir", {{"path", "/tmp/" + big}, {"mode", "use"}}},
      {"restore_world_backup", {{"instanceId", "a"}, {"path", "/tmp/" + big + ".zip"}}},
      {"list_mods", {{"instanceId", big}}},
      {"set_instance_launch", {{"id", "a"}, {"launch", big}}},
  };
  for (const auto& [name, args] : calls) {
    auto r = test::invoke(name, args.dump(), env(), 30);
    EXPECT_LT(r.out.size(), 1000u) << name << ": " << r.out.substr(0, 300);
    // A run of 201 equal letters in the output would mean that more than 200 bytes of the argument
    // were repeated. The exit code is left open here; only the size of the output matters.
    EXPECT_EQ(r.out.find(std::string(201, 'q')), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace ostrel::instances
