// Device-code sign-in against a local stand-in for Microsoft, with a clock the
// test moves and pauses that take no time.
#include <gtest/gtest.h>

#include <atomic>

#include "auth/accounts.h"
#include "auth/device_login.h"
#include "auth/xbox_chain.h"
#include "auth_fixture.h"
#include "support/run_ostrel.h"
#include "support/wait.h"

namespace ostrel::test {
namespace {

// The wall clock, used for the stored expiry. The deadline of the code runs on the separate
// monotonic clock below.
constexpr int64_t kWallNow = 1'750'000'000'000;
const std::string kUuid = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Replaces the three clock functions of the sign-in. Time moves only when the code under test
// pauses, so the number of polls and the moment a code runs out follow from the intervals alone.
class Login : public AuthTest {
 protected:
  Login() {
    use(fake_);
    auto& clock = login().clock;
    // Seconds counted from now_s_, which starts at 1000; a code good for 900 seconds therefore has
    // its deadline at 1900.
    clock.monotonic = [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(now_s_.load())); };
    clock.unix_ms = [] { return kWallNow; };
    clock.sleep = [this](uint64_t s) {
      {
        // The lock ends with the inner block, before on_pause_ runs. A callback that called
        // pauses() under it would lock the same mutex twice and hang.
        std::lock_guard lk(mu_);
        pauses_.push_back(s);
      }
      // The clock moves before the callback, so a callback sees the time after the pause.
      now_s_ += static_cast<int64_t>(s);
      if (on_pause_) on_pause_();
    };
  }
  // The text is copied into the handler, which is called long after this function has returned.
  void device_answer(std::string body) {
    fake_.device_code = [body](const Request&) { return Reply::json(body); };
  }
  std::vector<uint64_t> pauses() {
    std::lock_guard lk(mu_);
    return pauses_;
  }

