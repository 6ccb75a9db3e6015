/*
 * Runs the HTTP client and the download code against a local HTTPS server that logs what it
 * receives. Tests register routes or faults, make calls, then compare the result with the server's
 * log, so retries, reused connections and requests that must not be sent show up as counts. The
 * download tests share one destination path, its side file and a body that the route serves.
 * Failures are told apart by message and by kind: network, integrity or refused. The last test
 * drives a raw curl handle that the client has configured.
 */
#include "core/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/download_engine.h"
#include "support/https_test.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::test;

namespace {

using HttpTest = ServerFixture<>;

}  // namespace

TEST_F(HttpTest, GetJsonAndItsErrors) {
  server.route("GET", "/n", [](const Request&) { return Reply::json(" 42 "); });
  server.route("GET", "/bad", [](const Request&) { return Reply::text("<html>"); });
  server.route("GET", "/gone", [](const Request&) { return Reply::text("nope", 404); });

  auto n = get_json(client, at("/n"));
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, Json(42));

  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // An answer that arrives but does not parse is an integrity error, while the error status below
  // is a network one. Both messages name the host and port without the path.
  auto bad = get_json(client, at("/bad"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "ответ " + host + " не похож на JSON");
  EXPECT_EQ(bad.kind(), ErrorKind::Integrity);

  auto gone = get_json(client, at("/gone"));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "сервер " + host + " ответил ошибкой 404");
  EXPECT_EQ(gone.kind(), ErrorKind::Network);

  auto req = server.requests_to("/n").at(0);
  EXPECT_EQ(req.header("user-agent"), "DeduriViruroze/0.2.0");
}

TEST_F(HttpTest, TransportFailuresAreNetworkErrors) {
  // Relies on nothing listening on port 1 of the local machine, so the connection is refused.
  auto refused = http_get_bytes(client, "https://127.0.0.1:1/x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "нет соединения с 127.0.0.1:1");
  EXPECT_EQ(refused.kind(), ErrorKind::Network);

  // Without the run's certificate authority the server is not trusted.
  ScopedEnv no_ca;
  no_ca.set("OSTREL_CA_FILE", std::nullopt);
  // This client has to be created after the variable is removed, because the fixture's own client
  // already accepts the server's certificate.
  auto plain = http_client().value();
  server.route("GET", "/x", [](const Request&) { return Reply::text("x"); });
  auto untrusted = http_get_bytes(plain, at("/x"));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error(), "сертификат 127.0.0.1:" + std::to_string(server.port()) + " не прошёл проверку");
  EXPECT_EQ(untrusted.kind(), ErrorKind::Network);
  // The route exists, but the TLS handshake fails before any HTTP is sent, so the log stays empty
  // for this path.
  EXPECT_EQ(server.requests_to("/x").size(), 0u);

  auto http = http_get_bytes(client, "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
  ASSERT_FALSE(http.ok());
  EXPECT_EQ(http.error(), "адрес без HTTPS запрещён: http://127.0.0.1:" + std::to_string(server.port()) + "/x");
  EXPECT_EQ(http.kind(), ErrorKind::Refused);
}

TEST_F(HttpTest, PostsCarryTheirBodiesAndAnswersKeepTheirStatus) {
  server.route("POST", "/form", [](const Request&) {
    return Reply::json(R"({"error":"authorization_pending"})", 400);
  });
  server.route("POST", "/json", [](const Request& r) { return Reply::json(r.body, 200); });

  // Covers the form encoding rules: a space becomes a plus, a colon %3A, an asterisk %2A, and é
  // its two UTF-8 bytes %C3%A9, while ~ - . _ stay as they are. Names are encoded like values.
  auto form = client.post_form(at("/form"), {{"client_id", "a b"}, {"scope", "service::x::MBI_SSL"}, {"é", "~-._*"}});
  ASSERT_TRUE(form.ok()) << form.error();
  // At this level an error status is still a successful call; the caller needs the status and body
  // to read the reason. Only helpers such as get_json turn it into an error.
  EXPECT_EQ(form->status, 400);
  EXPECT_EQ(form->body, R"({"error":"authorization_pending"})");
  auto got = server.requests_to("/form").at(0);
  EXPECT_EQ(got.body, "client_id=a+b&scope=service%3A%3Ax%3A%3AMBI_SSL&%C3%A9=~-._%2A");
  EXPECT_EQ(got.header("content-type"), "application/x-www-form-urlencoded");

  auto js = client.post_json(at("/json"), Json{{"b", 1}, {"a", "x"}}, {{"Authorization", "Bearer t"}});
  ASSERT_TRUE(js.ok()) << js.error();
  EXPECT_EQ(js->status, 200);
  // The echoed body shows the keys sorted by name, although b was given first.
  EXPECT_EQ(js->body, R"({"a":"x","b":1})");
  EXPECT_EQ(js->header("Content-Type"), "application/json");
  auto jr = server.requests_to("/json").at(0);
  EXPECT_EQ(jr.header("authorization"), "Bearer t");
  // The test passes only Authorization, so this header is added by the client.
  EXPECT_EQ(jr.header("accept"), "application/json");
}

TEST_F(HttpTest, RequestsInTurnShareAConnectionAndNothingElse) {
  server.route("POST", "/token", [](const Request&) { return Reply::json(R"({"ok":true})"); });
  server.route("GET", "/profile", [](const Request&) { return Reply::json(R"({"name":"x"})"); });
  server.clear_log();
  ASSERT_TRUE(client.post_json(at("/token"), Json{{"a", 1}}, {{"Authorization", "Bearer secret"}}).ok());
  auto plain = client.get(at("/profile"));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->status, 200);
  ASSERT_TRUE(client.post_form(at("/token"), {{"k", "v"}}).ok());
  // Three requests over one connection, so the handle or its connection pool is reused. That makes
  // leftovers from the first request possible, which the checks below rule out.
  EXPECT_EQ(server.connection_count(), 1u);
  // The second request is a bare GET: no method, header or body of the first.
  auto got = server.requests_to("/profile").at(0);
  EXPECT_EQ(got.method, "GET");
  EXPECT_FALSE(got.header("authorization").has_value());
  EXPECT_FALSE(got.header("content-type").has_value());
  EXPECT_TRUE(got.body.empty());
  EXPECT_EQ(server.requests_to("/token").at(1).body, "k=v");
}

