#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <thread>

#include "core/json.h"
#include "shell/loopback_server.h"
#include "support/serve_ui.h"
#include "support/temp_dir.h"

using namespace ostrel;
using namespace ostrel::shell;
using ostrel::test::ServeUi;
using ostrel::test::TempDir;
using ostrel::test::write_file;

TEST(Loopback, RefusesForeignHostsOriginsAndMissingTokens) {
  const int port = 4321;
  const std::string tok = "abc";
  struct Case {
    LoopbackRequest r;
    int status;  // 0: allowed
  } cases[] = {
      {{"127.0.0.1:4321", "", "/", "", ""}, 0},  // the page's files need no token
      {{"127.0.0.1:4321", "", "/assets/index-1.js", "", ""}, 0},
      {{"127.0.0.1:4321", "http://127.0.0.1:4321", "/__ipc/list_instances", "abc", ""}, 0},
      {{"127.0.0.1:4321", "", "/__ipc/list_instances", "", ""}, 401},
      {{"127.0.0.1:4321", "", "/__ipc/list_instances", "abd", ""}, 401},
      {{"127.0.0.1:4321", "", "/__ipc/list_instances", "", "abc"}, 401},  // commands take the header only
      {{"127.0.0.1:4321", "", "/__ipc/events", "", "abc"}, 0},
      {{"127.0.0.1:4321", "", "/__ipc/events", "", ""}, 401},
      {{"127.0.0.1:4321", "", "/__asset/%2Fa.png", "", "abc"}, 0},
      {{"127.0.0.1:4321", "", "/__test/window", "", ""}, 401},
      {{"127.0.0.1:4321", "", "/__test/dialog", "", "abc"}, 401},
      {{"localhost:4321", "", "/", "", ""}, 403},  // DNS rebinding finds another Host
      {{"evil.example:4321", "", "/__ipc/list_instances", "abc", ""}, 403},
      {{"127.0.0.1:4322", "", "/", "", ""}, 403},
      {{"127.0.0.1:4321", "http://evil.example", "/__ipc/list_instances", "abc", ""}, 403},
      {{"127.0.0.1:4321", "null", "/__ipc/list_instances", "abc", ""}, 403},
      {{"127.0.0.1:4321", "http://127.0.0.1:4321.evil", "/", "", ""}, 403},
      // The decoded path is judged; an encoding that moves a request to another
      // kind of route is refused, token or not.
      {{"127.0.0.1:4321", "", "/__ipc/list_accounts", "", "", "/%5F%5Fipc/list_accounts"}, 400},
      {{"127.0.0.1:4321", "", "/__ipc/list_accounts", "abc", "", "/%5f%5fipc/list_accounts"}, 400},
      {{"127.0.0.1:4321", "", "/__ipc/events", "", "abc", "/__ipc/%65vents"}, 400},
      {{"127.0.0.1:4321", "", "/__ipc/list_accounts", "", "", "/__ipc/list%5Faccounts"}, 401},
      {{"127.0.0.1:4321", "", "/__ipc/list_accounts", "abc", "", "/__ipc/list%5Faccounts"}, 0},
      {{"127.0.0.1:4321", "", "/assets/a b.js", "", "", "/assets/a%20b.js"}, 0},
      {{"127.0.0.1:4321", "", "/__asset//g/a.png", "", "abc", "/__asset/%2Fg%2Fa.png"}, 0},
  };
  for (const auto& c : cases) {
    auto why = loopback_refusal(c.r, port, tok);
    EXPECT_EQ(why ? why->first : 0, c.status) << c.r.host << " " << c.r.origin << " " << c.r.path;
  }
}

TEST(Loopback, PagesGainTheTransportMeta) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<html><head><title>x</title>", "<html><head><meta name=\"ostrel-transport\" content=\"http;T\"><title>x</title>"},
      {"<HEAD lang=ru>", "<HEAD lang=ru><meta name=\"ostrel-transport\" content=\"http;T\">"},
      {"<header><head>", "<header><head><meta name=\"ostrel-transport\" content=\"http;T\">"},
      {"<p>no head", "<meta name=\"ostrel-transport\" content=\"http;T\"><p>no head"},
  };
  for (const auto& c : cases) {
    std::string html = c.in;
    add_transport_meta(html, "T");
    EXPECT_EQ(html, c.out) << c.in;
  }
  auto opts = parse_serve_ui_args(5, std::array<char*, 5>{(char*)"serve-ui", (char*)"--port", (char*)"8080",
                                                         (char*)"--ui-dir", (char*)"/tmp/ui"}
                                         .data());
  ASSERT_TRUE(opts);
  EXPECT_EQ(opts->port, 8080);
  EXPECT_EQ(opts->ui_dir, std::filesystem::path("/tmp/ui"));
  EXPECT_FALSE(parse_serve_ui_args(3, std::array<char*, 3>{(char*)"serve-ui", (char*)"--port", (char*)"x"}.data()));
  EXPECT_FALSE(parse_serve_ui_args(2, std::array<char*, 2>{(char*)"serve-ui", (char*)"--verbose"}.data()));
}