  FakeServices fake_;
  std::atomic<int64_t> now_s_{1000};
  std::mutex mu_;
  std::vector<uint64_t> pauses_;
  std::function<void()> on_pause_;
};

// Compares the answer as raw text, which shows that the device code is not handed to the
// interface. The code stays in the pending sign-in, where the finish step finds it.
TEST_F(Login, StartAnswersTheDeviceCode) {
  auto code = ms_login_start(login());
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(code->dump(), R"({"userCode":"ABCD-1234","verificationUri":"https://www.microsoft.com/link","expiresIn":900})");
  auto req = fake_.server.requests_to("/oauth20_connect.srf");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(req[0].body, std::string("client_id=") + kClientId +
                             "&scope=service%3A%3Auser.auth.xboxlive.com%3A%3AMBI_SSL&response_type=device_code"
                             "&redirect_uri=" + url_encode_component(fake_.server.url() + "/oauth20_desktop.srf"));
  auto p = login().copy_pending();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->device_code, "dev-code-1");
  EXPECT_EQ(p->interval, 5u);
  // The starting clock of 1000 plus the 900 seconds of the answer.
  EXPECT_EQ(p->deadline, std::chrono::steady_clock::time_point(std::chrono::seconds(1900)));
}

TEST_F(Login, TheDeviceLoginAddressFollowsTheMovedLoginPage) {
  // Microsoft names its public page; with that page's service moved, the
  // address follows it, and the page's allow-list holds only the moved one.
  ScopedEnv moved;
  // The base ends with a slash and the path begins with one, yet the address below has a single
  // slash between them.
  moved.set(service_env_var(Service::MicrosoftWeb), "https://login-page.test:8443/");
  auto code = ms_login_start(login());
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ((*code)["verificationUri"], "https://login-page.test:8443/link");
  EXPECT_EQ(open_login_page("https://www.microsoft.com/link").error(), "Недопустимый адрес");

  // The query behind the path has to survive when the host is exchanged.
  device_answer(R"({"device_code":"d","user_code":"u","verification_uri":"https://www.microsoft.com/link?otc=1"})");
  auto other = ms_login_start(login());
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ((*other)["verificationUri"], "https://login-page.test:8443/link?otc=1");
}

// Odd numbers in the answer fall back to defaults, and a missing device code or user code is an
// error. Each case also checks what stays pending afterwards.
TEST_F(Login, StartReadsTheAnswerLeniently) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;        // empty: success
    // Also serves as a flag: 0 means that no sign-in may be pending after the case.
    uint64_t interval = 0;    // of the pending sign-in
    uint64_t expires_in = 0;
    std::string uri = {};
  };
  // An interval of 0 is raised to 1, while negative and fractional values give the default 5 and a
  // negative lifetime gives 900. Of a description the first line is shown, trimmed. A description
  // that is a number makes the error beside it be ignored as well. Without a user code the start
  // fails, but the device code is already pending by then, hence the 5.
  const Case cases[] = {
      {"bare answer", R"({"device_code":"d","user_code":"u"})", "", 5, 900, "https://www.microsoft.com/link"},
      {"interval 0", R"({"device_code":"d","user_code":"u","interval":0,"expires_in":60})", "", 1, 60,
       "https://www.microsoft.com/link"},
      {"negative interval", R"({"device_code":"d","user_code":"u","interval":-3,"expires_in":-1})", "", 5, 900,
       "https://www.microsoft.com/link"},
      {"fractional interval", R"({"device_code":"d","user_code":"u","interval":2.5,"verification_uri":"https://x/"})",
       "", 5, 900, "https://x/"},
      {"error with a two-line description",
       R"({"error":"invalid_client","error_description":"  The client is unknown.\r\nTrace: 123"})",
       "Microsoft: The client is unknown."},
      {"error alone", R"({"error":"invalid_client","device_code":"d"})", "Microsoft: invalid_client"},
      {"description not a text", R"({"error":"x","error_description":5,"device_code":"d","user_code":"u"})", "", 5,
       900, "https://www.microsoft.com/link"},
      {"no device code", R"({"user_code":"u"})", "Microsoft не прислал код устройства"},
      {"not an object", R"([1,2])", "Microsoft не прислал код устройства"},
      {"no user code", R"({"device_code":"d"})", "Microsoft не прислал код для ввода", 5},
  };
  for (const auto& c : cases) {
    // A sign-in left by the case before would otherwise pass for one left by this case.
    login().clear_pending();
    device_answer(c.body);
    auto r = ms_login_start(login());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ((*r)["expiresIn"], c.expires_in) << c.name;
      EXPECT_EQ((*r)["verificationUri"], c.uri) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
    auto p = login().copy_pending();
    EXPECT_EQ(p.has_value(), c.interval != 0) << c.name;
    if (p) {
      EXPECT_EQ(p->interval, c.interval) << c.name;
    }
  }
  fake_.device_code = [](const Request&) { return Reply::text("<html>", 503); };
  auto r = ms_login_start(login());
  EXPECT_EQ(r.error().rfind("некорректный ответ " + fake_.server.url() + "/oauth20_connect.srf: ", 0), 0u)
      << r.error();
}

// Starts with an older record of the same account in second place. The sign-in must replace it and
// move it to the front, leaving two records and not three.
TEST_F(Login, FromStartToAStoredAccountFirstInTheList) {
  StoredAccount old = sample_account(kUuid, "OldName");
  ASSERT_TRUE(store().save({sample_account("someone-else"), old}));
  fake_.set_tokens({R"({"error":"authorization_pending"})", R"({"error":"slow_down"})", R"({"error":"slow_down"})",
                    kTokenAnswer});
  ASSERT_TRUE(ms_login_start(login()));
  auto summary = ms_login_finish(app(), login());
  ASSERT_TRUE(summary) << summary.error();
  // A pause comes before each poll. The first two last 5 seconds, since a pending answer changes
  // nothing, and each slow_down adds 5, which makes 10 and then 15.
  EXPECT_EQ(pauses(), (std::vector<uint64_t>{5, 5, 10, 15}));
  EXPECT_EQ((*summary)["id"], kUuid);
  EXPECT_EQ((*summary)["name"], "Alex");
  EXPECT_EQ((*summary)["slim"], true);
  EXPECT_EQ((*summary)["face"].size(), 64u);
  // Five fields: id, name, skin, slim and face. One more could mean that a token slipped into the
  // summary.
  EXPECT_EQ(summary->size(), 5u);
  EXPECT_FALSE(login().copy_pending());

  auto token = fake_.server.requests_to("/oauth20_token.srf");
  ASSERT_EQ(token.size(), 4u);
  EXPECT_EQ(token[0].body, std::string("client_id=") + kClientId +
                               "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dev-code-1");

  auto list = store().load();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].uuid, kUuid);
  EXPECT_EQ(list[0].name, "Alex");
  EXPECT_EQ(list[0].refresh_token, "ms-refresh-token");
  EXPECT_EQ(list[0].mc_token, "mc-access-token");
  EXPECT_EQ(list[0].mc_expires_at, kWallNow + 3'600'000);
  EXPECT_EQ(list[1].uuid, "someone-else");
  // The sign-in and the account list must describe an account in the same form.
  EXPECT_EQ(list_accounts(app())[0].dump(), summary->dump());
}

