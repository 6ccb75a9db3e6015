/*
 * Tests the local HTTP server that serves the interface, first by its parts and then as a running
 * process. The first tests give plain values to the functions that judge a request, add the
 * transport meta to a page, read the arguments and bound a request head. The others start the
 * serve-ui mode as a child process with a temporary home and talk to it over HTTP or raw sockets,
 * taking port and token from the started server. Where a scenario runs on one server, its steps
 * depend on what earlier ones left there.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // Filled by position: host, origin, decoded path, token from the header, token from the query
    // and, where given, the path as it was sent.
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
    // A refusal is a pair with the HTTP status first. No refusal reads as 0, which the table uses
    // for an allowed request.
    auto why = loopback_refusal(c.r, port, tok);
    EXPECT_EQ(why ? why->first : 0, c.status) << c.r.host << " " << c.r.origin << " " << c.r.path;
  }
}

// The meta goes right after the opening head tag, whatever its case or attributes. A "<header>"
// before it must not be taken for it, and a page with no head gets the meta at its very start.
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
  // The count includes the subcommand, so two options with their values make 5. The array is a
  // temporary that lives to the end of the full expression, long enough for the call. A port that
  // is no number or an unknown option gives no options at all.
  auto opts = parse_serve_ui_args(5, std::array<char*, 5>{(char*)"serve-ui", (char*)"--port", (char*)"8080",
                                                         (char*)"--ui-dir", (char*)"/tmp/ui"}
                                         .data());
  ASSERT_TRUE(opts);
  EXPECT_EQ(opts->port, 8080);
  EXPECT_EQ(opts->ui_dir, std::filesystem::path("/tmp/ui"));
  EXPECT_FALSE(parse_serve_ui_args(3, std::array<char*, 3>{(char*)"serve-ui", (char*)"--port", (char*)"x"}.data()));
  EXPECT_FALSE(parse_serve_ui_args(2, std::array<char*, 2>{(char*)"serve-ui", (char*)"--verbose"}.data()));
}

// A request is taken only whole and within its bounds; what is passed on
// asks for one answer on its connection and no compression.
TEST(Loopback, RequestHeadsAreBounded) {
  // Limits this small let short strings cross them: a Content-Length of 11 is one byte over the
  // body limit and gives 413, and 200 letters in one header pass the head limit and give 431.
  const RequestLimits small{.max_header_lines = 3, .max_head_bytes = 200, .max_body_bytes = 10};
  using K = RequestHead::Kind;
  // The status stays 0 while more bytes are awaited and when the request is whole; it is set for
  // refusals.
  struct Case {
    std::string received;
    K kind;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n", K::more, 0},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", K::whole, 0},
      {"GET / HTTP/1.1\nHost: a\n\n", K::whole, 0},
      {"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", K::more, 0},
      {"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", K::whole, 0},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", K::whole, 0},
      // A fourth header line, even one not ended yet, is one too many.
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n", K::refused, 431},
      {"GET / HTTP/1.1\r\nA: " + std::string(200, 'a'), K::refused, 431},
      {"POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\n", K::refused, 413},
      {"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", K::refused, 400},
      {"POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", K::refused, 400},
      {"POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", K::refused, 400},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", K::refused, 501},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n", K::refused, 400},
      {"\r\n", K::refused, 400},
  };
  for (const auto& c : cases) {
    // A declared body counts towards being whole: with Content-Length 5, "abc" still waits and
    // "abcde" is complete. A length of twenty nines does not fit 64 bits, so it is refused as
    // malformed with 400, not as too large with 413.
    auto h = judge_request_head(c.received, small);
    EXPECT_EQ(h.kind, c.kind) << c.received;
    EXPECT_EQ(h.status, c.status) << c.received;
  }
  // No limits are passed, so the defaults apply. The forwarded head loses Accept-Encoding and the
  // sender's Connection header, keeps the others in order and ends with "Connection: close". The
  // body is not in it; its two bytes "{}" are just counted.
  auto h = judge_request_head(
      "POST /__ipc/x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAccept-Encoding: br, gzip\r\nConnection: keep-alive\r\n"
      "Content-Length: 2\r\n\r\n{}");
  ASSERT_EQ(h.kind, K::whole);
  EXPECT_EQ(h.forwarded, "POST /__ipc/x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(h.body_bytes, 2u);
}

namespace {

// A raw connection to the server, for senders no HTTP library would be.
struct RawConnection {
  // Stays -1 when no connection was made. The socket calls then fail, so send returns false and
  // answer returns an empty string, and the destructor has nothing to close.
  int fd = -1;
  // Connects over IPv4 to the loopback address; address and port must be in network byte order.
  // The object owns the descriptor and closes it at its end.
  explicit RawConnection(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~RawConnection() {
    if (fd >= 0) ::close(fd);
  }
  // Sends all the bytes, in as many rounds as the kernel needs, since one call may take just a
  // part. False means the connection failed on the way and some bytes may already be gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and end the whole test process.
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Everything until the server closes.
  std::string answer() {
    std::string out;
    char buf[4096];
    // Blocks until recv returns 0 at the server's close or -1 on an error such as a reset. Either
    // way the caller gets what had arrived by then.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }
};

// Reads the resident memory of a process from its VmRSS line in /proc. The number conversion skips
// the blanks before the figure and stops at the unit after it.
uint64_t resident_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  // Also the result when the process is gone, since its status file then cannot be opened.
  return 0;
}

struct Served {
  // Declared before the server, so it is destroyed after it: members go in reverse order.
  TempDir t;
  std::unique_ptr<ServeUi> server;
  // Home, configuration and message log all point into the temporary directory, which lets a test
  // read the log there afterwards. The arguments are passed on to the server.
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
  // Each post makes its own client, so it shares no connection with an event stream being read on
  // another thread. The result is false as a condition when no response came at all, which is why
  // callers assert it before looking at the status.
  httplib::Result post(const std::string& path, const std::string& body) {
    auto c = client();
    return c.Post(path.c_str(), auth(), body, "application/json");
  }
};

}  // namespace

// One server carries the whole scenario, so the order of steps matters: the skin is refused before
// the drop and read after it, and the texts of two refusals are looked for in the log at the end.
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
  // Just the start of the hash is compared, as the digest depends on the page's scripts.
  EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << csp;
  EXPECT_NE(page->body.find("<meta name=\"ostrel-transport\" content=\"http;" + s.server->token() + "\">"),
            std::string::npos);
  EXPECT_FALSE(page->has_header("Access-Control-Allow-Origin"));
  // A path with no such file still answers 200 with HTML, even under an image name, so the status
  // alone does not show that an asset is missing.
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
  // None of the three carries a token. An encoded underscore in the "__ipc" prefix gives 400,
  // while one in the command's name leaves the path the same kind of route, and the missing token
  // gives 401.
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
  // The reported folder contains the temporary path, which shows that the server took its
  // directories from the environment it was given.
  EXPECT_NE(gd["path"].get<std::string>().find(s.t.path().string()), std::string::npos) << info->body;
  EXPECT_FALSE(info->has_header("Access-Control-Allow-Origin"));
  auto unknown = s.post("/__ipc/no_such_command", "{}");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 422);
  EXPECT_EQ(unknown->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(unknown->body.empty());
  // No path has been dropped yet, so the command is refused even with the right token.
  auto refused = s.post("/__ipc/read_skin_png", Json{{"path", (s.t / "skin.png").string()}}.dump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);

  // The event stream gets the drop; the dropped file may then be read raw.
  std::mutex mu;
  std::condition_variable cv;
  std::string streamed;
  std::atomic<bool> stop{false};
  // Get blocks for as long as the stream is open. The callback sees the stop flag just when data
  // arrives, so on a silent stream the flag alone would not end this thread.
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
    // The drop must wait for the stream's opening line; an event sent before the reader is
    // connected might not reach it.
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return streamed.find(": open") != std::string::npos; }));
  }
  // The length counts the eight bytes of the PNG signature and the four of "skin". The signature's
  // bytes include line ends and a control character, so a server that treated the file as text
  // could be caught changing it.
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
    // Takes the text between "data: " and the end of its line. With the marker at 10 and the
    // newline at 50, it starts at 16 and is 34 characters long.
    Json msg = Json::parse(streamed.substr(at + 6, streamed.find('\n', at) - at - 6), nullptr, false);
    EXPECT_EQ(msg["event"], "shell:drop") << streamed;
    EXPECT_EQ(msg["payload"]["phase"], "drop");
    EXPECT_EQ(msg["payload"]["paths"], Json::array({skin}));
  }
  // The same call that gave 422 above now passes, because the drop named this path. The answer is
  // the file's bytes, not JSON.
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
  // The ".0" of "Pack-1.0" is not taken for an extension, so ".mrpack" is added after it.
  EXPECT_EQ(first->body, "\"/tmp/exports/Pack-1.0.mrpack\"");
  auto second = s.post("/__ipc/shell:dialog", R"({"kind":"open","directory":true})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "null");
  // The record keeps each request with the answer the page got, so the first path is listed with
  // its added extension while the suggested name stays as sent.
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
  // An unknown operation is an error and leaves no trace: the list read below holds just
  // toggle_maximize.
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
  // Putting the body in quotes and parsing it as a JSON string undoes any escapes in it, so the
  // search is for the plain text.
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
  // "/index" is not the name of a file in the folder, yet it gets the page, with the meta and a
  // script hash in the policy as for the built-in interface.
  auto page = c.Get("/index");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("ostrel-transport"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("'sha256-"), std::string::npos);
  auto js = c.Get("/a.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, "console.log('a')");
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
  // Ending by a signal must give exit code 0 too, so the program has to shut down in order and not
  // die of the signal.
  EXPECT_EQ(s.server->stop(/*by_signal=*/true), 0);
}