TEST_F(HttpTest, RedirectsKeepKeysWithTheirHost) {
  // The same server and port under another host name. That difference alone must count as leaving
  // the host: the key and the token are dropped, while the harmless Accept header travels on.
  const std::string other = "https://localhost:" + std::to_string(server.port());
  server.route("GET", "/same", [](const Request&) { return Reply::redirect("/end-same"); });
  server.route("GET", "/away", [other](const Request&) { return Reply::redirect(other + "/end-away", 307); });
  server.route("GET", "/end-.*", [](const Request&) { return Reply::text("done"); });
  const HttpHeaders keyed = {{"x-api-key", "secret"}, {"Authorization", "Bearer tok"}, {"Accept", "application/json"}};

  auto same = client.get(at("/same"), keyed);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same->body, "done");
  auto s = server.requests_to("/end-same").at(0);
  EXPECT_EQ(s.header("x-api-key"), "secret");
  EXPECT_EQ(s.header("authorization"), "Bearer tok");

  auto away = client.get(at("/away"), keyed);
  ASSERT_TRUE(away.ok()) << away.error();
  EXPECT_EQ(away->url, other + "/end-away");
  auto a = server.requests_to("/end-away").at(0);
  EXPECT_EQ(a.header("host"), "localhost:" + std::to_string(server.port()));
  EXPECT_EQ(a.header("x-api-key"), std::nullopt);
  EXPECT_EQ(a.header("authorization"), std::nullopt);
  EXPECT_EQ(a.header("accept"), "application/json");
}