// The last case shows that error names are matched in exact case: with capitals, the pending
// answer is an unknown error and ends the polling.
TEST_F(Login, PollingEndsWithTheseTexts) {
  struct Case {
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {R"({"error":"authorization_declined"})", "Вход отклонён в браузере"},
      {R"({"error":"expired_token"})", "Код истёк или недействителен — начните вход заново"},
      {R"({"error":"bad_verification_code"})", "Код истёк или недействителен — начните вход заново"},
      {R"({"error":"invalid_grant"})", "Код истёк или недействителен — начните вход заново"},
      {R"({"error":"server_error"})", "Microsoft: server_error"},
      {R"({"error":"server_error","error_description":"Try later.\nCorrelation: 1"})", "Microsoft: Try later."},
      {R"({"error":"Authorization_Pending"})", "Microsoft: Authorization_Pending"},
  };
  // One start serves all seven cases because a failed finish keeps the code. Each takes one pause
  // of 5 seconds, 35 of the 900 in total.
  ASSERT_TRUE(ms_login_start(login()));
  for (const auto& c : cases) {
    fake_.set_tokens({c.answer});
    EXPECT_EQ(ms_login_finish(app(), login()).error(), c.error) << c.answer;
    // A failed finish leaves the code for another try.
    EXPECT_TRUE(login().copy_pending()) << c.answer;
  }
  EXPECT_TRUE(store().load().empty());
}

// A refusal that echoes the request form carries the device code in other
// spellings, and tokens nobody named as runs with %XX in them: none of it
// reaches the error.
TEST_F(Login, EchoedSecretsAreScrubbedInEverySpelling) {
  // The code contains a slash, a plus and equals signs, the characters that look different in a
  // form and in escaped JSON.
  device_answer(R"({"device_code":"DC-a1/b2+c3==x9","user_code":"u","interval":1,"expires_in":900})");
  ASSERT_TRUE(ms_login_start(login()));
  // A run of 76 characters with one escape in upper and one in lower case. Were it split at the
  // percent signs, the last piece of ten letters could pass as an ordinary word and stay visible.
  const std::string refresh = std::string(30, 'R') + "%2F" + std::string(30, 'S') + "%2b" + std::string(10, 'T');
  const struct {
    std::string echo;
    std::vector<std::string> hidden;
  } cases[] = {
      {"device_code=DC-a1%2Fb2%2Bc3%3D%3Dx9&grant_type=device_code", {"DC-a1", "a1%2F", "x9"}},
      {"device_code=DC-a1%2fb2%2bc3%3d%3dx9", {"DC-a1", "x9"}},
      {R"({\"device_code\":\"DC-a1\\/b2+c3==x9\"})", {"DC-a1", "x9"}},
      {"DC-a1/b2+c3==x9", {"DC-a1", "x9"}},
      {"refresh_token=" + refresh + "&client_id=x", {"RRRR", "SSSS", "TTTT"}},
  };
  for (const auto& c : cases) {
    // The answer is parsed once before its text is used, so the case with backslashes arrives as
    // JSON text whose slash is still escaped.
    fake_.set_tokens({R"({"error":"invalid_request","error_description":"Bad form: )" + c.echo + R"("})"});
    auto r = ms_login_finish(app(), login());
    ASSERT_FALSE(r) << c.echo;
    // The harmless words before the echo must remain, so the message may not simply be dropped.
    EXPECT_EQ(r.error().rfind("Microsoft: Bad form: ", 0), 0u) << r.error();
    for (const auto& h : c.hidden) EXPECT_EQ(r.error().find(h), std::string::npos) << c.echo << " -> " << r.error();
  }
}

