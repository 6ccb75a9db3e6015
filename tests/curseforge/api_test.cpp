// The CurseForge API layer: where the key comes from, the answers' error texts,
// the trusted file hosts, and the key staying with the API host.
#include <gtest/gtest.h>

#include "core/http.h"
#include "curseforge/api.h"
#include "support/https_server.h"

namespace ostrel::curseforge {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// Each source is trimmed before it is judged, so a blank environment value falls through to the
// built-in key instead of hiding it. The bytes FF FE are not valid UTF-8 and are passed over the
// same way.
TEST(ApiKey, EnvironmentFirstThenBuiltIn) {
  struct Case {
    std::optional<std::string> env;
    const char* built_in;
    const char* key;  // nullptr: no catalogue
  } cases[] = {
      {"  abc \t", "built", "abc"},
      {"   ", "  built ", "built"},
      {std::string("\xff\xfe"), "built", "built"},
      {std::nullopt, "built", "built"},
      {std::nullopt, "", nullptr},
      {" ", " \n", nullptr},
  };
  for (const auto& c : cases) {
    auto k = pick_api_key(c.env, c.built_in);
    if (c.key) {
      ASSERT_TRUE(k) << c.key;
      EXPECT_EQ(*k, c.key);
    } else {
      ASSERT_FALSE(k);
      EXPECT_EQ(k.error(), "Каталог CurseForge недоступен в этой сборке лаунчера");
    }
  }
}

TEST(ReadJson, StatusTexts) {
  // A 401 shares the text of a 403, so the message says 403 for both. Of the statuses here only
  // 200 reaches the JSON parser; 204 and 302 are errors like 500. The body "7" shows that this
  // layer accepts a bare JSON value and leaves the shape to its callers.
  struct Case {
    long status;
    const char* body;
    const char* error;  // nullptr: parsed
  } cases[] = {
      {200, R"({"data":[]})", nullptr},
      {200, "7", nullptr},
      {401, "{}", "CurseForge отклонил запрос лаунчера (403)"},
      {403, "{}", "CurseForge отклонил запрос лаунчера (403)"},
      {404, "{}", "CurseForge: проект не найден"},
      {204, "", "CurseForge: сервер api.curseforge.com ответил ошибкой 204"},
      {302, "", "CurseForge: сервер api.curseforge.com ответил ошибкой 302"},
      {500, "{}", "CurseForge: сервер api.curseforge.com ответил ошибкой 500"},
  };
  for (const auto& c : cases) {
    HttpResponse r;
    // The host in the error texts is taken from the response's own URL, so it has to be set even
    // though nothing is sent.
    r.url = "https://api.curseforge.com/v1/mods/1";
    r.status = c.status;
    r.body = c.body;
    auto j = curseforge_read_json(r);
    if (!c.error) {
      EXPECT_TRUE(j) << c.status;
    } else {
      ASSERT_FALSE(j) << c.status;
      EXPECT_EQ(j.error(), c.error);
    }
  }
  // A page of HTML with status 200 passes the status check and fails in the parser, which has its
  // own text.
  HttpResponse bad;
  bad.url = "https://api.curseforge.com/v1/mods/1";
  bad.status = 200;
  bad.body = "<html>";
  auto j = curseforge_read_json(bad);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error(), "CurseForge: ответ api.curseforge.com не похож на JSON");
}

TEST(CdnUrl, OnlyTheFileHostsOverHttps) {
  // The comparison is exact, with no normalising first: an upper-case scheme or host, a user part
  // and even the default port 443 are refused. The host ends at a slash, a question mark or the
  // end of the text, which is why a longer name that merely begins with a file host does not
  // match.
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://edge.forgecdn.net/files/1/2/a.jar", true},
      {"https://mediafilez.forgecdn.net/files/a.jar", true},
      {"https://media.forgecdn.net/avatars/x.png", true},
      {"https://media.forgecdn.net?x=1", true},
      {"https://media.forgecdn.net", true},
      {"http://edge.forgecdn.net/a.jar", false},
      {"HTTPS://edge.forgecdn.net/a.jar", false},
      {"https://edge.forgecdn.net:443/a.jar", false},
      {"https://EDGE.forgecdn.net/a.jar", false},
      {"https://user@edge.forgecdn.net/a.jar", false},
      {"https://edge.forgecdn.net.evil.example/a.jar", false},
      {"https://forgecdn.net/a.jar", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_curseforge_cdn_url(c.url), c.ok) << c.url;
}

