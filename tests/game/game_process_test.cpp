// The child-process layer the game start, the installers and the Java probes use.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace ostrel::platform {
namespace {

TEST(GameProcessCapture, DrainsBothStreamsOfAChattyChild) {
  // 1 MiB on each stream: far beyond a pipe's buffer, so reading one stream
  // only would leave the child blocked on the other.
  auto r = run_capture({"sh", "-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; exit 7"},
                       std::chrono::seconds(60));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out.size(), 1048576u);
  EXPECT_EQ(r->err.size(), 1048576u);
  // The child's own exit code comes through, so draining the streams does not replace or lose it.
  EXPECT_EQ(r->status.code, 7);
  EXPECT_FALSE(r->timed_out);
}

TEST(GameProcessCapture, KillsPastTheTimeLimit) {
  // The second child closes its outputs first: the limit still ends it.
  for (const char* script : {"echo started; exec sleep 30", "echo started; exec >&- 2>&-; exec sleep 30"}) {
    // `exec` puts sleep in place of the shell, so the kill hits the sleeping process itself and no
    // grandchild is left holding the pipes for 30 seconds.
    auto r = run_capture({"sh", "-c", script}, std::chrono::milliseconds(300));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->timed_out) << script;
    EXPECT_EQ(r->status.signal, SIGKILL) << script;
    // What was written before the limit is kept and returned with the timeout.
    EXPECT_EQ(r->out, "started\n") << script;
  }
}