// With no error text to act on, polling ends and the answer goes to the Xbox steps, which find no
// access token in it. By then the device code is used up, so unlike after a refusal nothing stays
// pending.
TEST_F(Login, AnErrorThatIsNotATextIsATokenAnswer) {
  ASSERT_TRUE(ms_login_start(login()));
  fake_.set_tokens({R"({"error":5})"});
  EXPECT_EQ(ms_login_finish(app(), login()).error(), "Microsoft не выдал токен");
  EXPECT_FALSE(login().copy_pending());
}

// The code lives from 1000 to 1010. Polls happen at 1004 and 1008; the third pause ends at 1012,
// past the deadline, so it is followed by the error and not by a third request.
TEST_F(Login, TheCodeRunsOut) {
  device_answer(R"({"device_code":"d","user_code":"u","interval":4,"expires_in":10})");
  ASSERT_TRUE(ms_login_start(login()));
  EXPECT_EQ(ms_login_finish(app(), login()).error(), "Код истёк — начните вход заново");
  EXPECT_EQ(pauses(), (std::vector<uint64_t>{4, 4, 4}));
  EXPECT_EQ(fake_.server.requests_to("/oauth20_token.srf").size(), 2u);
}

TEST_F(Login, CancelDuringAPause) {
  ASSERT_TRUE(ms_login_start(login()));
  // Cancels from inside the pause, after the clock has moved. The finish has to notice it before
  // it polls, which is why no token request is logged.
  on_pause_ = [this] { ms_login_cancel(login()); };
  EXPECT_EQ(ms_login_finish(app(), login()).error(), "Вход отменён");
  EXPECT_EQ(pauses().size(), 1u);
  EXPECT_TRUE(fake_.server.requests_to("/oauth20_token.srf").empty());
  // Still cancelled for the next finish, until a new start.
  on_pause_ = nullptr;
  EXPECT_EQ(ms_login_finish(app(), login()).error(), "Вход отменён");
  fake_.set_tokens({kTokenAnswer});
  // A new start lifts the cancellation, and the finish after it goes through.
  ASSERT_TRUE(ms_login_start(login()));
  EXPECT_TRUE(ms_login_finish(app(), login()));
}

TEST_F(Login, FinishBeforeStart) {
  EXPECT_EQ(ms_login_finish(app(), login()).error(), "Сначала нужно получить код входа");
  // The missing code is noticed before any waiting begins.
  EXPECT_TRUE(pauses().empty());
}

TEST_F(Login, ApplicationId) {
  env_.set("OSTREL_MS_CLIENT_ID", "  abc  ");
  EXPECT_EQ(ms_client_id(), "abc");
  // Bytes that are not valid UTF-8 count as if the variable were not set, and so does a value of
  // blanks alone further down.
  env_.set("OSTREL_MS_CLIENT_ID", std::string("\xff\xfe"));
  EXPECT_EQ(ms_client_id(), std::nullopt);  // this build has no id of its own
  env_.set("OSTREL_MS_CLIENT_ID", " \t ");
  EXPECT_EQ(ms_client_id(), std::nullopt);
  auto r = ms_login_start(login());
  ASSERT_FALSE(r);
  // What is missing in words: the variable's name is for the README, not the player.
  EXPECT_EQ(r.error(), "Вход через Microsoft недоступен: в этой сборке лаунчера не задан идентификатор приложения Microsoft");
  // Without an id the start must fail before it contacts the service.
  EXPECT_TRUE(fake_.server.requests().empty());
}

TEST(LoginPage, OnlyMicrosoftsPages) {
  // The address is compared exactly and from its first character: capitals in the host, a
  // shortened path, plain http, a leading space and an allowed address inside another one are all
  // refused. The bare login host lacks the slash after it.
  const char* refused[] = {"https://WWW.microsoft.com/link", "https://www.microsoft.com/lin",
                           "http://www.microsoft.com/link", "https://evil.example/https://www.microsoft.com/link",
                           "https://login.microsoftonline.com", " https://www.microsoft.com/link", ""};
  for (const char* url : refused) EXPECT_EQ(open_login_page(url).error(), "Недопустимый адрес") << url;
  EXPECT_EQ(first_line(" a b \r\nc"), "a b");
  EXPECT_EQ(first_line("one"), "one");
}