TEST(ProjectId, DigitsWithAnOptionalPlus) {
  // One leading plus is allowed, blanks are not. The largest 64-bit value is still read, and one
  // more is refused rather than wrapped around to 0.
  EXPECT_EQ(parse_project_id("+42"), 42u);
  EXPECT_EQ(parse_project_id("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", " 42", "-1", "4a", "18446744073709551616", "42 "})
    EXPECT_FALSE(parse_project_id(bad)) << bad;
  // Order and duplicates of the ids are kept.
  EXPECT_EQ(dump_compact(curseforge_ids_json({3, 1, 3})), "[3,1,3]");
}

TEST(Requests, KeyQueryAndBodyReachTheApiOnly) {
  HttpsServer api;
  // Points the API service at the local server while this object lives. The calls below give paths
  // without /v1, yet arrive at the /v1 routes.
  ScopedEnv env(api, {Service::CurseForgeApi});
  // The same server under another host name.
  const std::string other = "https://localhost:" + std::to_string(api.port());
  api.route("GET", "/v1/mods/search", [](const Request&) { return Reply::json(R"({"data":[1]})"); });
  // Echoes the body, so the parsed answer shows exactly what was posted.
  api.route("POST", "/v1/mods", [](const Request& r) { return Reply::json(r.body); });
  // The API sends the client on to another host: the key must stay behind.
  api.route("GET", "/v1/mods/7", [&](const Request&) { return Reply::redirect(other + "/elsewhere"); });
  api.route("GET", "/elsewhere", [](const Request&) { return Reply::json(R"({"data":null})"); });
  auto client = http_client();
  ASSERT_TRUE(client);

  auto got = curseforge_get(*client, "k1", "/mods/search", {{"searchFilter", "a b&c"}, {"gameId", "432"}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(dump_compact(*got), R"({"data":[1]})");
  auto posted = curseforge_post(*client, "k1", "/mods", Json{{"modIds", curseforge_ids_json({5, 2})}});
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(dump_compact(*posted), R"({"modIds":[5,2]})");
  ASSERT_TRUE(curseforge_get(*client, "k1", "/mods/7"));

  auto reqs = api.requests();
  // Three calls make four requests: the redirect from /v1/mods/7 is followed, and its target is
  // logged last.
  ASSERT_EQ(reqs.size(), 4u);
  // Parameters stay in the order given, a blank becomes a plus and an ampersand becomes %26, so a
  // value cannot split into a second parameter.
  EXPECT_EQ(reqs[0].query, "searchFilter=a+b%26c&gameId=432");
  // The first three requests went to the API host itself, including the one that was answered with
  // a redirect.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reqs[i].header("x-api-key"), "k1") << reqs[i].path;
  EXPECT_EQ(reqs[1].header("content-type"), "application/json");
  EXPECT_EQ(reqs[3].path, "/elsewhere");
  EXPECT_FALSE(reqs[3].header("x-api-key"));

  api.route("GET", "/v1/down", [](const Request&) { return Reply::text("", 503); });
  auto down = curseforge_get(*client, "k1", "/down");
  ASSERT_FALSE(down);
  // The text names the configured host, here the local server, and not a fixed API name.
  EXPECT_EQ(down.error(), "CurseForge: сервер " + host_of(api.url()) + " ответил ошибкой 503");
}

TEST(Requests, NoAnswerIsUnavailable) {
  ScopedEnv env;
  // Nothing is expected to listen on this port, so the call fails before there is a status to
  // judge.
  env.set("OSTREL_CURSEFORGE_API_URL", "https://127.0.0.1:1");
  auto client = http_client();
  ASSERT_TRUE(client);
  auto r = curseforge_get(*client, "k", "/mods/search");
  ASSERT_FALSE(r);
  // Only the start is compared, since the rest is the transport's own message.
  EXPECT_EQ(r.error().rfind("CurseForge недоступен: ", 0), 0u) << r.error();
  EXPECT_EQ(r.kind(), ErrorKind::Network);
}

}  // namespace
}  // namespace ostrel::curseforge
