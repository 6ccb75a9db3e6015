/*
 * Installs a Java runtime from manifests on a local HTTP server and checks the files, links,
 * permissions and messages that result, along with the fallback to a Java found on the system.
 * SetUp serves the index of runtimes, which points to /m.json; a test that installs fills that
 * path through serve_manifest() and then calls ensure(). Path checks go straight to
 * plan_runtime(), with no download.
 */
#include <gtest/gtest.h>

#include "core/http.h"
#include "core/progress.h"
#include "game/java_runtime.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A fixed target keeps the index key "linux" and the paths the same on whatever machine runs the
// tests.
const platform::Target kLinux = platform::linux_x64_target();
const std::string kIndexPath = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

class Runtime : public ::testing::Test, public test::NetFixture {
 protected:
  // Only java-runtime-gamma is listed, so a request for any other component fails at the index,
  // before a manifest is fetched.
  void SetUp() override {
    srv_.serve_json(kIndexPath, {{"linux", {{"java-runtime-gamma", {{{"manifest", {{"url", srv_.url("/m.json")}}}}}}}},
                                 {"windows-x64", Json::object()}});
  }
  Json file_entry(const test::Served& s, bool executable) {
    return {{"type", "file"},
            {"executable", executable},
            {"downloads", {{"raw", {{"url", s.url}, {"sha1", s.sha1}, {"size", s.size}}}}}};
  }
  void serve_manifest(const Json& files) { srv_.serve_json("/m.json", {{"files", files}}); }
  Result<fs::path> ensure(const JavaSearchPlaces& places = {}) {
    return ensure_java_runtime(g_.path(), "java-runtime-gamma", 17, kLinux, client, reporter, places);
  }

  TempDir g_;
};

TEST_F(Runtime, InstallSetsExecuteBitsLinksAndCompletion) {
  // A shell script stands for java: it prints its version to stderr, as the real program does, and
  // java_major_version() reads 17 out of "17.0.8".
  auto java = srv_.serve("/f/java", "#!/bin/sh\necho 'openjdk version \"17.0.8\"' >&2\n");
  auto lib = srv_.serve("/f/libjvm.so", test::bytes_of(4096, 9));
  serve_manifest({{"bin", {{"type", "directory"}}},
                  {"bin/java", file_entry(java, true)},
                  {"lib/server/libjvm.so", file_entry(lib, false)},
                  {"lib/libjvm.so", {{"type", "link"}, {"target", "server/libjvm.so"}}},
                  {"legal", {{"type", "directory"}}}});
  auto program = ensure();
  ASSERT_TRUE(program.ok()) << program.error();
  const fs::path home = runtime_home(g_.path(), "java-runtime-gamma", kLinux);
  EXPECT_EQ(*program, home / "bin/java");
  EXPECT_NE(fs::status(home / "bin/java").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(home / "lib/server/libjvm.so").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::is_symlink(home / "lib/libjvm.so"));
  // The target is stored as given, relative to the link's own folder lib, so it leads to
  // lib/server/libjvm.so. An absolute target would break if the game folder were moved.
  EXPECT_EQ(fs::read_symlink(home / "lib/libjvm.so"), "server/libjvm.so");
  EXPECT_EQ(test::read_file(home / "lib/libjvm.so"), lib.content);
  EXPECT_TRUE(fs::is_directory(home / "legal"));
  EXPECT_TRUE(runtime_complete(g_.path(), "java-runtime-gamma", kLinux));
  EXPECT_EQ(java_major_version(*program, kLinux), 17u);
  EXPECT_EQ(sent.front().label, "Загрузка Java (java-runtime-gamma)…");

  size_t hits = srv_.total_hits();
  sent.clear();
  ASSERT_TRUE(ensure().ok());
  EXPECT_EQ(srv_.total_hits(), hits);  // installed: no request, no update
  EXPECT_TRUE(sent.empty());
}