// The test server always ends: with standard input closed from the start
// (several at once, as a loaded machine runs them), and at SIGTERM while it is
// still starting.
TEST(ServeUi, EndsWhateverStateTheEndFindsItIn) {
  TempDir t;
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", t.path().string()}, {"XDG_CONFIG_HOME", (t / "config").string()}, {"APPDATA", std::nullopt}};
  // Stops a child with a limit of 30 s and returns its exit code with whether it ended well before
  // that limit.
  auto ends_soon = [](ostrel::test::ChildProcess& c, bool by_signal) {
    const auto start = std::chrono::steady_clock::now();
    const int code = c.stop(by_signal, 30);
    const auto took = std::chrono::steady_clock::now() - start;
    // A kill at the timeout would take the whole 30 s.
    return std::pair{code, took < std::chrono::seconds(25)};
  };
  // All six are started before the first is waited for, so their startups overlap. The shell gives
  // the program /dev/null as standard input, where a read meets the end at once, and exec puts the
  // program in the shell's place, so the exit code is its own. OSTREL_BIN reaches the script as
  // $0.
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
  // Just the time is checked here: a SIGTERM that arrives before the program has set a handler
  // ends it by the signal itself, so the exit code is not fixed.
  for (int i = 0; i < 3; ++i) {
    ostrel::test::ChildProcess starting({OSTREL_BIN, "serve-ui"}, env);
    ASSERT_TRUE(starting.running());
    EXPECT_TRUE(ends_soon(starting, true).second) << starting.output();
  }
}

