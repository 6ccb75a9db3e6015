/*
 * Checks how a Java program is probed for its version, remembered, listed and chosen for a game
 * version. Shell scripts that print a banner stand in for Java, so the probes start real processes
 * and need a POSIX shell. Programs and links are laid out under temporary folders, and the
 * expected paths are built from those same folders. The choice test at the end also holds a client
 * for the local server, to show that installed runtimes cause no request.
 */
#include <gtest/gtest.h>

#include "core/http.h"
#include "core/progress.h"
#include "game/java_detect.h"
#include "game/java_runtime.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const platform::Target kLinux = platform::linux_x64_target();

// The major is read from quoted text. A leading "1." hands over to the second part, so "1.8.0_392"
// gives 8, while a bare "1" stays 1 and "1." has nothing to give. 99999999999 does not fit in
// uint32_t and must give no value, not a wrapped one.
TEST(JavaBanner, MajorVersions) {
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"openjdk version \"17.0.9\" 2023-10-17", 17},
      {"java version \"1.8.0_392\"", 8},
      {"openjdk version \"21\" 2023-09-19", 21},
      {"openjdk version \"1\"", 1},
      {"version \"1.\"", std::nullopt},
      {"openjdk version 17.0.9", std::nullopt},
      {"\"abc\"", std::nullopt},
      {"\"99999999999\"", std::nullopt},
      {"only \"one quote", std::nullopt},
  };
  for (const auto& [text, major] : cases) EXPECT_EQ(parse_java_version_banner(text), major) << text;
}

// Up to Java 8 the match is exact: 11 and 17 are refused where 8 is required, and a required 0
// accepts 8. From 9 on a newer Java will do, so 21 fits 17 but 16 does not.
TEST(JavaFits, Table) {
  const std::tuple<uint32_t, uint32_t, bool> cases[] = {
      {8, 8, true},   {11, 8, false}, {17, 8, false}, {8, 0, true},   {17, 17, true},
      {21, 17, true}, {16, 17, false}, {8, 17, false}, {11, 9, true}, {9, 9, true},
  };
  for (const auto& [actual, required, fits] : cases) EXPECT_EQ(java_fits(actual, required), fits) << actual << "/" << required;
}

