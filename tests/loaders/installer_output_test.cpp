// The installer's output: lines, progress from its library and processor lines,
// the line that explains a failure, and what its jar declares.
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "core/progress.h"
#include "loaders/installer_jar.h"
#include "loaders/installer_run.h"
#include "support/temp_dir.h"

namespace ostrel::loaders {
namespace {

using namespace std::chrono_literals;

// Feeds fixed input to the code that handles installer text: cutting output into lines, turning
// lines into progress events, choosing the line that explains a failure, and reading JSON from a
// jar. The progress tests share a Recorder, whose reporter stores what it sends and takes the time
// from a field the test moves by hand, so throttling does not depend on the machine's speed. The
// jar tests write small archives with make_jar into a temporary folder and read them back. No
// installer process is started here.
struct Recorder {
  std::vector<ProgressPayload> sent;
  // Stands still until a test adds to it. It is declared before the reporter, so it has a value
  // before anything can ask for the time.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // Both lambdas hold this Recorder's address, so a copied or moved Recorder would still report
  // into the old one.
  ProgressReporter reporter{[this](const ProgressPayload& p) { sent.push_back(p); }, [this] { return now; }};
};

TEST(LineSplitter, SplitsAcrossChunksAndCutsEndlessLines) {
  std::vector<std::string> lines;
  // The limit of 8 cuts "three-is-long" into "three-is" and "-long". A word split between two
  // feeds is joined again, "\r\n" counts as one line end, and an empty line is still delivered.
  LineSplitter s([&](std::string_view l) { lines.emplace_back(l); }, 8);
  s.feed("one\r\ntw");
  s.feed("o\n\nthree-is-long\nfour");
  // "four" has no newline after it, so it stays buffered until finish() hands it over.
  s.finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three-is", "-long", "four"}));
}

TEST(InstallerProgress, LibraryLinesMoveFromSixToTen) {
  Recorder r;
  // 20 libraries are expected and no processors. The percentages checked below fit 6 + 4 × n / 20:
  // the first line gives 6.2, shown as 6, and the tenth gives 8.
  InstallerProgress p(r.reporter, "Forge", 20, 0);
  for (int i = 0; i < 10; ++i) {
    p.line("Considering library net.example:lib" + std::to_string(i) + ":1.0");
    r.now += 200ms;  // past the throttle each time
  }
  ASSERT_EQ(r.sent.size(), 10u);
  EXPECT_EQ(r.sent.front().label, "Скачивание библиотек Forge (1/20)…");
  EXPECT_EQ(r.sent.front().percent, 6u);  // 6.2
  EXPECT_EQ(r.sent.back().label, "Скачивание библиотек Forge (10/20)…");
  EXPECT_EQ(r.sent.back().percent, 8u);
  EXPECT_EQ(r.sent.back().current, 10u);
  EXPECT_EQ(r.sent.back().total, 20u);
  EXPECT_EQ(r.sent.back().stage, "loader");
}

TEST(InstallerProgress, LibraryLinesAreThrottledAndCountedPastTheExpected) {
  Recorder r;
  // With no expected count, the total grows with the lines seen, so labels read 1/1 and 2/2
  // instead of running past a total of zero. The first event stays at 8 percent, not at the end of
  // the range.
  InstallerProgress none(r.reporter, "NeoForge", 0, 0);
  none.line("  Considering library a:b:1");
  none.line("Considering library a:c:1");  // within 120 ms: dropped
  r.now += 200ms;
  none.line("Downloading library from https://x/a.jar");  // counts nothing
  // Three lines make two events. The dropped one was still counted, which is why the download
  // line, adding nothing itself, already reports 2/2.
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[0].label, "Скачивание библиотек NeoForge (1/1)…");
  EXPECT_EQ(r.sent[0].percent, 8u);
  EXPECT_EQ(r.sent[1].label, "Скачивание библиотек NeoForge (2/2)…");
}

TEST(InstallerProgress, ProcessorLinesCountOnlyAfterTheirHeading) {
  Recorder r;
  InstallerProgress p(r.reporter, "Forge", 0, 2);
  // The installers print separator rows elsewhere too, so a row of "=" means a processor only once
  // the heading has been seen.
  p.line("==============");  // before "Building Processors"
  EXPECT_TRUE(r.sent.empty());
  p.line("Building Processors");
  // The clock is not moved between these lines. A third row for two expected processors raises the
  // total to 3.
  for (int i = 0; i < 3; ++i) p.line("===============================================================");
  ASSERT_EQ(r.sent.size(), 3u);  // forced, none dropped
  EXPECT_EQ(r.sent[0].label, "Запуск процессоров Forge (1/2)…");
  // The values fit 10 + 6 × n / total: 1 of 2 gives 13, 2 of 2 gives 16, and 3 of 3 stays at 16.
  EXPECT_EQ(r.sent[0].percent, 13u);
  EXPECT_EQ(r.sent[1].percent, 16u);
  EXPECT_EQ(r.sent[2].label, "Запуск процессоров Forge (3/3)…");
  EXPECT_EQ(r.sent[2].percent, 16u);
}

TEST(InstallerProgress, FailureLineIsTheLatestErrorOfTheLastSix) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> want;
  };
  // An error-like line wins over a later ordinary one, and without one the last line that is not
  // blank is used. In the failed processor case the message is ninth from the end, so it can be
  // found only because some of the lines after it take no place in the window of six.
  const std::vector<Case> cases = {
      {{"a", "Exception in thread \"main\" java.lang.RuntimeException", "\tat x.Y(Y.java:1)", "  done  "},
       "Exception in thread \"main\" java.lang.RuntimeException"},
      {{"Error one", "b", "Processor failed", "c"}, "Processor failed"},
      {{"Failed early", "1", "2", "3", "4", "5", "6"}, "6"},  // pushed out of the window
      {{"x", "", "   "}, "x"},
      {{}, std::nullopt},
      // The installers' closing line names no cause: the line before it does.
      {{"Target Directory: /g", "There is no minecraft launcher profile in \"/g\", you need to run the launcher first!",
        "There was an error during installation"},
       "There is no minecraft launcher profile in \"/g\", you need to run the launcher first!"},
      {{"  Failed to extract launcher profile json x", "java.io.IOException: No space left on device",
        "\tat java.base/java.nio.file.Files.copy(Files.java:3171)", "", "There was an error during installation"},
       "java.io.IOException: No space left on device"},
      // A failed processor: its message, then the trace's far end out of the window.
      {{"Building Processors", "Failed to run processor: java.lang.IllegalStateException:processor broke",
        "See log for more details.", "\tat a.B.c(B.java:1)", "\tat a.B.d(B.java:2)", "\tat a.B.e(B.java:3)",
        "\tat a.B.f(B.java:4)", "\tat a.B.g(B.java:5)", "\t... 3 more", "There was an error during installation"},
       "Failed to run processor: java.lang.IllegalStateException:processor broke"},
      {{"There was an error during installation"}, "There was an error during installation"},
      {{"There was an error during installation", "Exception in thread \"main\" java.lang.Error: later"},
       "Exception in thread \"main\" java.lang.Error: later"},
  };
  for (const auto& c : cases) {
    // A new pair for each case, so that no lines from the case before are left in the window.
    Recorder r;
    InstallerProgress p(r.reporter, "Forge", 0, 0);
    for (const auto& l : c.lines) p.line(l);
    // One case has no lines, and front() on an empty vector is undefined, hence the check before
    // naming the case.
    EXPECT_EQ(p.failure_line(), c.want) << (c.lines.empty() ? "" : c.lines.front());
  }
}

