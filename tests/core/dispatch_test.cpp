/*
 * Runs commands through a Dispatcher whose main loop is a plain queue, so a test can see on which
 * thread a handler and its answer ran and in what order events arrived. A call parses the JSON
 * arguments, invokes the command and then pumps the queue on the test's own thread until the
 * answer is in. Posted work runs only while a test pumps.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/dispatch.h"

namespace ostrel {
namespace {

// A main thread stand-in that records where posted work ran.
class TestLoop : public MainLoop, public EventSink {
 public:
  // Tasks post from their own threads, so the queue is touched only under the lock.
  void post(std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    q_.push_back(std::move(fn));
    cv_.notify_all();
  }
  // Takes no lock: events must be delivered on the same thread that later reads the list.
  void deliver(const std::string& event, const std::string& payload) override {
    delivered.push_back(event + " " + payload);
  }
  // Runs posted work on this thread until pred holds.
  void pump_until(const std::function<bool()>& pred) {
    // A lost answer ends the wait after ten seconds instead of hanging the run; the caller then
    // finds done still false.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
      std::function<void()> fn;
      {
        std::unique_lock lk(mu_);
        // The short timeout lets pred and the deadline be looked at again even when nothing is
        // posted.
        cv_.wait_for(lk, std::chrono::milliseconds(20), [&] { return !q_.empty(); });
        if (q_.empty()) continue;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      // Called after the lock is released, since the work may post more and std::mutex cannot be
      // locked twice by one thread.
      fn();
    }
  }
  std::vector<std::string> delivered;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

struct Answered {
  bool done = false;
  bool ok = false;
  std::string json;
  std::thread::id thread;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : app_(parts()), d_(app_) {}
  App::Parts parts() {
    App::Parts p;
    p.loop = &loop_;
    p.events = &loop_;
    return p;
  }
  Answered call(const std::string& name, const std::string& args) {
    Answered a;
    auto parsed = parse_invoke_args(args);
    EXPECT_TRUE(parsed.ok()) << args;
    bool handled = d_.invoke(name, std::move(parsed).value(), [&](bool ok, Answer ans) {
      a.done = true;
      a.ok = ok;
      a.json = ans.json;
      a.thread = std::this_thread::get_id();
    });
    // For an unknown name invoke returns false and the callback does not supply the answer, so it
    // is built here, as a JSON string like other errors, with ok left false.
    if (!handled) {
      a.done = true;
      a.json = dump_compact(Json(Dispatcher::not_found_text(name)));
    }
    // If the callback has already run, this returns at once without pumping.
    loop_.pump_until([&] { return a.done; });
    return a;
  }
  // The order matters: members are built from the top down and destroyed in reverse. The app holds
  // pointers to the loop and the dispatcher is built on the app, so the loop has to come first.
  TestLoop loop_;
  App app_;
  Dispatcher d_;
};

// Which arguments become file names is told by their kind, whatever the key.
TEST(Dispatcher, PathKindsRefuseControlCharactersTextKeepsThem) {
  const CommandSpec decl{"put_file",
                         Runs::Immediate,
                         {{"name", Kind::Path}, {"path", Kind::Text}, {"where", Kind::OptPath}, {"parts", Kind::PathList}}};
  const std::string refused = "a path or file name with a NUL or control character";
  struct Case {
    Json args;
    const char* key;  // nullptr: decodes
  } cases[] = {
      {{{"name", "a.zip"}, {"path", "x\ny\t\u007f"}, {"parts", {"a", "b"}}}, nullptr},
      {{{"name", std::string("a\0b", 3)}, {"path", "p"}, {"parts", Json::array()}}, "name"},
      {{{"name", "a\n"}, {"path", "p"}, {"parts", Json::array()}}, "name"},
      {{{"name", "a\u007f"}, {"path", "p"}, {"parts", Json::array()}}, "name"},
      {{{"name", "a"}, {"path", "p"}, {"where", "w\r"}, {"parts", Json::array()}}, "where"},
      {{{"name", "a"}, {"path", "p"}, {"where", nullptr}, {"parts", Json::array()}}, nullptr},
      {{{"name", "a"}, {"path", "p"}, {"parts", {"ok", "b\u001f"}}}, "parts"},
  };
  for (const auto& c : cases) {
    // Dumping and parsing again sends the control characters through JSON escapes, as a real
    // request would carry them.
    auto parsed = parse_invoke_args(c.args.dump());
    ASSERT_TRUE(parsed.ok());
    auto r = decode_args(decl, *parsed);
    if (!c.key) {
      EXPECT_TRUE(r.ok()) << c.args.dump() << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.args.dump();
    // The message names the argument but not the element: a bad second entry in the list is
    // reported as `parts`.
    EXPECT_EQ(r.error(), "invalid args `" + std::string(c.key) + "` for command `put_file`: " + refused);
  }
}

TEST_F(DispatchTest, UnknownNamesAreNotHandled) {
  for (const char* name : {"Game_dir_info", "game_dir_info ", "nope"}) {
    auto a = call(name, "{}");
    EXPECT_EQ(a.json, dump_compact(Json("Command " + std::string(name) + " not found")));
  }
}

TEST_F(DispatchTest, ImmediateRunsOnTheCallingThreadAndTasksElsewhere) {
  std::thread::id ran_on;
  d_.bind({"game_dir_info", Runs::Immediate, {}}, [&](App&, const Args&) -> Result<Answer> {
    ran_on = std::this_thread::get_id();
    return Answer::of(Json{{"b", 1}, {"a", 2}});
  });
  auto a = call("game_dir_info", "{}");
  EXPECT_TRUE(a.ok);
  // Given as b then a, the keys come out sorted, so the text of an answer does not depend on how
  // the handler built it.
  EXPECT_EQ(a.json, R"({"a":2,"b":1})");
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  d_.bind({"list_versions", Runs::Task, {}}, [&](App&, const Args&) -> Result<Answer> {
    ran_on = std::this_thread::get_id();
    return fail("нет сети");
  });
  auto b = call("list_versions", "{}");
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.json, "\"нет сети\"");
  // The handler wrote ran_on on another thread. Reading it here is in order because call returns
  // only after the answer has come through the locked queue.
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // The answer itself is handed back to the main thread.
  EXPECT_EQ(b.thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, AThrowingJobIsAnsweredWithItsDescription) {
  d_.bind({"disk_usage", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> { throw std::runtime_error("boom"); });
  auto a = call("disk_usage", "{}");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"task panicked: boom\"");
  d_.bind({"list_versions", Runs::Task, {}}, [](App& app, const Args&) -> Result<Answer> {
    // The inner exception comes back as an error result, so the handler goes on and passes its
    // text along. The prefix must appear once, not again for the outer task.
    auto r = app.runtime().run_blocking<int>([]() -> Result<int> { throw std::runtime_error("step"); });
    if (!r) return fail(r.error());
    return Answer::null();
  });
  EXPECT_EQ(call("list_versions", "{}").json, "\"task panicked: step\"");
}

TEST_F(DispatchTest, EventsAndAnswersKeepTheirOrder) {
  d_.bind({"list_versions", Runs::Task, {}}, [](App& app, const Args&) -> Result<Answer> {
    for (int i = 0; i < 50; ++i) app.emit("download-progress", Json{{"n", i}});
    return Answer::of(Json("done"));
  });
  auto a = call("list_versions", "{}");
  ASSERT_TRUE(a.ok);
  // Pumping stops as soon as the answer is in, so an answer that overtook an event would leave
  // fewer than fifty here.
  ASSERT_EQ(loop_.delivered.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(loop_.delivered[i], "download-progress {\"n\":" + std::to_string(i) + "}");
}

TEST_F(DispatchTest, DecodingFailuresDoNotRunTheCommand) {
  bool ran = false;
  d_.bind({"check_game_dir", Runs::Immediate, {{"path", Kind::Path}}}, [&](App&, const Args&) -> Result<Answer> {
    ran = true;
    return Answer::null();
  });
  // A number where a path is wanted fails in decoding, and the failure still reaches the callback
  // as an answer.
  auto a = call("check_game_dir", R"({"path":1})");
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(ran);
}

TEST_F(DispatchTest, ANameIsBoundOnce) {
  // This style runs the test binary afresh for the dying statement. A bare fork would copy only
  // the calling thread, leaving out others the app may have started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  d_.bind({"game_dir_info", Runs::Immediate, {}}, [](App&, const Args&) -> Result<Answer> { return Answer::null(); });
  // The second binding differs in how it runs, so the name alone makes the clash. The empty
  // pattern accepts whatever is printed; only the death counts.
  EXPECT_DEATH(d_.bind({"game_dir_info", Runs::Task, {}},
                       [](App&, const Args&) -> Result<Answer> { return Answer::null(); }),
               "");
}

}  // namespace
}  // namespace ostrel