TEST(JavaProbe, FakeJavasAndTimeLimit) {
  TempDir t;
  test::write_fake_java(t / "j17/bin/java", "17.0.9");
  EXPECT_EQ(java_major_version(t / "j17/bin/java", kLinux), 17u);
  test::write_file(t / "silent/bin/java", "#!/bin/sh\necho no version here >&2\n");
  fs::permissions(t / "silent/bin/java", fs::perms::owner_all, fs::perm_options::add);
  // This script starts and ends normally but prints no quoted version; the missing one below
  // cannot start at all. Both must give no value.
  EXPECT_EQ(java_major_version(t / "silent/bin/java", kLinux), std::nullopt);
  EXPECT_EQ(java_major_version(t / "missing/bin/java", kLinux), std::nullopt);
  // A probe that hangs is killed at its limit and gives nothing.
  test::write_file(t / "hang/bin/java", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(t / "hang/bin/java", fs::perms::owner_all, fs::perm_options::add);
  // `exec` puts sleep in the shell's own process, so killing that process leaves no child behind.
  // The limit of 300 ms is far below the 60 s sleep.
  EXPECT_EQ(java_major_version(t / "hang/bin/java", kLinux, std::chrono::milliseconds(300)), std::nullopt);
}

// A fake java that counts its runs in a file beside it.
void write_counting_java(const fs::path& p, const std::string& banner) {
  test::write_file(p, "#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs\"\necho '" + banner + "' >&2\n");
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

// A run appends "run" and a newline, 4 bytes, so a 12-byte file means 3 runs. No file yet means 0.
size_t runs_of(const fs::path& java) {
  std::error_code ec;
  return fs::exists(java.parent_path() / "runs", ec) ? test::read_file(java.parent_path() / "runs").size() / 4 : 0;
}

// The chosen Java's version is remembered by its real path, size and time:
// asked again only when the program changed, and never kept from a failure.
TEST(JavaProbe, RememberedUntilTheProgramChanges) {
  TempDir t;
  // The cache lies outside the jdk folder, so rewriting the program leaves it in place, as it does
  // the run counter. The counts below therefore add up over the whole test.
  const fs::path cache = java_probe_cache_file(t / "game");
  const fs::path java = t / "jdk/bin/java";
  write_counting_java(java, "openjdk version \"17.0.9\" 2024-01-16");
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), 17u);
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), 17u);
  EXPECT_EQ(runs_of(java), 1u);
  // Through a link it is the same program.
  fs::create_directory_symlink(t / "jdk", t / "current");
  EXPECT_EQ(remembered_java_major_version(t / "current/bin/java", kLinux, cache), 17u);
  // The script logs beside the path it was started by, and t/current leads to the same folder, so
  // a second run would show in this count.
  EXPECT_EQ(runs_of(java), 1u);

  // Another program in its place: one size with the time kept, then another
  // time with the size kept.
  const auto before = fs::last_write_time(java);
  // The trailing space makes this banner one byte longer than the 17.0.9 one. With the old time
  // put back, size alone gives the change away.
  write_counting_java(java, "openjdk version \"21.0.1\" 2024-01-16 ");
  fs::last_write_time(java, before);
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), 21u);
  EXPECT_EQ(runs_of(java), 2u);
  // As long as the 21.0.1 banner, so now the size is equal and the time, moved by one second, must
  // trigger the new probe.
  write_counting_java(java, "openjdk version \"22.0.1\" 2024-01-16 ");
  fs::last_write_time(java, before + std::chrono::seconds(1));
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), 22u);
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), 22u);
  EXPECT_EQ(runs_of(java), 3u);

  // A failed probe is asked again at every launch.
  write_counting_java(java, "no version here");
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), std::nullopt);
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), std::nullopt);
  // Three runs from before plus one for each of the two failed probes.
  EXPECT_EQ(runs_of(java), 5u);
  // A cache that is not one is no answer.
  test::write_file(cache, "{not json");
  write_counting_java(java, "openjdk version \"17.0.9\" 2024-01-16");
  // The unreadable cache must lead to a fresh probe, the sixth run, and not to an error.
  EXPECT_EQ(remembered_java_major_version(java, kLinux, cache), 17u);
  EXPECT_EQ(runs_of(java), 6u);
  EXPECT_EQ(remembered_java_major_version(t / "missing/bin/java", kLinux, cache), std::nullopt);
}

TEST(CheckJava, NamesFoldersAndBrokenPrograms) {
  TempDir t;
  test::write_fake_java(t / "jdk/bin/java", "21.0.1");
  // The blanks around the path are dropped, and a folder is taken to mean the bin/java inside it.
  auto folder = check_java_blocking("  " + (t / "jdk").string() + " ", kLinux);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder->path, (t / "jdk/bin/java").string());
  EXPECT_EQ(folder->major, 21u);
  EXPECT_EQ(folder->source, "system");
  // Compares the exact text, so the order of the keys counts as well as their values.
  EXPECT_EQ(folder->to_json().dump(), R"({"path":")" + (t / "jdk/bin/java").string() + R"(","major":21,"source":"system"})");

  // This file exists and could run, so its name alone gets it refused. The next path has an
  // accepted name but no file behind it, which gives the other message.
  test::write_fake_java(t / "jdk/bin/jre.exe", "21");
  EXPECT_EQ(check_java_blocking((t / "jdk/bin/jre.exe").string(), kLinux).error(),
            "Выберите файл java.exe или javaw.exe (папка bin в каталоге Java)");
  EXPECT_EQ(check_java_blocking((t / "nojdk/bin/java").string(), kLinux).error(),
            "Эта Java не запускается: " + (t / "nojdk/bin/java").string());
}