TEST(GameProcessCapture, MissingProgramIsAnError) {
  auto r = run_capture({"/nonexistent/java", "-version"}, std::chrono::seconds(5));
  ASSERT_FALSE(r.ok());
  // A program that cannot be started is an error of the call, carrying the system's text, and not
  // a result with an exit code.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(GameProcessSpawn, ChildGetsOnlyItsThreeStreamsItsFolderAndSession) {
  test::TempDir dir;
  // dup() gives a descriptor without the close-on-exec flag, so it would pass into the child
  // unless the spawn code closes it there.
  int leaked = ::dup(1);  // an inheritable descriptor of the launcher
  SpawnOptions o;
  // Prints seven lines: open descriptors, working folder, target of stdin, session id, shell pid,
  // the added variable and "eof". Field 6 of /proc/self/stat is the session id; it is read by cut,
  // which shares the shell's session. `cat` prints nothing and would hang here if stdin were not
  // at its end.
  o.argv = {"sh", "-c",
            "ls /proc/self/fd | sort -n | tr '\\n' ' '; echo; pwd; readlink /proc/self/fd/0; "
            "cut -d' ' -f6 /proc/self/stat; echo $$; echo \"$OSTREL_PROBE\"; cat; echo eof"};
  o.cwd = dir.path();
  o.env_add = {{"OSTREL_PROBE", "yes"}};
  o.new_session = true;
  auto c = spawn(o);
  ::close(leaked);
  ASSERT_TRUE(c.ok()) << c.error();
  std::string out;
  char buf[4096];
  // The output is read to its end before wait(), so the child cannot block on a full pipe while
  // the parent waits for it.
  for (long n; (n = read_some(c->stdout_fd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  auto st = c->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->success());
  std::vector<std::string> lines;
  for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(out.substr(p, q - p));
  ASSERT_EQ(lines.size(), 7u) << out;
  EXPECT_EQ(lines[0], "0 1 2 3 ");  // 3 is ls's own listing of the folder
  // The temporary path may contain links, so it is resolved before it is compared with what the
  // child reports.
  EXPECT_EQ(lines[1], std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(lines[2], "/dev/null");
  EXPECT_EQ(lines[3], lines[4]);  // session id = its own pid
  EXPECT_EQ(lines[5], "yes");
  EXPECT_EQ(lines[6], "eof");  // stdin at its end at once
}

// The iterator's own descriptor is counted too. It is there in each call, so two results can still
// be compared.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(GameProcessSpawn, FailuresBeforeTheProgramRunsComeBackWithTheSystemText) {
  test::TempDir dir;
  test::write_file(dir / "plain.txt", "not a program\n");  // no execute bit
  // The errors come from two steps. "sh" with a missing folder fails on entering the folder, the
  // others on running the program. A folder given as the program is refused with the same text as
  // a file that lacks the execute bit.
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> cwd;
    const char* error;
  } cases[] = {
      {{"/nonexistent/java"}, std::nullopt, "No such file or directory (os error 2)"},
      {{"ostrel-no-such-program-on-path"}, std::nullopt, "No such file or directory (os error 2)"},
      {{"sh", "-c", "exit 0"}, dir / "missing", "No such file or directory (os error 2)"},
      {{(dir / "plain.txt").string()}, std::nullopt, "Permission denied (os error 13)"},
      {{dir.path().string()}, std::nullopt, "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    const size_t before = open_descriptors();
    SpawnOptions o;
    o.argv = c.argv;
    o.cwd = c.cwd;
    auto child = spawn(o);
    ASSERT_FALSE(child.ok()) << c.argv[0];
    EXPECT_EQ(child.error(), c.error) << c.argv[0];
    EXPECT_EQ(open_descriptors(), before) << c.argv[0] << ": a failed start left descriptors open";
  }
  // The working folder is where a relative program is looked for.
  test::write_file(dir / "tool.sh", "#!/bin/sh\necho from the folder\n");
  // Unlike plain.txt above, this file has to be executable, since it is run directly by its
  // relative name.
  std::filesystem::permissions(dir / "tool.sh", std::filesystem::perms::owner_all);
  auto r = run_capture({"./tool.sh"}, std::chrono::seconds(30), dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "from the folder\n");
}

TEST(GameProcessSpawn, SignalDeathReadsAsCrash) {
  SpawnOptions o;
  o.argv = {"sh", "-c", "kill -SEGV $$"};
  // With no captured output there is nothing to drain, so wait() can follow at once.
  o.capture_output = false;
  auto c = spawn(o);
  ASSERT_TRUE(c.ok());
  auto st = c->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGSEGV);
  EXPECT_FALSE(st->success());
  // Death by a signal is written as -(128 + signal), here -(128 + 11).
  EXPECT_EQ(st->crash_code(), -139);
  EXPECT_EQ(st->describe(), "killed by signal 11 (SIGSEGV)");
}

TEST(GameProcessSpawn, PriorityBecomesNiceValue) {
  struct Case {
    ProcessPriority p;
    int nice;
  };
  // The test run may itself have a nice value other than 0, so Normal is compared with this and
  // not with 0.
  int base = ::getpriority(PRIO_PROCESS, 0);
  const Case cases[] = {{ProcessPriority::Normal, base}, {ProcessPriority::High, -5}, {ProcessPriority::Highest, -10}};
  for (const auto& c : cases) {
    SpawnOptions o;
    // Field 19 of /proc/self/stat is the nice value. `cut` reads its own, which it inherits from
    // the shell.
    o.argv = {"sh", "-c", "cut -d' ' -f19 /proc/self/stat"};
    o.priority = c.p;
    auto child = spawn(o);
    ASSERT_TRUE(child.ok());
    std::string out;
    char buf[256];
    for (long n; (n = read_some(child->stdout_fd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ASSERT_TRUE(child->wait().ok());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), base) << "the launcher's own priority changed";
    // Lowering the nice value usually needs a privilege, so both outcomes are accepted. A refusal
    // must leave a note and must not stop the child from running.
    if (child->priority_note()) {
      // Not allowed to raise it: the child runs at the launcher's own value.
      EXPECT_EQ(std::stoi(out), base);
      EXPECT_NE(child->priority_note()->find("refused"), std::string::npos);
    } else {
      EXPECT_EQ(std::stoi(out), c.nice);
    }
  }
}

}  // namespace
}  // namespace ostrel::platform
