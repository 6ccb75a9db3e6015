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
  void post(std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    q_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void deliver(const std::string& event, const std::string& payload) override {
    delivered.push_back(event + " " + payload);
  }
  // Runs posted work on this thread until pred holds.
  void pump_until(const std::function<bool()>& pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
      std::function<void()> fn;
      {
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, std::chrono::milliseconds(20), [&] { return !q_.empty(); });
        if (q_.empty()) continue;
        fn = std::move(q_.front());
        q_.pop_front();
      }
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
    if (!handled) {
      a.done = true;
      a.json = dump_compact(Json(Dispatcher::not_found_text(name)));
    }
    loop_.pump_until([&] { return a.done; });
    return a;
  }
  TestLoop loop_;
  App app_;
  Dispatcher d_;
};

TEST(CommandTable, HasEveryCommandOnceWithTheContractCounts) {
  const auto& specs = command_specs();
  EXPECT_EQ(specs.size(), 65u);
  std::set<std::string_view> names;
  int immediate = 0, task = 0, pool = 0, step = 0;
  for (const auto& s : specs) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    switch (s.runs) {
      case Runs::Immediate: ++immediate; break;
      case Runs::Task: ++task; break;
      case Runs::TaskPool: ++pool; break;
      case Runs::TaskPoolStep: ++step; break;
    }
  }
  EXPECT_EQ(immediate, 23);
  EXPECT_EQ(task + step, 23);
  EXPECT_EQ(step, 6);
  EXPECT_EQ(pool, 19);
}

struct DecodeCase {
  const char* command;
  const char* args;
  const char* error;  // nullptr: decodes
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, AnswersTheExactText) {
  const auto& c = GetParam();
  auto parsed = parse_invoke_args(c.args);
  ASSERT_TRUE(parsed.ok());
  auto r = decode_args(*find_command(c.command), *parsed);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error(), c.error);
  } else {
    EXPECT_TRUE(r.ok()) << r.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, DecodeTable,
    ::testing::Values(
        DecodeCase{"open_link", "{}",
                   "invalid args `url` for command `open_link`: command open_link missing required key url"},
        DecodeCase{"open_link", "", "invalid args `url` for command `open_link`: command open_link missing required key url"},
        DecodeCase{"list_mods", R"({"instance_id":"a"})",
                   "invalid args `instanceId` for command `list_mods`: command list_mods missing required key instanceId"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":4.5,"java":"","jvmArgs":""})",
                   "invalid args `ramGb` for command `set_instance_launch`: invalid type: floating point `4.5`, expected u32"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":-1,"java":"","jvmArgs":""})",
                   "invalid args `ramGb` for command `set_instance_launch`: invalid value: integer `-1`, expected u32"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":4294967296,"java":"","jvmArgs":""})",
                   "invalid args `ramGb` for command `set_instance_launch`: invalid value: integer `4294967296`, expected u32"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":0,"java":"","jvmArgs":""})", nullptr},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":4294967295,"java":"","jvmArgs":""})", nullptr},
        DecodeCase{"check_game_dir", R"({"path":null})",
                   "invalid args `path` for command `check_game_dir`: invalid type: null, expected a string"},
        DecodeCase{"launch_minecraft", R"({"version":"Release 1.20.1"})", nullptr},
        DecodeCase{"launch_minecraft", R"({"version":"Release 1.20.1","instanceId":null,"skin":null})", nullptr},
        DecodeCase{"launch_minecraft", R"({"version":"v","skin":["AAAA","BBBB"]})", nullptr},
        DecodeCase{"launch_minecraft", R"({"version":"v","skin":{"wide":"AAAA"}})",
                   "invalid args `skin` for command `launch_minecraft`: missing field `slim`"},
        DecodeCase{"launch_minecraft", R"({"version":"v","skin":{"wide":"A","wide":"B","slim":"C"}})",
                   "invalid args `skin` for command `launch_minecraft`: duplicate field `wide`"},
        DecodeCase{"launch_minecraft", R"({"version":"v","hideVizovide":"yes"})",
                   "invalid args `hideVizovide` for command `launch_minecraft`: invalid type: string \"yes\", expected a boolean"},
        DecodeCase{"news_feed", R"({"force":"true"})",
                   "invalid args `force` for command `news_feed`: invalid type: string \"true\", expected a boolean"},
        DecodeCase{"news_feed", "{}", nullptr},
        DecodeCase{"search_modrinth", R"({"query":["text","mod"]})", nullptr},
        DecodeCase{"search_modrinth", R"({"query":["text"]})",
                   "invalid args `query` for command `search_modrinth`: invalid length 1, expected struct SearchQuery with 6 elements"},
        DecodeCase{"search_modrinth", R"({"query":{"query":"x","projectType":"mod","loader":null}})",
                   "invalid args `query` for command `search_modrinth`: invalid type: null, expected a string"},
        DecodeCase{"install_mods", R"({"instanceId":"a","version":"v","mods":[{"name":"Sodium"},["JEI",null]]})", nullptr},
        DecodeCase{"install_mods", R"({"instanceId":"a","version":"v","mods":[{"projectId":"x"}]})",
                   "invalid args `mods` for command `install_mods`: missing field `name`"},
        DecodeCase{"export_mrpack", R"({"instanceId":"a","dest":"d","meta":{"name":"n","version":"1"},"include":["mods",3]})",
                   "invalid args `include` for command `export_mrpack`: invalid type: integer `3`, expected a string"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      return std::string(info.param.command) + "_" + std::to_string(info.index);
    });