namespace {

struct Served {
  TempDir t;
  std::unique_ptr<ServeUi> server;
  explicit Served(std::vector<std::string> args = {}) {
    server = std::make_unique<ServeUi>(args, std::map<std::string, std::optional<std::string>>{
                                                 {"HOME", t.path().string()},
                                                 {"XDG_CONFIG_HOME", (t / "config").string()},
                                                 {"APPDATA", std::nullopt},
                                                 {"OSTREL_MESSAGE_LOG", (t / "messages.log").string()},
                                             });
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers auth() const { return {{"X-Ostrel-Token", server->token()}}; }
  httplib::Result post(const std::string& path, const std::string& body) {
    auto c = client();
    return c.Post(path.c_str(), auth(), body, "application/json");
  }
};

}  // namespace

TEST(ServeUi, AnswersCommandsEventsRawBytesAndDialogs) {
  Served s;
  ASSERT_TRUE(s.server->started()) << s.server->output();
  auto c = s.client();

  // The page, with its policy and transport, and no CORS headers anywhere.
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  std::string csp = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << csp;
  EXPECT_NE(page->body.find("<meta name=\"ostrel-transport\" content=\"http;" + s.server->token() + "\">"),
            std::string::npos);
  EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));
  auto deep = c.Get("/assets/img/missing.webp");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->status, 200);
  EXPECT_EQ(deep->get_header_value("Content-Type"), "text/html");

  // Commands: the token is needed, an error is a 422 text.
  auto bare = c.Post("/__ipc/game_dir_info", "", "application/json");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 401);
  // The library routes on the decoded path: an encoded one is judged as that.
  const std::pair<const char*, int> encoded[] = {
      {"/%5F%5Fipc/list_accounts", 400}, {"/%5f_ipc/create_instance", 400}, {"/__ipc/list%5Faccounts", 401}};
  for (const auto& [path, status] : encoded) {
    auto sly = c.Post(path, "{}", "application/json");
    ASSERT_TRUE(sly) << path;
    EXPECT_EQ(sly->status, status) << path << ": " << sly->body;
  }
  auto info = s.post("/__ipc/game_dir_info", "");
  ASSERT_TRUE(info);
  ASSERT_EQ(info->status, 200) << info->body;
  EXPECT_EQ(info->get_header_value("Content-Type"), "application/json");
  Json gd = Json::parse(info->body);
  EXPECT_NE(gd["path"].get<std::string>().find(s.t.path().string()), std::string::npos) << info->body;
  EXPECT_FALSE(info->has_header("Access-Control-Allow-Origin"));
  auto unknown = s.post("/__ipc/no_such_command", "{}");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 422);
  EXPECT_EQ(unknown->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(unknown->body.empty());
  auto refused = s.post("/__ipc/read_skin_png", Json{{"path", (s.t / "skin.png").string()}}.dump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);

  // The event stream gets the drop; the dropped file may then be read raw.
  std::mutex mu;
  std::condition_variable cv;
  std::string streamed;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    httplib::Client sc("127.0.0.1", s.server->port());
    sc.set_read_timeout(30, 0);
    sc.Get(("/__ipc/events?t=" + s.server->token()).c_str(), [&](const char* data, size_t n) {
      std::lock_guard lk(mu);
      streamed.append(data, n);
      cv.notify_all();
      return !stop.load();
    });
  });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return streamed.find(": open") != std::string::npos; }));
  }
  const std::string png("\x89PNG\r\n\x1a\nskin", 12);
  write_file(s.t / "skin.png", png);
  const std::string skin = (s.t / "skin.png").string();
  auto dropped = s.post("/__test/drop", Json{{"phase", "drop"}, {"paths", {skin}}}.dump());
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status, 200);
  {
    std::unique_lock lk(mu);
    EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return streamed.find("shell:drop") != std::string::npos; }));
    auto at = streamed.find("data: ");
    ASSERT_NE(at, std::string::npos) << streamed;
    Json msg = Json::parse(streamed.substr(at + 6, streamed.find('\n', at) - at - 6), nullptr, false);
    EXPECT_EQ(msg["event"], "shell:drop") << streamed;
    EXPECT_EQ(msg["payload"]["phase"], "drop");
    EXPECT_EQ(msg["payload"]["paths"], Json::array({skin}));
  }
  auto raw = s.post("/__ipc/read_skin_png", Json{{"path", skin}}.dump());
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200) << raw->body;
  EXPECT_EQ(raw->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw->body, png);

  // A queued answer answers the page's dialog; the save name gains its extension.
  auto queued = s.post("/__test/dialog", R"({"answers":["/tmp/exports/Pack-1.0", null]})");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 200);
  const std::string save = R"({"kind":"save","title":"Экспорт","suggestedName":"Pack-1.0","filters":[{"name":"Modrinth","extensions":["mrpack"]}]})";
  auto first = s.post("/__ipc/shell:dialog", save);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "\"/tmp/exports/Pack-1.0.mrpack\"");
  auto second = s.post("/__ipc/shell:dialog", R"({"kind":"open","directory":true})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "null");
  auto asked = c.Get("/__test/dialogs", s.auth());
  ASSERT_TRUE(asked);
  Json list = Json::parse(asked->body);
  ASSERT_EQ(list.size(), 2u) << asked->body;
  EXPECT_EQ(list[0]["kind"], "save");
  EXPECT_EQ(list[0]["suggestedName"], "Pack-1.0");
  EXPECT_EQ(list[0]["answer"], "/tmp/exports/Pack-1.0.mrpack");
  EXPECT_EQ(list[1]["directory"], true);
  EXPECT_TRUE(list[1]["answer"].is_null());

  // Window operations and marks are recorded.
  EXPECT_EQ(s.post("/__ipc/shell:window", R"({"op":"toggle_maximize"})")->status, 200);
  EXPECT_EQ(s.post("/__ipc/shell:window", R"({"op":"fullscreen"})")->status, 422);
  EXPECT_EQ(s.post("/__ipc/shell:mark", R"({"name":"first-paint"})")->status, 200);
  auto win = c.Get("/__test/window", s.auth());
  ASSERT_TRUE(win);
  Json w = Json::parse(win->body);
  EXPECT_EQ(w["ops"], Json::array({"toggle_maximize"}));
  EXPECT_EQ(w["hidden"], false);
  EXPECT_EQ(w["marks"], Json::array({"first-paint"}));

  // The end closes the open stream too.
  EXPECT_EQ(s.server->stop(), 0);
  stop = true;
  reader.join();
  std::string log = ostrel::test::read_file(s.t / "messages.log");
  EXPECT_NE(log.find(Json::parse("\"" + unknown->body + "\"").get<std::string>()), std::string::npos) << log;
  EXPECT_NE(log.find(refused->body), std::string::npos) << log;
}

