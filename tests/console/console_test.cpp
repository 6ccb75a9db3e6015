/*
 * Checks how a game's raw output becomes console lines, a launch log and answers for the
 * interface. Bytes pass from a pipe through the reader, are split, repaired, masked and given a
 * level, and end up numbered in a ConsoleSession that snapshots and batches read from. Some tests
 * call one step directly or fill a session with store_line; others send bytes through a real pipe.
 * Those must close the write end before waiting for the reader, since that is how it learns that
 * the stream is over.
 */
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

// The first three fields are the arguments of classify_line and the fourth its expected result.
// With "fatal" in last, lines starting with "#" carry on a crash report.
struct LevelCase {
  const char* text;
  bool err;
  const char* last;
  const char* level;
};

// With no other sign, stderr gives warn and stdout info. A marker needs "[" or "/" before the
// level name and "]" after it, in either case of letters. Where a line has two markers, the later
// one decides.
TEST(ConsoleClassify, Rules) {
  // The marker put after these 161 characters isn't found, while the one ending at character 160
  // is, so the two cases enclose the limit of the scan.
  const std::string long_prefix(161, 'x');
  const std::string marker_late = long_prefix + "[main/ERROR]";
  const std::string marker_edge = std::string(154, 'x') + "/WARN]";  // ends at char 160
  // Markers at every kind of place the scan reaches: across a 16-byte step, in
  // an 8-byte step and in the last few bytes.
  const std::string across_step = std::string(14, 'x') + "[WARN] x";
  // The marker fills bytes 33 to 39 of a 40-byte line, inside the 8-byte step that follows two of
  // 16.
  const std::string in_word = std::string(33, 'x') + "/DEBUG]";
  // 48 bytes are three full 16-byte steps, which leaves a 6-byte marker, too short for a step of
  // 8.
  const std::string in_tail = std::string(48, 'x') + "[INFO]";
  const std::string later_wins = std::string(20, 'x') + "[INFO]" + std::string(20, 'y') + "[fatal]";
  // The table keeps bare pointers into the strings above, so those must stay named variables that
  // outlive the loop. An exception counts only as a dotted class name: "some Exception: here"
  // remains info. A "#" line is fatal after a fatal one, even when it names an exception, but an
  // empty line doesn't inherit the level.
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

// All carriage returns just before the newline are dropped, while one in the middle of a line
// stays.
TEST(ConsoleLineText, EndingsAndInvalidBytes) {
  EXPECT_EQ(line_text("abc\r\r\n"), "abc");
  EXPECT_EQ(line_text("\r\n"), "");
  EXPECT_EQ(line_text("tail"), "tail");
  // An invalid byte becomes U+FFFD, which is EF BF BD in UTF-8. The literals are split because a
  // hex escape would take the following "b" as another digit.
  EXPECT_EQ(line_text("a\xFF" "b\n"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(line_text("mid\rdle\n"), "mid\rdle");
}

TEST(ConsoleSessionStore, RingKeepsNewest5000AndLogHoldsAll) {
  test::TempDir dir;
  auto log = dir / "ostrel-launch.log";
  ConsoleSession s(std::fopen(log.c_str(), "wb"));
  for (int i = 1; i <= 5001; ++i) store_line(s, "line " + std::to_string(i), i % 2 == 0);
  // The log is a stdio stream, so its last lines may still be in the buffer until it is flushed.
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

// Returns only lines that end in a newline; a tail without one is left out, so "a\nb" gives just
// "a".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) out.push_back(text.substr(p, q - p));
  return out;
}

// Past its bound the launch log moves to "<log>.1" and starts again: the two
// files hold the run's latest lines in order, each says where it was cut, an
// earlier run's ".1" is gone, and the console keeps its lines as before.
TEST(ConsoleSessionStore, LaunchLogIsCutAtItsBound) {
  test::TempDir dir;
  const auto log = dir / "ostrel-launch.log", cut = dir / "ostrel-launch.log.1";
  // Stands for the leftover of an earlier run; had it survived, its line would show up among the
  // kept ones below.
  test::write_file(cut, "a line of an earlier run\n");
  test::TestApp t;
  Console console;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The 400 lines come to 9*7 + 90*8 + 301*9 = 3492 bytes. Two files of about 1000 bytes can't
  // hold that, so the log is cut more than once and the earliest lines are lost.
  constexpr uint64_t kLimit = 1000;
  ConsoleRun run = start_console_run(t.app(), console, "inst", log, p[0], -1, {}, kLimit);
  std::string all;
  for (int i = 1; i <= 400; ++i) all += "line " + std::to_string(i) + "\n";
  // Pieces of 40 bytes don't match line ends, so lines are also split between writes. A write may
  // take fewer bytes than asked, hence the step by n.
  for (size_t off = 0; off < all.size();) {
    // A few lines a write, as a game writes them.
    ssize_t n = write(p[1], all.data() + off, std::min<size_t>(40, all.size() - off));
    ASSERT_GT(n, 0);
    off += static_cast<size_t>(n);
  }
  // The reader sees the end of the stream only once the write end is closed, so this comes before
  // finish().
  close(p[1]);
  run.finish();

  const std::string older = test::read_file(cut), newer = test::read_file(log);
  const std::string end_note = "[Vizovide] Журнал запуска продолжается в ostrel-launch.log\n";
  EXPECT_TRUE(older.ends_with(end_note)) << older;
  EXPECT_TRUE(newer.starts_with("[Vizovide] Журнал запуска, часть ")) << newer;
  EXPECT_NE(newer.find(": предыдущая часть — в ostrel-launch.log.1, более ранние не сохранены\n"), std::string::npos);
  EXPECT_LE(newer.size(), kLimit);
  // The closing note may go past the limit, by its own length and no more. The newer file must fit
  // its opening note within the limit.
  EXPECT_LE(older.size(), kLimit + end_note.size());
  // Without the notes, the two files are one piece of the run's output that
  // runs to its last line.
  std::vector<std::string> kept;
  for (const std::string& text : {older, newer})
    for (auto& l : split_lines(text))
      if (!l.starts_with("[Vizovide]")) kept.push_back(l);
  // Also guards front() below, which is undefined on an empty vector.
  ASSERT_GT(kept.size(), 50u);
  // Drops the 5 characters of "line " to get the number. Counting on from it shows that no line
  // was lost, repeated or reordered at the cut.
  const int first = std::stoi(kept.front().substr(5));
  EXPECT_GT(first, 1);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], "line " + std::to_string(first + static_cast<int>(i)));
  EXPECT_EQ(kept.back(), "line 400");
  auto snap = console_lines_snapshot(*run.session);
  ASSERT_EQ(snap.size(), 400u);
  EXPECT_EQ(snap.front().text, "line 1");

  // Under its bound the log is one file, and the earlier run's cut piece goes.
  ASSERT_EQ(pipe(p), 0);
  run = start_console_run(t.app(), console, "inst", log, p[0], -1, {}, kLimit);
  ASSERT_EQ(write(p[1], "one\ntwo\n", 8), 8);
  close(p[1]);
  run.finish();
  EXPECT_EQ(test::read_file(log), "one\ntwo\n");
  EXPECT_FALSE(std::filesystem::exists(cut));
}

// A batch takes the newest 400 lines stored since the last one and counts the others: of 1000 it
// sends 601 to 1000 and skips 600. The id is passed on with its blanks.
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
  // Nothing was stored since the last batch, so there is none to send. Taking a batch doesn't
  // empty the ring, as the snapshot below shows.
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

// The stream written in these pieces, one write each.
std::vector<ConsoleLine> read_through_pipe(const std::vector<std::string>& pieces, bool err,
                                           std::vector<std::string> secrets = {}, std::FILE* log = nullptr) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  auto s = std::make_shared<ConsoleSession>(log);
  // Set before the reader thread starts, so that it doesn't read the list while it is being
  // changed.
  s->secrets = std::move(secrets);
  // The reader has to run during the writes: a pipe holds a limited amount, and a long stream
  // would block with nobody reading. Separate writes may still arrive in one read, as a pipe keeps
  // no boundaries.
  std::thread reader([&] { game_output_reader(p[0], err, s); });
  for (const std::string& bytes : pieces) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(p[1], bytes.data() + off, bytes.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  // Must come before join, or the reader would wait for more bytes and the join would never
  // return.
  close(p[1]);
  reader.join();
  return console_lines_snapshot(*s);
}

std::vector<ConsoleLine> read_through_pipe(const std::string& bytes, bool err) {
  // The vector is spelled out because a bare {bytes} would fit the string overload as well.
  return read_through_pipe(std::vector<std::string>{bytes}, err);
}

// A token split over two lines of one stream, at every place, in one write
// or in two: neither the log nor the console gets the pieces; a line that
// only ends like the token, or ends the stream so, is kept as it is.
TEST(ConsoleReader, TokenSplitOverTwoLinesIsMasked) {
  const std::string token = "tok-SECRET-4f1e9a";
  // The token has 17 characters, so k runs from 1 to 16 and neither half is ever empty.
  for (size_t k = 1; k < token.size(); ++k) {
    for (bool two_writes : {false, true}) {
      SCOPED_TRACE("split after " + std::to_string(k) + (two_writes ? ", two writes" : ""));
      test::TempDir dir;
      std::FILE* log = std::fopen((dir / "ostrel-launch.log").c_str(), "wb");
      const std::string first = "[main/INFO]: a " + token.substr(0, k) + "\n", second = token.substr(k) + " b\n";
      std::vector<std::string> pieces = two_writes ? std::vector<std::string>{first, second}
                                                   : std::vector<std::string>{first + second};
      // A line after the token shows that the one held back is released in its place, with the
      // numbering intact.
      pieces.push_back("after\n");
      auto lines = read_through_pipe(pieces, false, {token}, log);
      ASSERT_EQ(lines.size(), 3u);
      // Three characters or fewer are too common an ending to hold a line
      // back for, and too few to be of use: only the rest is masked then.
      const std::string kept = k < 4 ? token.substr(0, k) : "********";
      EXPECT_EQ(lines[0].text, "[main/INFO]: a " + kept);
      EXPECT_EQ(lines[0].n, 1u);
      EXPECT_EQ(lines[1].text, "******** b");
      EXPECT_EQ(lines[2].text, "after");
      EXPECT_EQ(test::read_file(dir / "ostrel-launch.log"), lines[0].text + "\n" + lines[1].text + "\nafter\n");
    }
  }
  // A line held back comes out unchanged when the next doesn't complete the token, when an empty
  // line comes between, or when the stream ends. In the last case the middle line finishes one
  // token and begins another, so both of its ends are masked.
  struct Case {
    std::string stream;
    std::vector<std::string> texts;
  } cases[] = {
      {"ends tok-SECR\nRET but not the rest\n", {"ends tok-SECR", "RET but not the rest"}},
      {"ends tok-SECR\n\ntok-SECRET-4f1e9a\n", {"ends tok-SECR", "", "********"}},
      {"last tok-SECRET-4f", {"last tok-SECRET-4f"}},
      {"last tok-SECRET-4f\n", {"last tok-SECRET-4f"}},
      {"two tok-SECRET\n-4f1e9a tok-SEC\nRET-4f1e9a\n", {"two ********", "******** ********", "********"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    auto lines = read_through_pipe(std::vector<std::string>{c.stream}, true, {token});
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(ConsoleReader, SplitsLinesAcrossReadsAndKeepsTail) {
  // More than one read of 64 KiB: some line is split between two reads.
  std::string big(30001, 'z'), bigger = "\xC3" + std::string(30000, 'y') + "\r";
  // The three long lines alone are 30001 + 30002 + 30001 bytes, well over 65536. A lone C3 byte
  // before "(" or "y" starts a character that never completes, so it turns into U+FFFD and the
  // next byte is kept.
  auto lines = read_through_pipe("abc\r\r\nx\xC3(\n\r\n" + big + "\n" + bigger + "\n" + big + "\nlast", true);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].text, "abc");
  EXPECT_EQ(lines[1].text, "x\xEF\xBF\xBD(");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[2].level, "warn");
  EXPECT_EQ(lines[3].text, big);
  EXPECT_EQ(lines[4].text, "\xEF\xBF\xBD" + std::string(30000, 'y'));
  EXPECT_EQ(lines[5].text, big);
  // A tail without a newline is still stored as a line when the stream ends.
  EXPECT_EQ(lines[6].text, "last");
  EXPECT_EQ(lines[6].n, 7u);
}

TEST(ConsoleReader, RunawayLineIsCapped) {
  // A multi-byte character straddles the limit: the cut never leaves half of it.
  std::string runaway = std::string(kMaxLineBytes - 1, 'a') + "\xD0\xB6" + std::string(3 * kMaxLineBytes, 'b');
  // Only the first byte of the two-byte character would fit, so the whole character goes. The rest
  // of the line is discarded up to its newline, and "next" is a line of its own.
  auto lines = read_through_pipe(runaway + "\nnext\n", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, std::string(kMaxLineBytes - 1, 'a'));
  EXPECT_EQ(lines[1].text, "next");
  // The limit is inclusive and doesn't count the newline: a line of exactly kMaxLineBytes comes
  // through whole.
  std::string exact(kMaxLineBytes, 'c');
  lines = read_through_pipe(exact + "\n", false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, exact);
}

// Sessions are looked up by the id as given, blanks included: " a " finds its lines, while "a"
// gets an empty array and not an error.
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
  // The callback writes to a local by reference and the value is returned right after invoke, so
  // this relies on the command answering before invoke returns.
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

// Asks the real program, where no game was launched in the process: an unknown id must give exit
// code 0 and an empty array. HOME is a temporary folder, which keeps the run away from the user's
// own.
TEST(ConsoleSnapshotCommand, NeverLaunchedIdIsEmptyThroughProgram) {
  test::TempDir home;
  auto r = test::invoke("console_snapshot", R"({"instanceId":"nothing"})",
                        {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}, {"APPDATA", std::nullopt}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.answer(), Json::array());
}

}  // namespace
}  // namespace ostrel