TEST(ListJava, SortedByMajorAndLinksCountOnce) {
  TempDir t;
  // A Mojang runtime of 17, system Javas 21 and 8; 21 also through a link and PATH.
  test::write_fake_java(t / "g/runtime/java-runtime-gamma/linux/java-runtime-gamma/bin/java", "17.0.8");
  test::write_fake_java(t / "jvm/jdk-21/bin/java", "21.0.2");
  test::write_fake_java(t / "jvm/jdk-8/bin/java", "1.8.0_392");
  fs::create_directory_symlink(t / "jvm/jdk-21", t / "jvm/default-java");
  fs::create_directories(t / "bin");
  fs::create_symlink(t / "jvm/jdk-21/bin/java", t / "bin/java");
  // Java 21 can be reached through its own folder, default-java and bin/java, and Java 8 through
  // the first field and the jvm folder, yet each may be listed once. The folder `nothing` does not
  // exist and must be passed over.
  JavaSearchPlaces places{(t / "jvm/jdk-8").string(), (t / "bin").string() + ":" + (t / "nothing").string(), {t / "jvm"}};
  auto list = list_java_blocking(t / "g", kLinux, places);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].major, 21u);
  EXPECT_EQ(list[0].source, "system");
  EXPECT_EQ(list[1].major, 17u);
  EXPECT_EQ(list[1].source, "mojang");
  EXPECT_EQ(list[2].major, 8u);
  EXPECT_EQ(list[2].path, (t / "jvm/jdk-8/bin/java").string());  // JAVA_HOME came first
}

class JavaChoiceTest : public ::testing::Test, public test::NetFixture {
 protected:
  // A runtime installed earlier: program and completion mark.
  void install_runtime(const std::string& component, const std::string& version) {
    test::write_fake_java(runtime_home(g_.path(), component, kLinux) / "bin/java", version);
    // The mark lies beside the component's folder, not in it:
    // runtime/jre-legacy/linux/jre-legacy.ostrel-complete.
    test::write_file(g_ / ("runtime/" + component + "/linux/" + component + ".ostrel-complete"), "x");
  }
  TempDir g_;
  TempDir sys_;
  // Left empty so that Javas on the test machine cannot affect the choice.
  JavaSearchPlaces none_{};
};

TEST_F(JavaChoiceTest, OutcomesAndNotes) {
  install_runtime("jre-legacy", "1.8.0_51");
  install_runtime("java-runtime-gamma", "17.0.8");
  test::write_fake_java(sys_ / "j17/bin/java", "17.0.9");
  test::write_fake_java(sys_ / "j21/bin/java", "21.0.1");
  // No component or major is set here; the cases below expect that to lead to jre-legacy and Java
  // 8.
  VersionProfile legacy;
  legacy.id = "1.8.9";
  VersionProfile modern;
  modern.id = "1.20.1";
  modern.java_component = "java-runtime-gamma";
  modern.java_major = 17;
  const fs::path mojang8 = runtime_home(g_.path(), "jre-legacy", kLinux) / "bin/java";
  const fs::path mojang17 = runtime_home(g_.path(), "java-runtime-gamma", kLinux) / "bin/java";
  struct Case {
    const VersionProfile* profile;
    std::optional<std::string> chosen;
    fs::path program;
    std::optional<std::string> note;
  };
  const std::string j17 = (sys_ / "j17/bin/java").string();
  const std::string j21 = (sys_ / "j21/bin/java").string();
  // No choice and a blank one are the same: Mojang's runtime, without a note. A chosen Java that
  // fits is used, blanks trimmed, even when newer than required. One that does not fit (17 for 8)
  // or does not run (a folder with no bin/java) is replaced, and the note says why.
  const Case cases[] = {
      {&legacy, std::nullopt, mojang8, std::nullopt},
      {&legacy, "   ", mojang8, std::nullopt},
      {&legacy, j17, mojang8, "Выбранная Java 17 не подходит для 1.8.9 — нужна Java 8. Запущена Java 8 от Mojang."},
      {&modern, " " + j21 + " ", j21, std::nullopt},
      {&modern, sys_.path().string(),
       mojang17, "Выбранная Java не запускается (" + sys_.path().string() + "). Запущена Java 17 от Mojang."},
  };
  for (const auto& c : cases) {
    auto r = choose_java(*c.profile, c.chosen, g_.path(), kLinux, client, reporter, none_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->program, c.program) << c.chosen.value_or("none");
    EXPECT_EQ(r->note, c.note) << c.chosen.value_or("none");
  }
  EXPECT_EQ(srv_.total_hits(), 0u);  // installed runtimes need no request
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace ostrel::game
