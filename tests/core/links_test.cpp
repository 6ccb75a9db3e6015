/*
 * Checks which web links the launcher agrees to open, and how links and folders are handed to the
 * desktop. Allowed hosts come from the service settings, so tests first clear the environment
 * variables that override them. A fake xdg-open on PATH records what it receives, which lets the
 * tests compare the exact argument without starting a browser. The folder tests add a temporary
 * game directory with neighbours beside it, to show where missing folders may be created and where
 * they may not.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/game_dir.h"
#include "core/links.h"
#include "core/services.h"
#include "platform/platform.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Every link service on its public default for the test.
void clear_link_overrides(ScopedEnv& env) {
  // Variables set on the machine running the tests would change the allowed hosts, so each one is
  // unset. A web service added to the allow list needs its entry here too.
  for (auto s : {Service::MinecraftWeb, Service::MinecraftWebBare, Service::MinecraftFeedback, Service::MinecraftHelp,
                 Service::ModrinthWeb, Service::CurseForgeWeb, Service::CurseForgeWebBare, Service::CurseForgeConsole})
    env.set(service_env_var(s), std::nullopt);
}

TEST(Links, AllowListTakesExactHostsOnly) {
  ScopedEnv env;
  clear_link_overrides(env);
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.minecraft.net/en-us/article/x", true},
      {"https://minecraft.net", true},
      {"https://feedback.minecraft.net/hc", true},
      {"https://help.minecraft.net/hc/en-us", true},
      {"https://modrinth.com/mod/sodium", true},
      {"https://www.curseforge.com/minecraft?x=1", true},
      {"https://curseforge.com#top", true},
      {"https://console.curseforge.com/", true},
      {"https://modrinth.com?q=1", true},
      {"http://modrinth.com/mod/sodium", false},
      {"HTTPS://modrinth.com/mod/sodium", false},
      {"https://MODRINTH.com/mod/sodium", false},
      {"https://www.modrinth.com/mod/sodium", false},
      {"https://modrinth.com:443/mod/sodium", false},
      {"https://modrinth.com@evil.example/mod", false},
      {"https://user:pw@modrinth.com/mod", false},
      {"https://evil.example/?https://modrinth.com", false},
      {"https://modrinth.com.evil.example/", false},
      {"https://api.modrinth.com/v2", false},
      {" https://modrinth.com", false},
      {"https://modrinth.com\\@evil.example", false},
      {"https://?modrinth.com", false},
      {"https://#", false},
      {"https://", false},
      {"https:/", false},
      {"", false},
  };
  // The host runs up to the first "/", "?" or "#" and must equal a known host character for
  // character. So "modrinth.com?q=1" passes, while another case, a port, a user name or a leading
  // blank does not. Nothing is normalised first.
  for (const auto& c : cases) EXPECT_EQ(is_allowed_link(c.url), c.allowed) << c.url;
}

TEST(Links, AllowListFollowsTheServiceSettings) {
  ScopedEnv env;
  clear_link_overrides(env);
  // The setting replaces the default host instead of adding to it. Its closing slash is not part
  // of the host but its port is, so the same address without ":8443" is refused below.
  env.set(service_env_var(Service::ModrinthWeb), "https://127.0.0.1:8443/");
  EXPECT_TRUE(is_allowed_link("https://127.0.0.1:8443/mod/x"));
  EXPECT_FALSE(is_allowed_link("https://modrinth.com/mod/x"));
  EXPECT_FALSE(is_allowed_link("https://127.0.0.1/mod/x"));
  // A setting without https gives no host; it must not let an empty host through.
  env.set(service_env_var(Service::CurseForgeConsole), "http://127.0.0.1:1");
  EXPECT_FALSE(is_allowed_link("https://?x"));
  EXPECT_FALSE(is_allowed_link("https:///x"));
}

// A stand-in for the desktop opener on PATH that writes down its arguments.
class FakeOpener {
 public:
  // The script writes the argument count and the first argument to "seen.tmp" and then renames it.
  // The rename happens in one step, so a reader that finds "seen" finds it complete. /usr/bin and
  // /bin stay on PATH because the script itself needs mv.
  FakeOpener() {
    fs::create_directories(dir_ / "bin");
    test::write_file(dir_ / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + seen().string() +
                                                ".tmp'\nmv '" + seen().string() + ".tmp' '" + seen().string() +
                                                "'\n");
    // Without the execute bit the lookup on PATH would pass over the script and could reach a real
    // xdg-open in /usr/bin.
    fs::permissions(dir_ / "bin/xdg-open", fs::perms::owner_all);
    env_.set("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
  }
  // PATH then names a folder that does not exist, so no opener can be found, not even the
  // system's.
  void remove_from_path() { env_.set("PATH", (dir_ / "none").string()); }
  // "<argc>\n<first argument>\n" of the next run, empty when it never ran.
  std::string next() {
    // The opener is a separate process and may still be running when the call under test returns,
    // so the file is waited for.
    if (!test::wait_until([&] { return fs::exists(seen()); })) return {};
    auto s = test::read_file(seen());
    // Removed so that the following call waits for its own run and does not read this one again.
    fs::remove(seen());
    return s;
  }

 private:
  fs::path seen() const { return dir_ / "seen"; }
  // Declared before env_, so it is destroyed after it: the folder still exists for as long as env_
  // does.
  TempDir dir_;
  ScopedEnv env_;
};

TEST(Links, OpenLinkPassesTheAddressUnchanged) {
  ScopedEnv env;
  clear_link_overrides(env);
  FakeOpener opener;
  // The address holds characters a shell would act on: "&", "$(...)", a blank and quotes. A count
  // of 1 and the same text show that it travels as one argument and is not interpreted on the way.
  const std::string url = "https://modrinth.com/mod/x?a=1&b=$(touch y) 'q'#f";
  ASSERT_TRUE(open_link(url));
  EXPECT_EQ(opener.next(), "1\n" + url + "\n");

  auto refused = open_link("http://modrinth.com/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Эту ссылку лаунчер не открывает");

  opener.remove_from_path();
  auto missing = open_link("https://modrinth.com/");
  ASSERT_FALSE(missing);
  // The system's reason follows the prefix and may vary, so just the beginning is compared.
  EXPECT_EQ(missing.error().rfind("Не удалось открыть браузер: ", 0), 0u) << missing.error();
}

class OpenFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(gd_);
    set_game_dir_override(gd_);
  }
  void TearDown() override { set_game_dir_override(std::nullopt); }
  TempDir tmp_;
  // Built from tmp_, which therefore has to be declared first. The extra "games" level gives the
  // game directory siblings that still lie inside the temporary folder.
  fs::path gd_ = tmp_ / "games/.minecraft";
  FakeOpener opener_;
};

TEST_F(OpenFolder, CreatesMissingFoldersOnlyInsideTheGameDirectory) {
  fs::create_directories(tmp_ / "outside");
  // By its text "link/made" lies inside the game directory, but on disk it would land in
  // "outside". Comparing path text alone would not catch this.
  fs::create_symlink(tmp_ / "outside", gd_ / "link");
  test::write_file(gd_ / "instances/a/logs/latest.log", "x");
  test::write_file(gd_ / "instances/a/run.sh", "x");
  test::write_file(tmp_ / "games/sibling", "x");
  platform::unset_env("DBUS_SESSION_BUS_ADDRESS");  // no file manager: the folder opens

  struct Case {
    std::string arg;
    fs::path expected;  // what the opener gets
    bool creates;
  } opened[] = {
      {"%MINECRAFT%/instances/new/logs", gd_ / "instances/new/logs", true},
      {"  %minecraft%/instances/other/crash-reports  ", gd_ / "instances/other/crash-reports", true},
      {"%minecraft%", gd_, false},
      {"%MINECRAFT%/instances/a/logs/latest.log", gd_ / "instances/a/logs/latest.log", false},
      {"%MINECRAFT%/instances/a/run.sh", gd_ / "instances/a", false},  // shown, never started
  };
  // The placeholder is matched in either case and blanks around the argument are dropped. A log
  // file goes to the opener itself, while for run.sh its folder is opened instead.
  for (const auto& c : opened) {
    ASSERT_TRUE(open_folder(game_dir(), c.arg)) << c.arg;
    EXPECT_EQ(opener_.next(), "1\n" + c.expected.string() + "\n") << c.arg;
    if (c.creates) {
      EXPECT_TRUE(fs::is_directory(c.expected)) << c.arg;
    }
  }

  // Missing places outside it are never made, however the path gets there.
  struct Refused {
    std::string arg;
    fs::path missing;
  } refused[] = {
      {(tmp_ / "elsewhere/x").string(), tmp_ / "elsewhere/x"},
      {"%MINECRAFT%/../made", gd_ / "../made"},
      {"%MINECRAFT%/link/made", gd_ / "link/made"},
      {(tmp_ / "games/.minecraft-x").string(), tmp_ / "games/.minecraft-x"},
      {"instances/rel", "instances/rel"},
      // A report or log that is gone is missing inside the game folder too.
      {"%MINECRAFT%/instances/a/crash-reports/crash-2025-01-20_18.42.10-client.txt",
       gd_ / "instances/a/crash-reports/crash-2025-01-20_18.42.10-client.txt"},
      {"%MINECRAFT%/instances/a/logs/gone.log", gd_ / "instances/a/logs/gone.log"},
  };
  for (const auto& r : refused) {
    auto st = open_folder(game_dir(), r.arg);
    ASSERT_FALSE(st) << r.arg;
    EXPECT_EQ(st.error(), "Не найдено: " + r.missing.string());
  }
  // A refusal must leave no trace on disk, not even a parent folder such as "elsewhere" or
  // "crash-reports".
  EXPECT_FALSE(fs::exists(tmp_ / "games/made"));
  EXPECT_FALSE(fs::exists(tmp_ / "outside/made"));
  EXPECT_FALSE(fs::exists(tmp_ / "elsewhere"));
  EXPECT_FALSE(fs::exists(tmp_ / "games/.minecraft-x"));
  EXPECT_FALSE(fs::exists(gd_ / "instances/a/crash-reports"));
}

TEST_F(OpenFolder, ReportsAnOpenerThatCannotStart) {
  // Creating the folder comes before starting the opener, so this failure is met with the folder
  // already made.
  opener_.remove_from_path();
  auto st = open_folder(game_dir(), "%MINECRAFT%/instances/x/logs");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("Не удалось открыть " + (gd_ / "instances/x/logs").string() + ": ", 0), 0u)
      << st.error();
  // The folder made on the way stays.
  EXPECT_TRUE(fs::is_directory(gd_ / "instances/x/logs"));
}

}  // namespace
}  // namespace ostrel
