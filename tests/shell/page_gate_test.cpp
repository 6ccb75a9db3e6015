/*
 * Checks which calls from the page reach the program's commands, which the shell answers itself
 * and which are refused. Calls go through a real PageGate between a fake host, which records
 * window and dialog requests, and a fake handler, which records the commands that got through. The
 * gate judges a path argument by where the user or the program named it before: a drop, a dialog
 * or an earlier list. The tests therefore work in steps, with the same call refused first and
 * passed after the path was handed over.
 */
#include <gtest/gtest.h>

#include "commands.h"
#include "core/game_dir.h"
#include "shell/page_gate.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::shell;
using ostrel::test::TempDir;
using ostrel::test::write_file;

namespace {

class FakeHost : public ShellHost {
 public:
  // Takes four operations and records them. False means the operation is unknown, which the page
  // sees as a failed reply.
  bool window_op(const std::string& op) override {
    if (op != "minimize" && op != "toggle_maximize" && op != "close" && op != "start_dragging") return false;
    ops.push_back(op);
    return true;
  }
  // Answers before it returns, with the next queued answer or, when none is queued, with nullopt
  // as for a cancelled dialog.
  void open_dialog(const DialogRequest& req, std::function<void(std::optional<std::string>)> done) override {
    asked.push_back(req);
    // Copies the answer out before the queue drops it; a reference into the vector would not
    // survive the erase.
    auto a = answers.empty() ? std::nullopt : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    done(a);
  }
  void mark(const std::string& name) override { marks.push_back(name); }
  void release_cached() override { ++released; }
  std::vector<std::string> ops, marks;
  int released = 0;
  std::vector<DialogRequest> asked;
  std::vector<std::optional<std::string>> answers;
};

struct Reply {
  // Stays false with an empty text if no answer ever comes, so a call that is not answered counts
  // as failed.
  bool ok = false;
  std::string json;
};

// The program's own declarations, on a dispatcher that runs none of them.
struct Declared {
  // Must stand before the dispatcher, which is built from it: members are set up in the order they
  // are declared.
  App app{App::Parts{}};
  Dispatcher d{app};
  Declared() { bind_all_commands(d); }
};
const CommandSpec* program_command(std::string_view name) {
  // Built at the first lookup and kept until the program ends, so binding happens once and the
  // returned pointers stay good across tests.
  static Declared b;
  return b.d.find(name);
}

// Calls through the gate; commands that pass the rules answer {"ran":NAME}.
struct Gate {
  // The host comes before the gate, which is built with it. The answer texts further down may come
  // after the gate, because its callbacks read them when a call is made and not while it is built.
  FakeHost host;
  std::vector<std::string> ran;
  FindCommand find = program_command;
  PageGate gate{host,
                [this](const std::string& name, InvokeArgs, Responder r) {
                  // False with the responder unused tells the gate that the handler does not know
                  // the command.
                  if (name == "no_such_command") return false;
                  // Reached just by commands the rules let through, so this list shows that a
                  // refused call was stopped before the handler.
                  ran.push_back(name);
                  // Parsed anew at each call, so a test can change the text between calls and so
                  // change what the gate sees in the list.
                  if (name == "list_java") r(true, Answer::of(Json::parse(list_java_answer)));
                  else if (name == "list_worlds") r(true, Answer::of(Json::parse(list_worlds_answer)));
                  else if (name == "instance_backups") r(true, Answer::of(Json::parse(instance_backups_answer)));
                  else r(true, Answer::of(Json{{"ran", name}}));
                  return true;
                },
                [this](std::string_view name) { return find ? find(name) : nullptr; }};
  std::string list_java_answer = "[]";
  std::string list_worlds_answer = "[]";
  std::string instance_backups_answer = "{}";
  // Returns the reply directly, which works because the fake host and handler answer before
  // gate.call returns. The responder holds a reference to a local, so an answer that came later
  // would write to a variable that is gone.
  Reply call(const std::string& name, Json args) {
    Reply out;
    InvokeArgs a;
    a.value = std::move(args);
    gate.call(name, std::move(a), [&](bool ok, Answer ans) { out = {ok, ans.json}; });
    return out;
  }
  // Queues the user's answer first and then asks, since the host takes it during the call.
  Reply dialog(Json args, std::optional<std::string> answer) {
    host.answers.push_back(std::move(answer));
    return call("shell:dialog", std::move(args));
  }
};

// A refusal reaches the page as a JSON string, so the expected text is quoted and escaped the same
// way.
std::string refused(const char* text) { return Json(text).dump(); }

}  // namespace