TEST(Dispatcher, RecordsComeWithTheirDefaults) {
  auto parsed = parse_invoke_args(R"({"query":{"query":"x","projectType":"mod","extra":1}})");
  auto r = decode_args(*find_command("search_modrinth"), *parsed);
  ASSERT_TRUE(r.ok());
  const Json& q = r->record("query");
  EXPECT_EQ(q["loader"], "");
  EXPECT_EQ(q["offset"], 0);
  EXPECT_FALSE(q.contains("extra"));
}

TEST(Dispatcher, BytesPayloadIsRefusedByKey) {
  InvokeArgs in;
  in.bytes_payload = true;
  auto r = decode_args(*find_command("open_link"), in);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `url` for command `open_link`: command open_link expected a value for key url but the IPC "
            "call used a bytes payload");
  EXPECT_TRUE(decode_args(*find_command("game_dir_info"), in).ok());
}

TEST_F(DispatchTest, UnknownNamesAreNotHandled) {
  for (const char* name : {"Game_dir_info", "game_dir_info ", "nope"}) {
    auto a = call(name, "{}");
    EXPECT_EQ(a.json, dump_compact(Json("Command " + std::string(name) + " not found")));
  }
}

TEST_F(DispatchTest, ImmediateRunsOnTheCallingThreadAndTasksElsewhere) {
  std::thread::id ran_on;
  d_.bind("game_dir_info", [&](App&, const Args&) -> Result<Answer> {
    ran_on = std::this_thread::get_id();
    return Answer::of(Json{{"b", 1}, {"a", 2}});
  });
  auto a = call("game_dir_info", "{}");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, R"({"a":2,"b":1})");
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  d_.bind("list_versions", [&](App&, const Args&) -> Result<Answer> {
    ran_on = std::this_thread::get_id();
    return fail("нет сети");
  });
  auto b = call("list_versions", "{}");
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.json, "\"нет сети\"");
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // The answer itself is handed back to the main thread.
  EXPECT_EQ(b.thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, AThrowingJobIsAnsweredWithItsDescription) {
  d_.bind("disk_usage", [](App&, const Args&) -> Result<Answer> { throw std::runtime_error("boom"); });
  auto a = call("disk_usage", "{}");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"task panicked: boom\"");
  d_.bind("list_versions", [](App& app, const Args&) -> Result<Answer> {
    auto r = app.runtime().run_blocking<int>([]() -> Result<int> { throw std::runtime_error("step"); });
    if (!r) return fail(r.error());
    return Answer::null();
  });
  EXPECT_EQ(call("list_versions", "{}").json, "\"task panicked: step\"");
}

TEST_F(DispatchTest, EventsAndAnswersKeepTheirOrder) {
  d_.bind("list_versions", [](App& app, const Args&) -> Result<Answer> {
    for (int i = 0; i < 50; ++i) app.emit("download-progress", Json{{"n", i}});
    return Answer::of(Json("done"));
  });
  auto a = call("list_versions", "{}");
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(loop_.delivered.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(loop_.delivered[i], "download-progress {\"n\":" + std::to_string(i) + "}");
}

TEST_F(DispatchTest, DecodingFailuresDoNotRunTheCommand) {
  bool ran = false;
  d_.bind("check_game_dir", [&](App&, const Args&) -> Result<Answer> {
    ran = true;
    return Answer::null();
  });
  auto a = call("check_game_dir", R"({"path":1})");
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(ran);
}

TEST_F(DispatchTest, UnboundCommandsSayTheyAreNotAvailable) {
  auto a = call("list_versions", "{}");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, dump_compact(Json(not_available_text("list_versions"))));
  // Decoding still comes first.
  auto b = call("check_java", "{}");
  EXPECT_EQ(b.json, dump_compact(Json("invalid args `path` for command `check_java`: command check_java missing "
                                      "required key path")));
}

}  // namespace
}  // namespace ostrel