// Forty callers that send their requests a byte at a time and one that sends
// 200,000 header lines: the caller with the token is answered meanwhile, the
// flood is refused before it is held, and the server keeps serving.
TEST(ServeUi, SlowAndHugeRequestsStarveNobody) {
  Served s;
  ASSERT_TRUE(s.server->started()) << s.server->output();
  // Taken before the slow callers connect, so the growth checked later covers them as well as the
  // flood.
  const uint64_t before = resident_kib(s.server->pid());
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(s.server->port()));
    // One byte each is sent right away, so all forty requests are begun and unfinished before the
    // caller with the token comes. The text sent later therefore starts with "ET".
    ASSERT_TRUE(slow.back()->send("G"));
  }
  std::atomic<bool> done{false};
  // They keep dripping until the caller is answered (or its wait ran out).
  std::thread dripping([&] {
    // More than 4000 bytes at one per 250 ms would take over 1000 s, and no blank line ever ends
    // the head. In practice the done flag ends the loop.
    const std::string rest = "ET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(4000, 'X');
    for (size_t i = 0; i < rest.size() && !done; ++i) {
      for (auto& c : slow) c->send(rest.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  auto info = s.post("/__ipc/game_dir_info", "");
  done = true;
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200) << info->body;

  RawConnection flood(s.server->port());
  // The head is well formed and has the right Host, so its size is what stands out: 200,000 lines
  // of 23 bytes are 4.6 MB.
  std::string lines = "GET /__ipc/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.server->port()) + "\r\n";
  std::string line = "X-Padding: 0123456789\r\n";
  for (int i = 0; i < 200000; ++i) lines += line;
  lines += "\r\n";
  flood.send(lines);  // the server may stop reading before the end
  std::string answer = flood.answer();
  // An empty answer is accepted because closing a connection with unread data can reset it, and
  // the 431 may then be lost on its way.
  EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 431 ")) << answer.substr(0, 200);
  // Both figures are in KiB, so the allowed growth is 64 MiB.
  EXPECT_LT(resident_kib(s.server->pid()), before + 64 * 1024);

  // Compression costs more than it saves on loopback: none is applied.
  auto c = s.client();
  auto page = c.Get("/", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  // The thread uses the slow connections, so it has to end before they are destroyed. The flag is
  // already set, and at most one round and its pause remain.
  dripping.join();
}