TEST(PageGate, ShellNamesAreAnsweredByTheShell) {
  Gate g;
  EXPECT_TRUE(g.call("shell:window", {{"op", "minimize"}}).ok);
  EXPECT_TRUE(g.call("shell:window", {{"op", "start_dragging"}}).ok);
  EXPECT_FALSE(g.call("shell:window", {{"op", "set_always_on_top"}}).ok);
  // The refused set_always_on_top is absent from the record.
  EXPECT_EQ(g.host.ops, (std::vector<std::string>{"minimize", "start_dragging"}));
  EXPECT_TRUE(g.call("shell:mark", {{"name", "first-paint"}}).ok);
  EXPECT_EQ(g.host.marks, std::vector<std::string>{"first-paint"});
  EXPECT_TRUE(g.call("shell:release-cached", Json::object()).ok);
  EXPECT_EQ(g.host.released, 1);
  // Neither a message box nor any other shell name is reachable.
  EXPECT_FALSE(g.call("shell:message", {{"text", "hi"}}).ok);
  EXPECT_FALSE(g.call("no_such_command", Json::object()).ok);
  // Shell calls are not passed on to the command handler, whether they succeed or fail, and
  // neither is the unknown name.
  EXPECT_TRUE(g.ran.empty());

  auto r = g.dialog({{"kind", "save"}, {"title", "Экспорт"}, {"suggestedName", "Pack-1.0"},
                     {"filters", {{{"name", "Modrinth"}, {"extensions", {"mrpack"}}}}}},
                    "/home/u/Pack-1.0.mrpack");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "\"/home/u/Pack-1.0.mrpack\"");
  ASSERT_EQ(g.host.asked.size(), 1u);
  EXPECT_EQ(g.host.asked[0].kind, "save");
  EXPECT_EQ(g.host.asked[0].suggested_name, "Pack-1.0");
  ASSERT_EQ(g.host.asked[0].filters.size(), 1u);
  EXPECT_EQ(g.host.asked[0].filters[0].extensions, std::vector<std::string>{"mrpack"});
  // Cancelled: null, not an error.
  r = g.dialog({{"kind", "open"}, {"directory", true}}, std::nullopt);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "null");
  // Open and save are taken above; a message box is refused here as a dialog kind, as it was under
  // its own shell name.
  EXPECT_FALSE(g.call("shell:dialog", {{"kind", "message"}}).ok);
}

// The extension is compared without regard to case, so ".MRPACK" is enough. Just the last
// component counts, so a folder named "d.mrpack" does not help, and a file named ".mrpack" is a
// bare name that still gains one.
TEST(PageGate, SavedNamesGainTheFilterExtension) {
  std::vector<DialogFilter> mrpack = {{"Modrinth", {"mrpack"}}};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/d/Pack-1.0", "/d/Pack-1.0.mrpack"},  // the export would have made it Pack-1.mrpack
      {"/d/Pack", "/d/Pack.mrpack"},
      {"/d/Pack.mrpack", "/d/Pack.mrpack"},
      {"/d/Pack.MRPACK", "/d/Pack.MRPACK"},
      {"/d/.mrpack", "/d/.mrpack.mrpack"},
      {"/d.mrpack/Pack", "/d.mrpack/Pack.mrpack"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_save_extension(c.in, mrpack), c.out) << c.in;
  // With no filter there is no extension to add.
  EXPECT_EQ(with_save_extension("/d/Pack-1.0", {}), "/d/Pack-1.0");
}

