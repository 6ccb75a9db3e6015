#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "console/commands.h"
#include "console/console.h"
#include "core/dispatch.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace ostrel {
namespace {

struct LevelCase {
  const char* text;
  bool err;
  const char* last;
  const char* level;
};

TEST(ConsoleClassify, Rules) {
  const std::string long_prefix(161, 'x');
  const std::string marker_late = long_prefix + "[main/ERROR]";
  const std::string marker_edge = std::string(154, 'x') + "/WARN]";  // ends at char 160
  // Markers at every kind of place the scan reaches: across a 16-byte step, in
  // an 8-byte step and in the last few bytes.
  const std::string across_step = std::string(14, 'x') + "[WARN] x";
  const std::string in_word = std::string(33, 'x') + "/DEBUG]";
  const std::string in_tail = std::string(48, 'x') + "[INFO]";
  const std::string later_wins = std::string(20, 'x') + "[INFO]" + std::string(20, 'y') + "[fatal]";
  const LevelCase cases[] = {
      {"\tat net.minecraft.Main.main(Main.java:1)", true, "", "trace"},
      {"  at foo.Bar(Bar.java)", false, "", "trace"},
      {"at net.minecraft.Main.main(Main.java:1)", false, "", "info"},
      {" at foo", false, "", "info"},
      {"Caused by: java.lang.RuntimeException: x", false, "", "trace"},
      {"Suppressed: java.io.IOException", true, "", "trace"},
      {"\t... 12 more", false, "", "trace"},
      {"[12:00:00] [Render thread/WARN]: careful", false, "", "warn"},
      {"[12:00:00] [render thread/warn]: careful", false, "", "warn"},
      {"[12:00:00] [main/INFO]: then [ERROR] later", false, "", "error"},
      {"[TRACE] deep", false, "", "debug"},
      {"[main/FATAL]: dead", false, "", "fatal"},
      {"[SEVERE] old logger", false, "", "error"},
      {"[WARNING] old logger", false, "", "warn"},
      {"[DEBUG] x", true, "", "debug"},
      {"WARN] without opener", false, "", "info"},
      {marker_late.c_str(), false, "", "info"},
      {marker_edge.c_str(), false, "", "warn"},
      {across_step.c_str(), false, "", "warn"},
      {in_word.c_str(), false, "", "debug"},
      {in_tail.c_str(), true, "", "info"},
      {later_wins.c_str(), false, "", "fatal"},
      {"# A fatal error has been detected by the Java Runtime Environment:", false, "", "fatal"},
      {"#  SIGSEGV (0xb) at pc=0x0", false, "fatal", "fatal"},
      {"#", false, "fatal", "fatal"},
      {"# comment", false, "info", "info"},
      {"", false, "fatal", "info"},
      {"", true, "", "warn"},
      {"Exception in thread \"main\" java.lang.IllegalStateException: boom", false, "", "error"},
      {"java.lang.IllegalStateException: boom", false, "", "error"},
      {"java.lang.OutOfMemoryError: Java heap space", false, "", "error"},
      {"java.lang.IllegalStateException", true, "", "error"},
      {"#a.BadError: x", false, "info", "error"},
      {"#a.BadError: x", false, "fatal", "fatal"},
      {"some Exception: here", false, "", "info"},
      {"NoDotException: here", false, "", "info"},
      {"plain line", true, "", "warn"},
      {"plain line", false, "", "info"},
      {"\xC2\xA0\xC2\xA0" "at x", false, "", "info"},  // not a tab or two spaces
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_line(c.text, c.err, c.last), c.level) << "line: " << c.text;
}

TEST(ConsoleLineText, EndingsAndInvalidBytes) {
  EXPECT_EQ(line_text("abc\r\r\n"), "abc");
  EXPECT_EQ(line_text("\r\n"), "");
  EXPECT_EQ(line_text("tail"), "tail");
  EXPECT_EQ(line_text("a\xFF" "b\n"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(line_text("mid\rdle\n"), "mid\rdle");
}

TEST(ConsoleSessionStore, RingKeepsNewest5000AndLogHoldsAll) {
  test::TempDir dir;
  auto log = dir / "ostrel-launch.log";
  ConsoleSession s(std::fopen(log.c_str(), "wb"));
  for (int i = 1; i <= 5001; ++i) store_line(s, "line " + std::to_string(i), i % 2 == 0);
  flush_console_log(s);
  auto snap = console_lines_snapshot(s);
  ASSERT_EQ(snap.size(), 5000u);
  EXPECT_EQ(snap.front().n, 2u);
  EXPECT_EQ(snap.front().text, "line 2");
  EXPECT_TRUE(snap.front().err);
  EXPECT_EQ(snap.back().n, 5001u);
  std::string text = test::read_file(log);
  EXPECT_TRUE(text.starts_with("line 1\nline 2\n"));
  EXPECT_TRUE(text.ends_with("line 5001\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5001);
}

TEST(ConsoleBatch, ThousandLinesGiveNewest400AndSkipped600) {
  ConsoleSession s;
  for (int i = 1; i <= 1000; ++i) store_line(s, std::to_string(i), false);
  auto batch = take_game_log_batch(s, " id ");
  ASSERT_TRUE(batch);
  EXPECT_EQ(dump_compact((*batch)["lines"][0]), R"({"n":601,"level":"info","text":"601","err":false})");
  EXPECT_EQ((*batch)["lines"].size(), 400u);
  EXPECT_EQ((*batch)["skipped"], 600);
  EXPECT_EQ((*batch)["instanceId"], " id ");
  EXPECT_EQ(batch->begin().key(), "instanceId");
  EXPECT_FALSE(take_game_log_batch(s, "x"));
  EXPECT_EQ(console_lines_snapshot(s).size(), 1000u);

  // Once the ring has wrapped, a batch still holds the newest lines.
  for (int i = 1001; i <= 6000; ++i) store_line(s, std::to_string(i), true);
  batch = take_game_log_batch(s, "x");
  ASSERT_TRUE(batch);
  EXPECT_EQ((*batch)["lines"][0]["n"], 5601);
  EXPECT_EQ((*batch)["lines"][399]["text"], "6000");
  EXPECT_EQ((*batch)["skipped"], 4600);
}

std::vector<ConsoleLine> read_through_pipe(const std::string& bytes, bool err) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  auto s = std::make_shared<ConsoleSession>();
  std::thread reader([&] { game_output_reader(p[0], err, s); });
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(p[1], bytes.data() + off, bytes.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(p[1]);
  reader.join();
  return console_lines_snapshot(*s);
}

TEST(ConsoleReader, SplitsLinesAcrossReadsAndKeepsTail) {
  // More than one read of 64 KiB: some line is split between two reads.
  std::string big(30001, 'z'), bigger = "\xC3" + std::string(30000, 'y') + "\r";
  auto lines = read_through_pipe("abc\r\r\nx\xC3(\n\r\n" + big + "\n" + bigger + "\n" + big + "\nlast", true);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].text, "abc");
  EXPECT_EQ(lines[1].text, "x\xEF\xBF\xBD(");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[2].level, "warn");
  EXPECT_EQ(lines[3].text, big);
  EXPECT_EQ(lines[4].text, "\xEF\xBF\xBD" + std::string(30000, 'y'));
  EXPECT_EQ(lines[5].text, big);
  EXPECT_EQ(lines[6].text, "last");
  EXPECT_EQ(lines[6].n, 7u);
}

TEST(ConsoleReader, RunawayLineIsCapped) {
  // A multi-byte character straddles the limit: the cut never leaves half of it.
  std::string runaway = std::string(kMaxLineBytes - 1, 'a') + "\xD0\xB6" + std::string(3 * kMaxLineBytes, 'b');
  auto lines = read_through_pipe(runaway + "\nnext\n", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, std::string(kMaxLineBytes - 1, 'a'));
  EXPECT_EQ(lines[1].text, "next");
  std::string exact(kMaxLineBytes, 'c');
  lines = read_through_pipe(exact + "\n", false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, exact);
}

TEST(ConsoleSnapshotCommand, AnswersSessionLinesByExactId) {
  test::TestApp t;
  t.app().manage(std::make_shared<Console>());
  auto& console = t.app().state<Console>();
  auto s = std::make_shared<ConsoleSession>();
  store_line(*s, "hello", false);
  store_line(*s, "\tat x", true);
  console.sessions[" a "] = s;

  Dispatcher d(t.app());
  bind_console_commands(d);
  auto ask = [&](const std::string& args) {
    std::string answer;
    auto parsed = parse_invoke_args(args);
    EXPECT_TRUE(parsed.ok());
    d.invoke("console_snapshot", *parsed, [&](bool ok, Answer a) {
      EXPECT_TRUE(ok);
      answer = a.json;
    });
    return answer;
  };
  EXPECT_EQ(ask(R"({"instanceId":" a "})"),
            R"([{"n":1,"level":"info","text":"hello","err":false},{"n":2,"level":"trace","text":"\tat x","err":true}])");
  EXPECT_EQ(ask(R"({"instanceId":"a"})"), "[]");
}

TEST(ConsoleSnapshotCommand, NeverLaunchedIdIsEmptyThroughProgram) {
  test::TempDir home;
  auto r = test::invoke("console_snapshot", R"({"instanceId":"nothing"})",
                        {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}, {"APPDATA", std::nullopt}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.answer(), Json::array());
}

}  // namespace
}  // namespace ostrel