TEST(InstallProfile, ClientProcessorsAndPublishedChecksums) {
  EXPECT_EQ(count_client_processors(nullptr), 0u);
  // Four of the five entries count: an entry for the server alone is left out, while a missing
  // "sides", a "sides" that is not an array, and an entry that is not an object all count as the
  // client's.
  Json procs = Json::parse(R"([{"sides":["server"]},{"sides":["client","server"]},{"jar":"x"},7,{"sides":"client"}])");
  EXPECT_EQ(count_client_processors(&procs), 4u);

  // The input is in the form sha1sum prints, digest then file name. The digest comes back in lower
  // case, so it can be compared as text.
  auto sum = parse_published_sha1("0F84E71107C71E3E3F2543E735CAED70F21B6934  forge-installer.jar\n");
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(*sum, "0f84e71107c71e3e3f2543e735caed70f21b6934");
  // A web page or an empty body must be an error, not a digest that merely fails to match later.
  EXPECT_FALSE(parse_published_sha1("<html>not found</html>").ok());
  EXPECT_FALSE(parse_published_sha1("").ok());
}

// ASSERT_* in a helper returns from the helper alone; the calling test carries on and fails at its
// own checks.
void make_jar(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it in zip_close, so the entries
    // must live until then.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(InstallProfile, RealNeoForgeProfileInItsJar) {
  test::TempDir dir;
  const std::string profile = test::read_file(std::filesystem::path(OSTREL_FIXTURES) / "loaders/neoforge-21.11.42-install_profile.json");
  const auto jar = dir / "neoforge-21.11.42-installer.jar";
  make_jar(jar, {{"install_profile.json", profile}, {"version.json", R"({"libraries":[{},{},{}]})"}});

  auto read = read_install_profile(jar);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(json_string_at(*read, "/version"), "neoforge-21.11.42");
  // The three entries of version.json are added to the profile's own 31, and empty objects count
  // like any others.
  EXPECT_EQ(expected_library_count(jar, *read), 31u + 3u);
  EXPECT_EQ(count_client_processors(json_at(*read, "/processors")), 2u);
}

TEST(InstallProfile, OldAndBrokenJarsAreNamed) {
  test::TempDir dir;
  const auto old_jar = dir / "old.jar";
  // A valid archive, so the failure below is about the missing profile and not about a damaged
  // file.
  make_jar(old_jar, {{"version.json", "{}"}, {"bad.json", "{nope"}});
  auto old = read_install_profile(old_jar);
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error(), "Это не установщик Forge/NeoForge нового формата (нет install_profile.json)");
  // The leading slash is accepted: "/bad.json" finds the entry "bad.json", and the error gives the
  // name without it.
  auto bad = read_jar_entry_json(old_jar, "/bad.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("bad.json: ", 0), 0u) << bad.error();
  // The file that "json" names is not in the jar. It adds nothing and raises no error, leaving the
  // profile's two entries.
  EXPECT_EQ(expected_library_count(old_jar, Json::parse(R"({"libraries":[1,2],"json":"/missing.json"})")), 2u);

  const auto not_zip = dir / "junk.jar";
  test::write_file(not_zip, "not a zip at all");
  auto junk = read_jar_entry_json(not_zip, "install_profile.json");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().rfind("повреждён ", 0), 0u) << junk.error();
  auto missing = read_jar_entry_json(dir / "absent.jar", "install_profile.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("absent.jar: "), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace ostrel::loaders