// The same gate is asked twice: before the user has handed anything over, then after a drop, four
// dialogs and two lists. Files lie both in the game folder and elsewhere, to show that place alone
// does not open most paths.
TEST(PageRules, PathsOnlyAsTheUserGaveThem) {
  TempDir t;
  fs::path game = t / "game", elsewhere = t / "elsewhere";
  fs::create_directories(game / "instances" / "a");
  fs::create_directories(elsewhere);
  // Both get a level.dat, so a refusal of the stray one cannot come from its not looking like a
  // world.
  const fs::path world = game / "instances" / "a" / "saves" / "Camp", stray = elsewhere / "Stray";
  const fs::path backups = game / "backups" / "instances" / "a", backup = backups / "Camp_2026-01-02_10-00-00.zip";
  // Stands just in the answer of instance_backups, to show that this list does not vouch for
  // worlds.
  const fs::path other_world = game / "instances" / "a" / "saves" / "Other";
  write_file(backup, "zip");
  write_file(world / "level.dat", "nbt");
  write_file(stray / "level.dat", "nbt");
  write_file(elsewhere / "skin.png", "png");
  write_file(elsewhere / "dropped.mrpack", "zip");
  write_file(elsewhere / "opened.mrpack", "zip");
  write_file(elsewhere / "notes.txt", "x");
  // Outlives the test unless it is reset, so the last line clears it for the tests that follow.
  set_game_dir_override(game);
  Gate g;

  struct Case {
    const char* command;
    Json args;
    const char* refusal;  // nullptr: passes
  };
  // Compares the exact refusal text and not just the failure, so a call stopped by the wrong rule
  // is noticed as well.
  auto check = [&](const std::vector<Case>& cases, const char* when) {
    for (const auto& c : cases) {
      auto r = g.call(c.command, c.args);
      if (c.refusal) {
        EXPECT_FALSE(r.ok) << when << ": " << c.command << " " << c.args.dump();
        EXPECT_EQ(r.json, refused(c.refusal)) << when << ": " << c.command;
      } else {
        EXPECT_TRUE(r.ok) << when << ": " << c.command << " " << c.args.dump() << " -> " << r.json;
      }
    }
  };
  const std::string skin = (elsewhere / "skin.png").string(), dest = (elsewhere / "Pack.mrpack").string(),
                    folder = (elsewhere).string(), java = (elsewhere / "jdk" / "bin" / "java").string(),
                    dropped = (elsewhere / "dropped.mrpack").string(), opened = (elsewhere / "opened.mrpack").string();
  const Json to_b = {{"instanceId", "b"}, {"instanceName", "B"}, {"version", "1.21"}};
  auto transfer = [&](const fs::path& w) {
    Json args = to_b;
    args["path"] = w.string();
    return args;
  };
  // Nothing has been handed over yet. A missing path, a number or an array in place of the object
  // is refused like an unknown path. Folder commands take the current and default game folder, and
  // "%MINECRAFT%" stands for the former, while "game/../elsewhere" is judged by where it leads.
  // check_java needs a known path, but the launch settings go by the file's name: ".../bin/java"
  // passes though it does not exist, "/bin/sh" does not, and an empty or absent value passes.
  check({
            {"read_skin_png", {{"path", skin}}, kRefuseSkin},
            {"read_skin_png", Json::object(), kRefuseSkin},
            {"read_skin_png", {{"path", 5}}, kRefuseSkin},
            {"read_skin_png", Json::array({skin}), kRefuseSkin},
            {"export_mrpack", {{"instanceId", "a"}, {"dest", dest}}, kRefuseExportDest},
            {"check_game_dir", {{"path", folder}}, kRefuseGameDir},
            {"change_game_dir", {{"path", folder}, {"mode", "use"}}, kRefuseGameDir},
            {"check_game_dir", {{"path", default_game_dir().string()}}, nullptr},
            {"check_game_dir", {{"path", game.string()}}, nullptr},
            {"check_java", {{"path", java}}, kRefuseJavaPath},
            {"open_folder", {{"path", (game / "instances" / "a").string()}}, nullptr},
            {"open_folder", {{"path", "%MINECRAFT%/instances/a"}}, nullptr},
            {"open_folder", {{"path", (game / ".." / "elsewhere").string()}}, kRefuseOpenFolder},
            {"open_folder", {{"path", folder}}, kRefuseOpenFolder},
            {"open_folder", {{"path", "/etc"}}, kRefuseOpenFolder},
            {"set_instance_launch", {{"java", (elsewhere / "evil.sh").string()}}, kRefuseJavaName},
            {"set_instance_launch", {{"java", java}}, nullptr},
            {"set_instance_launch", {{"java", ""}}, nullptr},
            {"launch_minecraft", {{"version", "1.20.1"}, {"javaPath", "/bin/sh"}}, kRefuseJavaName},
            {"launch_minecraft", {{"version", "1.20.1"}, {"javaPath", java}}, nullptr},
            {"launch_minecraft", {{"version", "1.20.1"}}, nullptr},
            {"list_instances", Json::object(), nullptr},
            {"import_modpack", {{"path", dropped}}, kRefuseModpack},
            {"import_modpack", Json::object(), kRefuseModpack},
            // A world of the game folder is still no world the page was shown.
            {"backup_world", {{"path", world.string()}}, kRefuseWorld},
            {"transfer_world", transfer(world), kRefuseWorld},
            // A backup in the instance's own folder is still none the page was shown.
            {"restore_world_backup", {{"instanceId", "a"}, {"path", backup.string()}}, kRefuseBackup},
            {"delete_world_backup", {{"instanceId", "a"}, {"path", backup.string()}}, kRefuseBackup},
            {"delete_world_backup", {{"instanceId", "a"}}, kRefuseBackup},
        },
        "before");

  // What the user handed over through the shell opens the way, and only that.
  g.gate.rules().note_drop({skin, dropped});
  // Each dialog opens a different way: the save names an export target, the folder a game folder,
  // the plain open a Java program, and the open with a filter a modpack. The save answer already
  // ends in ".mrpack", so it is kept unchanged and later calls can name it exactly.
  g.dialog({{"kind", "save"}, {"filters", {{{"name", "m"}, {"extensions", {"mrpack"}}}}}}, dest);
  g.dialog({{"kind", "open"}, {"directory", true}}, folder);
  g.dialog({{"kind", "open"}}, java);
  g.dialog({{"kind", "open"}, {"filters", {{{"name", "m"}, {"extensions", {"mrpack"}}}}}}, opened);
  // The gate learns the shown paths from the answer on its way to the page, so the command has to
  // run before they count.
  g.list_worlds_answer = Json::array({{{"folder", "Camp"}, {"path", world.string()}, {"instanceId", "a"}}}).dump();
  EXPECT_TRUE(g.call("list_worlds", Json::object()).ok);
  // This answer carries a world beside the backup. The backup becomes usable, while "Other" is
  // still refused for backup_world below.
  g.instance_backups_answer =
      Json{{"worlds", {{{"folder", "Other"}, {"path", other_world.string()}, {"instanceId", "a"}}}},
           {"backups", {{{"file", backup.filename().string()}, {"path", backup.string()}, {"world", "Camp"}}}},
           {"savesDir", (game / "instances" / "a" / "saves").string()},
           {"backupsDir", backups.string()}}
          .dump();
  EXPECT_TRUE(g.call("instance_backups", {{"instanceId", "a"}}).ok);
  // Paths are compared by what they name: a trailing slash or a "/./" in the middle changes
  // nothing, but "Pack.mrpack.other" is a different file. A chosen folder counts for itself and
  // not for what is in it, so its "jdk" subfolder is refused as a game folder and "notes.txt" as a
  // skin.
  check({
            {"read_skin_png", {{"path", skin}}, nullptr},
            {"read_skin_png", {{"path", (elsewhere / "notes.txt").string()}}, kRefuseSkin},
            {"export_mrpack", {{"instanceId", "a"}, {"dest", dest}}, nullptr},
            {"export_mrpack", {{"instanceId", "a"}, {"dest", dest + ".other"}}, kRefuseExportDest},
            {"check_game_dir", {{"path", folder}}, nullptr},
            {"change_game_dir", {{"path", folder + "/"}, {"mode", "use"}}, nullptr},
            {"check_game_dir", {{"path", (elsewhere / "jdk").string()}}, kRefuseGameDir},
            {"check_java", {{"path", java}}, nullptr},
            {"open_folder", {{"path", folder}}, nullptr},
            {"open_folder", {{"path", dest}}, nullptr},
            {"import_modpack", {{"path", dropped}}, nullptr},
            {"import_modpack", {{"path", opened}}, nullptr},
            // A save or folder dialog names where to write, not a pack to read.
            {"import_modpack", {{"path", dest}}, kRefuseModpack},
            {"import_modpack", {{"path", folder}}, kRefuseModpack},
            {"import_modpack", {{"path", (elsewhere / "other.mrpack").string()}}, kRefuseModpack},
            {"backup_world", {{"path", world.string()}}, nullptr},
            {"backup_world", {{"path", (world.parent_path() / "." / "Camp").string()}}, nullptr},
            {"transfer_world", transfer(world), nullptr},
            {"backup_world", {{"path", stray.string()}}, kRefuseWorld},
            {"transfer_world", transfer(stray), kRefuseWorld},
            {"backup_world", {{"path", (game / "instances" / "a").string()}}, kRefuseWorld},
            {"restore_world_backup", {{"instanceId", "a"}, {"path", backup.string()}}, nullptr},
            {"delete_world_backup", {{"instanceId", "a"}, {"path", (backups / "." / backup.filename()).string()}}, nullptr},
            {"restore_world_backup", {{"instanceId", "a"}, {"path", (backups / "Camp_other.zip").string()}}, kRefuseBackup},
            {"restore_world_backup", {{"instanceId", "a"}, {"path", backups.string()}}, kRefuseBackup},
            // Each list vouches for its own kind of path only.
            {"restore_world_backup", {{"instanceId", "a"}, {"path", world.string()}}, kRefuseBackup},
            {"backup_world", {{"path", backup.string()}}, kRefuseWorld},
            {"backup_world", {{"path", other_world.string()}}, kRefuseWorld},
        },
        "after");

  // A later drop replaces the earlier one.
  g.gate.rules().note_drop({(elsewhere / "notes.txt").string()});
  EXPECT_FALSE(g.call("read_skin_png", {{"path", skin}}).ok);
  EXPECT_EQ(g.call("import_modpack", {{"path", dropped}}).json, refused(kRefuseModpack));
  // This pack came through an open dialog, so replacing the drop does not take it away.
  EXPECT_TRUE(g.call("import_modpack", {{"path", opened}}).ok);

  // Listed Java paths may be checked.
  const std::string listed = "/usr/lib/jvm/java-17/bin/java";
  // Refused until list_java has answered with this path; the same call passes three lines further
  // on.
  EXPECT_FALSE(g.call("check_java", {{"path", listed}}).ok);
  g.list_java_answer = Json::array({{{"path", listed}, {"major", 17}, {"source", "system"}}}).dump();
  EXPECT_TRUE(g.call("list_java", Json::object()).ok);
  EXPECT_TRUE(g.call("check_java", {{"path", listed}}).ok);
  // The override is not tied to the temporary directory, which is about to go, so it must not stay
  // set.
  set_game_dir_override(std::nullopt);
}