TEST(ServeUi, ServesAFolderAndEndsOnSigterm) {
  TempDir ui;
  write_file(ui / "index.html", "<!doctype html><html><head><script type=module src=/a.js></script></head></html>");
  write_file(ui / "a.js", "console.log('a')");
  Served s({"--ui-dir", ui.path().string()});
  ASSERT_TRUE(s.server->started()) << s.server->output();
  auto c = s.client();
  auto page = c.Get("/index");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("ostrel-transport"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("'sha256-"), std::string::npos);
  auto js = c.Get("/a.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, "console.log('a')");
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
  EXPECT_EQ(s.server->stop(/*by_signal=*/true), 0);
}

// The test server always ends: with standard input closed from the start
// (several at once, as a loaded machine runs them), and at SIGTERM while it is
// still starting.
TEST(ServeUi, EndsWhateverStateTheEndFindsItIn) {
  TempDir t;
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", t.path().string()}, {"XDG_CONFIG_HOME", (t / "config").string()}, {"APPDATA", std::nullopt}};
  auto ends_soon = [](ostrel::test::ChildProcess& c, bool by_signal) {
    const auto start = std::chrono::steady_clock::now();
    const int code = c.stop(by_signal, 30);
    const auto took = std::chrono::steady_clock::now() - start;
    // A kill at the timeout would take the whole 30 s.
    return std::pair{code, took < std::chrono::seconds(25)};
  };
  std::vector<std::unique_ptr<ostrel::test::ChildProcess>> closed;
  for (int i = 0; i < 6; ++i)
    closed.push_back(std::make_unique<ostrel::test::ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" serve-ui </dev/null", OSTREL_BIN}, env));
  for (auto& c : closed) {
    ASSERT_TRUE(c->running());
    auto [code, soon] = ends_soon(*c, false);
    EXPECT_TRUE(soon) << c->output();
    EXPECT_EQ(code, 0) << c->output();
  }
  for (int i = 0; i < 3; ++i) {
    ostrel::test::ChildProcess starting({OSTREL_BIN, "serve-ui"}, env);
    ASSERT_TRUE(starting.running());
    EXPECT_TRUE(ends_soon(starting, true).second) << starting.output();
  }
}