// The opener gets the address as its one argument, through no shell, with
// nothing to read or write.
TEST(LoginPage, OpensThroughTheDesktopOpener) {
  TempDir tmp;
  const auto out = tmp / "seen";
  write_file(tmp / "xdg-open",
             "#!/bin/sh\ni=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1)\n"
             "printf '%s\\n' \"$#\" \"$1\" \"$i\" \"$o\" > '" + out.string() + ".tmp'\nmv '" + out.string() + ".tmp' '" +
                 out.string() + "'\n");
  std::filesystem::permissions(tmp / "xdg-open", std::filesystem::perms::owner_all);
  ScopedEnv env;
  env.set("PATH", tmp.path().string() + ":/usr/bin:/bin");
  // Spaces, quotes, a semicolon and a command substitution: a shell would split or run these, and
  // the argument count or text would differ.
  const std::string url = "https://www.microsoft.com/link?a=1&b=$(touch x) 'q';y";
  ASSERT_TRUE(open_login_page(url));
  // The call can return before the opener has done its work, so the file is waited for.
  test::wait_until([&] { return std::filesystem::exists(out); });
  EXPECT_EQ(read_file(out), "1\n" + url + "\n/dev/null\n/dev/null\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "x"));

  // With no opener to be found in PATH an allowed address still fails, this time with the browser
  // error.
  env.set("PATH", (tmp / "empty").string());
  auto r = open_login_page("https://login.microsoftonline.com/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Не удалось открыть браузер: ", 0), 0u) << r.error();
}

// The commands as the interface calls them, through the real program.
TEST_F(Login, CommandsThroughTheProgram) {
  // The environment of the child process. An entry without a value stands for a variable to be
  // removed, and the directories point into the test's own, where store() and the program share
  // the account file.
  std::map<std::string, std::optional<std::string>> env = fake_.server.env(
      {Service::MicrosoftLogin, Service::XboxUserAuth, Service::Xsts, Service::MinecraftServices});
  env["HOME"] = tmp_.path().string();
  env["XDG_CONFIG_HOME"] = (tmp_ / "cfg").string();
  env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  env["XDG_RUNTIME_DIR"] = (tmp_ / "run").string();
  env["OSTREL_MS_CLIENT_ID"] = kClientId;

  auto list = invoke("list_accounts", std::nullopt, env);
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, "[]\n");

  StoredAccount a = sample_account("u1");
  ASSERT_TRUE(store().save({a, sample_account("u2")}));
  auto removed = invoke("remove_account", R"({"id":"u1"})", env);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.answer(), Json(nullptr));
  list = invoke("list_accounts", std::nullopt, env);
  EXPECT_EQ(list.answer(), Json::parse(R"([{"id":"u2","name":"Steve","skin":null,"slim":false,"face":[]}])"));
  // The list goes to the interface, so the stored refresh token must not be in it.
  EXPECT_EQ(list.out.find("refresh-u2"), std::string::npos);

  auto code = invoke("ms_login_start", std::nullopt, env);
  EXPECT_EQ(code.exit_code, 0) << code.err;
  EXPECT_EQ(code.answer()["userCode"], "ABCD-1234");

  // Each command is a process of its own and the pending sign-in lives in memory, so this one
  // knows nothing of the start before it. A failure gives exit code 1 and the error as a JSON
  // string.
  auto finish = invoke("ms_login_finish", std::nullopt, env);
  EXPECT_EQ(finish.exit_code, 1);
  EXPECT_EQ(finish.answer(), "Сначала нужно получить код входа");
  // Cancelling with nothing pending is no error and answers null.
  EXPECT_EQ(invoke("ms_login_cancel", std::nullopt, env).answer(), Json(nullptr));
  EXPECT_EQ(invoke("open_login_page", R"({"url":"https://example.com/"})", env).answer(), "Недопустимый адрес");
  for (const auto& r : {list, removed, code, finish}) EXPECT_EQ(r.err.find("refresh-"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::test
