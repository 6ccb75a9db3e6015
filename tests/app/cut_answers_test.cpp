// Answers that break off mid-body: each service client names them as an
// unreadable answer of that service, not as a service out of reach.
#include <gtest/gtest.h>

#include <functional>

#include "ai/ai_modpack.h"
#include "core/game_dir.h"
#include "core/http.h"
#include "curseforge/api.h"
#include "modrinth/search.h"
#include "modrinth/versions.h"
#include "news/article.h"
#include "news/feed.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using test::Fault;
using test::Reply;
using test::Request;

// Seven calls through the service clients meet the same broken answer, and each must report it in
// its own service's words.
TEST(CutOffAnswers, AreTheServicesUnreadableAnswers) {
  test::HttpsServer server;
  test::ScopedEnv env{server,
                      {Service::ModrinthApi, Service::CurseForgeApi, Service::ChatCompletion, Service::LauncherContent}};
  // Without a key the chat client refuses before it sends anything, and the cut would never be
  // met.
  env.set("OPENROUTER_API_KEY", "sk-test");
  test::TempDir game;
  // Keeps the news feed, which is given game_dir() below, inside a temporary folder.
  set_game_dir_override(game.path());
  // Valid JSON with the fields of several services, so that the cut is what goes wrong and not the
  // content. The 4000 letters of padding make it far longer than the point where it breaks off.
  const std::string body = R"({"hits":[],"data":[],"entries":[],"body":"text","choices":[],"padding":")" +
                           std::string(4000, 'p') + "\"}";
  for (const char* method : {"GET", "POST"})
    server.route(method, ".*", [&](const Request&) { return Reply::json(body); });
  server.add_fault(Fault::cut("", 100));
  // Shared by the three calls that take a client; the others are not handed one.
  auto client = http_client();
  ASSERT_TRUE(client) << client.error();

  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The calls are stored as functions and run only in the loop, so each error is produced next to
  // its checks.
  struct Case {
    const char* client;
    std::function<std::string()> error;
    std::string prefix;
  } cases[] = {
      {"Modrinth search (GET)", [] { return modrinth::search_modrinth({"x", "mod", "", "", "", 0}).error(); },
       "Modrinth: "},
      {"Modrinth lookup (POST)",
       [&] { return modrinth::modrinth_lookup_by_sha1(*client, {std::string(40, 'a')}).error(); }, "Modrinth: "},
      {"CurseForge GET", [&] { return curseforge::curseforge_get(*client, "k", "/mods/search").error(); },
       "CurseForge: "},
      {"CurseForge POST", [&] { return curseforge::curseforge_post(*client, "k", "/mods", Json::object()).error(); },
       "CurseForge: "},
      {"chat completion", [] { return ai::generate_ai_modpack("пак").error(); }, "некорректный ответ: "},
      {"news feed", [] { return news::news_feed(game_dir(), true).error(); }, "Новости не загрузились: соединение с " + host},
      {"news article", [] { return news::news_article("javaPatchNotes/a.json").error(); },
       "соединение с " + host},
  };
  for (const auto& c : cases) {
    const std::string e = c.error();
    // rfind with position 0 matches only at the start, so the service's prefix has to open the
    // message. The news article has no such prefix and begins with the connection itself.
    EXPECT_EQ(e.rfind(c.prefix, 0), 0u) << c.client << ": " << e;
    // The cut in words; the transport's own words go to the log only.
    EXPECT_NE(e.find("соединение с " + host + " прервалось"), std::string::npos) << c.client << ": " << e;
    EXPECT_EQ(e.find("closed"), std::string::npos) << c.client << ": " << e;
  }
  // The override is not tied to this scope, so it is cleared before the temporary folder goes away
  // and later tests could still be pointed at it.
  set_game_dir_override(std::nullopt);
}

}  // namespace
}  // namespace ostrel