TEST_F(HttpTest, RedirectMayNotLeaveHttps) {
  server.route("GET", "/down", [this](const Request&) {
    return Reply::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/plain");
  });
  auto r = http_get_bytes(client, at("/down"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.kind(), ErrorKind::Refused);
  EXPECT_EQ(r.error().rfind("переадресация на адрес без HTTPS запрещена: ", 0), 0u) << r.error();
  // Only the first hop reached the server; the plain address was refused without being requested.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(HttpTest, SeeOtherTurnsPostIntoGet) {
  // Status 303 asks for the result to be fetched with GET, so the payload must not be sent a
  // second time.
  server.route("POST", "/submit", [](const Request&) { return Reply::redirect("/result", 303); });
  server.route("GET", "/result", [](const Request&) { return Reply::text("ok"); });
  auto r = client.post(at("/submit"), "payload", {{"Content-Type", "text/plain"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(server.requests_to("/result").at(0).body, "");
}

TEST_F(HttpTest, EndlessRedirectsStop) {
  server.route("GET", "/loop", [](const Request&) { return Reply::redirect("/loop"); });
  auto r = http_get_bytes(client, at("/loop"));
  ASSERT_FALSE(r.ok());
  // The first request plus ten followed redirects make 11; the call then fails instead of
  // following another.
  EXPECT_EQ(server.requests_to("/loop").size(), 11u);
}

// ---- downloads

namespace {

struct DownloadTest : HttpTest {
  TempDir tmp;
  // The parent folders do not exist at first, so a download has to create them. The side file
  // appends .part to the full name, giving client.jar.part.
  fs::path dest = tmp / "versions" / "1.20.1" / "client.jar";
  fs::path part() const { return fs::path(dest.string() + ".part"); }
  std::string body = std::string(1000, 'j');
  void SetUp() override {
    // The handler reads body when a request arrives, not when the route is set, so a test can
    // change it after SetUp.
    server.route("GET", "/client.jar", [this](const Request&) { return Reply::text(body); });
  }
};

}  // namespace

TEST_F(DownloadTest, PresentFilesAreLeftAlone) {
  struct Case { std::optional<std::string> existing; std::optional<uint64_t> size; bool request; } cases[] = {
      {std::string(1000, 'x'), 1000, false},  // the expected size: kept, no request
      {std::string(10, 'x'), 1000, true},     // another size: downloaded again
      {std::string(10, 'x'), std::nullopt, false},  // any non-empty file without a size
      {std::string(), std::nullopt, true},    // an empty one is not present
      {std::nullopt, 1000, true},
  };
  for (const auto& c : cases) {
    server.clear_log();
    // Each row starts from no file and an empty log, otherwise the previous row's file could
    // satisfy the next one.
    fs::remove_all(tmp / "versions");
    if (c.existing) {
      fs::create_directories(dest.parent_path());
      test::write_file(dest, *c.existing);
    }
    ASSERT_TRUE(download_one(client, {c.size, at("/client.jar"), dest}).ok());
    EXPECT_EQ(server.request_count(), c.request ? 1u : 0u);
    // Dereferencing existing is fine here: the row without a file expects a request, so it takes
    // the other branch.
    EXPECT_EQ(test::read_file(dest), c.request ? body : *c.existing);
    EXPECT_FALSE(fs::exists(part()));
  }
}

TEST_F(DownloadTest, NotFoundThreeTimes) {
  server.route("GET", "/missing.jar", [](const Request&) { return Reply::text("no", 404); });
  auto s = download_one(client, {1000, at("/missing.jar"), dest});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Не удалось скачать " + at("/missing.jar") + ": сервер 127.0.0.1:" +
                          std::to_string(server.port()) + " ответил ошибкой 404");
  EXPECT_EQ(s.kind(), ErrorKind::Network);
  // An error status is retried like a broken connection, up to three attempts in all, and the last
  // cause ends up in the message.
  EXPECT_EQ(server.requests_to("/missing.jar").size(), 3u);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(DownloadTest, ShortBodyLeavesNoSideFile) {
  // The server sends this body whole, so the transfer itself succeeds and only the comparison with
  // the expected 1000 bytes fails. A wrong size also uses up all three attempts.
  body = std::string(999, 'j');
  auto s = download_one(client, {1000, at("/client.jar"), dest});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Не удалось скачать " + at("/client.jar") + ": получено 999 байт вместо 1000");
  EXPECT_EQ(s.kind(), ErrorKind::Integrity);
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(dest));

  body = std::string(1500, 'j');  // a longer body fails the same way
  s = download_one(client, {1000, at("/client.jar"), dest});
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("получено 1500 байт вместо 1000"), std::string::npos);
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(DownloadTest, CutConnectionKeepsTheOldFile) {
  fs::create_directories(dest.parent_path());
  test::write_file(dest, "old");
  // Every attempt breaks off after 400 bytes. The old three-byte file has the wrong size and so is
  // downloaded again, but it survives because it is not replaced until a download is complete.
  server.add_fault(Fault::cut("/client.jar", 400));
  auto s = download_one(client, {1000, at("/client.jar"), dest});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Не удалось скачать " + at("/client.jar") + ": соединение с 127.0.0.1:" +
                          std::to_string(server.port()) + " прервалось");
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(test::read_file(dest), "old");
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(DownloadTest, LaterAttemptMaySucceed) {
  // The fault answers twice with 503 and is then used up, so the third and last attempt gets the
  // real body.
  server.add_fault(Fault::answer("/client.jar", 503, 2));
  ASSERT_TRUE(download_one(client, {1000, at("/client.jar"), dest}).ok());
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(test::read_file(dest), body);
}

TEST_F(DownloadTest, FolderAtDestination) {
  fs::create_directories(dest);
  // A directory never counts as a present file, whether no size is known or the expected size is
  // 0.
  EXPECT_FALSE(present_and_right(dest, {}));
  EXPECT_FALSE(present_and_right(dest, {0}));
  auto s = download_one(client, {1000, at("/client.jar"), dest});
  ASSERT_FALSE(s.ok());
  // The message starts with the local path and not with the download prefix, as the transfer
  // worked and only putting the file in place failed.
  EXPECT_EQ(s.error().rfind(dest.string() + ": ", 0), 0u) << s.error();
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_EQ(server.request_count(), 1u);  // a failed rename is not retried
}

TEST_F(DownloadTest, SameDestinationAtOnceDownloadsOnce) {
  // The delay keeps the first download running while the other threads ask for the same
  // destination. They must wait for it and then find the file present.
  server.add_fault(Fault::slow("/client.jar", std::chrono::milliseconds(200)));
  std::vector<std::thread> threads;
  // Holds int and not bool, because vector<bool> packs its elements into shared bits and the
  // threads' writes would then race.
  std::vector<int> ok(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { ok[i] = download_one(client, {1000, at("/client.jar"), dest}).ok(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(test::read_file(dest), body);
}

TEST_F(DownloadTest, ParentThatCannotBeCreated) {
  // A plain file sits where a folder is needed, so creating versions/1.20.1 fails. Folders are
  // made before the transfer, hence no request.
  test::write_file(tmp / "versions", "a file");
  auto s = download_one(client, {1000, at("/client.jar"), dest});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind(dest.parent_path().string() + ": ", 0), 0u) << s.error();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(DownloadTest, StaticFolderAndServiceSetting) {
  test::write_file(tmp / "site" / "pack.zip", "zipdata");
  server.serve_folder("/files", tmp / "site");
  ScopedEnv e(server, {Service::ModrinthCdn});
  // Rebasing swaps the scheme and host for the test server and keeps the path.
  auto url = rebase_url("https://cdn.modrinth.com/pack.zip");
  EXPECT_EQ(url, server.url() + "/pack.zip");
  // The size 7 is the length of "zipdata", so the size check passes.
  ASSERT_TRUE(download_one(client, {7, service_url(Service::ModrinthCdn) + "/files/pack.zip", tmp / "out.zip"}).ok());
  EXPECT_EQ(test::read_file(tmp / "out.zip"), "zipdata");
  // A path that steps out of the served folder must not give a successful answer.
  EXPECT_EQ(http_get_bytes(client, at("/files/../x")).ok(), false);
}

// A handle the caller drives gets the client's identity and HTTPS-only rule,
// and takes no redirect of its own: each hop is the caller's, under the
// request policy, as for every other request.
TEST_F(HttpTest, HandlesDrivenByTheCallerGetTheClientsRules) {
  server.route("GET", "/hop", [](const Request&) { return Reply::redirect("/file"); });
  server.route("GET", "/file", [](const Request&) { return Reply::text("body"); });
  auto fetch = [&](const std::string& url, std::string& out, long& status) {
    CURL* h = curl_easy_init();
    client.configure_easy(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The leading plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. Returning the full byte count tells curl that everything was taken;
    // a smaller count would abort the transfer.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    CURLcode rc = curl_easy_perform(h);
    // The status has to be read before the handle is cleaned up.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return rc;
  };
  std::string out;
  long status = 0;
  EXPECT_EQ(fetch(at("/file"), out, status), CURLE_OK);
  EXPECT_EQ(out, "body");
  EXPECT_EQ(server.requests_to("/file").at(0).header("user-agent"), "DeduriViruroze/0.2.0");
  std::string hop;
  EXPECT_EQ(fetch(at("/hop"), hop, status), CURLE_OK);
  // The transfer counts as a success and the 302 comes back to the caller, since the handle does
  // not follow it.
  EXPECT_EQ(status, 302);
  std::string plain;
  EXPECT_NE(fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/file", plain, status), CURLE_OK);
  // Still only the very first fetch: neither the redirect nor the plain address led to another
  // request for the file.
  EXPECT_EQ(server.requests_to("/file").size(), 1u);
}