// The gate goes by what a command declares of its arguments, not by its name.
TEST(PageRules, EachDeclaredSourceHoldsForAnyCommand) {
  TempDir t;
  const std::string dropped = (t / "a.png").string(), saved = (t / "out.zip").string(), other = (t / "b").string();
  // Each path names a different source, while the label is plain text with none, so any label
  // passes the rules.
  const CommandSpec put{"put_somewhere",
                        Runs::Immediate,
                        {{"label", Kind::Text},
                         {"from", Kind::Path, nullptr, PathFrom::Drop},
                         {"to", Kind::OptPath, nullptr, PathFrom::SaveDialog},
                         {"java", Kind::OptPath, nullptr, PathFrom::JavaNamed}}};
  // Has the name of a real command but declares no source for its path. It is found under
  // "renamed", so a rule tied to either name would show up here.
  const CommandSpec plain{"read_skin_png", Runs::Immediate, {{"path", Kind::Path}}};
  Gate g;
  // The gate asks this member at each call, so the test can swap the declarations midway. The
  // returned pointers are to locals that outlive the gate.
  g.find = [&](std::string_view name) -> const CommandSpec* {
    if (name == put.name) return &put;
    if (name == "renamed") return &plain;
    return nullptr;
  };
  g.gate.rules().note_drop({dropped});
  // No filter is given, so the saved name stays "out.zip" as the table expects.
  g.dialog({{"kind", "save"}}, saved);
  struct Case {
    Json args;
    const char* refusal;  // nullptr: passes
  } cases[] = {
      {{{"label", other}, {"from", dropped}, {"to", saved}}, nullptr},
      {{{"label", other}, {"from", other}, {"to", saved}}, kRefuseSkin},
      {{{"label", other}, {"from", dropped}, {"to", dropped}}, kRefuseExportDest},
      {{{"from", dropped}, {"to", saved}, {"java", "/bin/sh"}}, kRefuseJavaName},
      {{{"from", dropped}, {"to", saved}, {"java", (t / "bin" / "java").string()}}, nullptr},
      // An optional path left out is judged as the empty path: no dialog gave it.
      {{{"from", dropped}}, kRefuseExportDest},
  };
  // A path given for one use does not serve another: the dropped file passes as "from" but is
  // refused as "to". The rules judge sources and not completeness, so the case without a label
  // still passes.
  for (const auto& c : cases) {
    auto r = g.call("put_somewhere", c.args);
    if (c.refusal) EXPECT_EQ(r.json, refused(c.refusal)) << c.args.dump();
    else EXPECT_TRUE(r.ok) << c.args.dump() << " -> " << r.json;
  }
  // A name the program also binds says nothing by itself.
  EXPECT_TRUE(g.call("renamed", {{"path", other}}).ok);
  // Without a declaration nothing passes, not even a name the handler knows.
  EXPECT_EQ(g.call("read_skin_png", {{"path", dropped}}).json, Json(Dispatcher::not_found_text("read_skin_png")).dump());
  // With no lookup each name comes back undeclared, so even a command without path arguments is
  // refused.
  g.find = nullptr;
  EXPECT_FALSE(g.call("list_instances", Json::object()).ok);
  // The two passing cases of the table and "renamed" reached the handler; the refused calls did
  // not.
  EXPECT_EQ(g.ran, (std::vector<std::string>{"put_somewhere", "put_somewhere", "renamed"}));
}