TEST_F(Runtime, APartialDownloadDoesNotCountAsInstalled) {
  auto java = srv_.serve("/f/java", "#!/bin/sh\necho 'openjdk version \"17.0.8\"' >&2\n");
  // The second file has no hash and its URL is not served yet, so the download ends in a 404 while
  // bin/java can still arrive.
  Json files = {{"bin/java", file_entry(java, true)},
                {"lib/missing.so", {{"type", "file"}, {"downloads", {{"raw", {{"url", srv_.url("/f/none")}, {"size", 3}}}}}}}};
  serve_manifest(files);
  auto r = ensure();
  ASSERT_FALSE(r.ok());
  // The message joins two causes: the failed download in brackets, then the result of the search
  // for a system Java.
  EXPECT_EQ(r.error(), "Не удалось скачать Java 17 от Mojang (Не удалось скачать " + srv_.url("/f/none") + ": сервер " +
                           host_of(srv_.url("/f/none")) + " ответил ошибкой 404). Java 17 в системе не найдена.");
  EXPECT_FALSE(runtime_complete(g_.path(), "java-runtime-gamma", kLinux));

  // Once the last file is there, the next launch finishes the runtime without fetching java again.
  srv_.serve("/f/none", "abc");
  // Counted after the failed attempt, so an unchanged number proves that the java already on disk
  // was kept.
  size_t java_hits = srv_.hits("/f/java");
  ASSERT_TRUE(ensure().ok());
  EXPECT_EQ(srv_.hits("/f/java"), java_hits);
  EXPECT_TRUE(runtime_complete(g_.path(), "java-runtime-gamma", kLinux));
}

TEST_F(Runtime, PathsAndLinksLeavingTheRuntimeAreRefused) {
  auto f = srv_.serve("/f/x", "x");
  // Leaving the folder is tried through a file name, a relative link target, an absolute link
  // target and an absolute folder name. Each is refused while planning, before there is a plan to
  // carry out.
  const Json bad[] = {
      {{"../../../evil", file_entry(f, false)}},
      {{"lib/escape", {{"type", "link"}, {"target", "../../../../outside"}}}},
      {{"lib/abs", {{"type", "link"}, {"target", "/etc/passwd"}}}},
      {{"/abs", {{"type", "directory"}}}},
  };
  for (const auto& files : bad) {
    auto plan = plan_runtime(Json{{"files", files}}, g_ / "rt");
    ASSERT_FALSE(plan.ok()) << files.dump();
    EXPECT_EQ(plan.error().rfind("Недопустимый путь: ", 0), 0u) << plan.error();
  }
  EXPECT_EQ(plan_runtime(Json::array(), g_ / "rt").error(), "пустой манифест Java");
  EXPECT_EQ(plan_runtime(Json{{"files", 1}}, g_ / "rt").error(), "пустой манифест Java");
}

TEST_F(Runtime, FallbackHintListsTheSystemMajors) {
  TempDir sys;
  // The old numbering puts the major version second, so "1.8.0_392" is Java 8. The two 11.0 builds
  // appear as a single Java 11 in the message.
  test::write_fake_java(sys / "a/bin/java", "1.8.0_392");
  test::write_fake_java(sys / "b/bin/java", "11.0.2");
  test::write_fake_java(sys / "c/bin/java", "11.0.20");
  JavaSearchPlaces places{std::nullopt, std::nullopt, {sys.path()}};
  // The index does not list this component, so the download fails and the outcome rests on the
  // system search.
  auto r = ensure_java_runtime(g_.path(), "java-runtime-delta", 17, kLinux, client, reporter, places);
  EXPECT_EQ(r.error(),
            "Не удалось скачать Java 17 от Mojang (Mojang не публикует Java «java-runtime-delta» для этой системы). "
            "Нужна Java 17, а в системе есть только Java 8, Java 11.");
  // The same failed download is no error when Java 8 is asked for: the search finds a matching
  // major version and returns that program's path.
  auto fits = ensure_java_runtime(g_.path(), "java-runtime-delta", 8, kLinux, client, reporter, places);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(*fits, sys / "a/bin/java");
}

}  // namespace
}  // namespace ostrel::game
