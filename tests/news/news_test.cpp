/*
 * Runs the news service against a local HTTPS server, from checking a content path to the merged
 * feed, its stored pictures, the cache file and article bodies. The fixture points the game folder
 * at a temporary directory and the content service at the local server. A test then publishes the
 * two documents, writes a cache, or both, and asks for the feed. Request counts tell a cached
 * answer from a fetched one, so the server's log is cleared between steps that are compared. The
 * closing test runs the same commands through the program, which is configured by environment
 * variables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/game_dir.h"
#include "core/instance_json.h"
#include "core/text.h"
#include "news/article.h"
#include "news/feed.h"
#include "core/http.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using test::Reply;
using test::Request;

TEST(ContentPath, OnlyPlainPathsInsideThePatchNotesFolder) {
  // Folder and extension must match in exact case, but the name between them may be empty, as in
  // "javaPatchNotes/.json".
  for (const char* ok : {"javaPatchNotes/1.21.json", "javaPatchNotes/sub/a_b-c.json", "javaPatchNotes/.json"})
    EXPECT_TRUE(news::is_valid_content_path(ok)) << ok;
  // Two dots in a row are refused even inside a name such as "a..b.json", so the check need not
  // work out where a path leads. Escapes, queries and non-ASCII letters fail as well.
  for (const char* bad : {"javaPatchNotes/../x.json", "javaPatchNotes/a b.json", "javaPatchNotes/a.json?x=1",
                          "javaPatchNotes\\a.json", "JavaPatchNotes/a.json", "javaPatchNotes/a.JSON",
                          "javaPatchNotes/a..b.json", "javaPatchNotes/ä.json", "javaPatchNotes/a%2e.json",
                          "news/a.json", "javaPatchNotes/", ""})
    EXPECT_FALSE(news::is_valid_content_path(bad)) << bad;
}

// A whole PNG of one transparent pixel.
const std::string kPicture(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\x0bIDAT\x78\x9c\x63\x60\0\x02\0\0\x05\0\x01\x7a\x5e\xab\x3f\0\0\0\0IEND\xae\x42\x60\x82",
    68);

// Tests take this reply and change one property of it, such as the status or the bytes after the
// picture, so that a refusal has a single cause.
Reply picture() {
  Reply r;
  r.body = kPicture;
  r.content_type = "image/png";
  return r;
}

// The spaces around title and text are there to be trimmed: " News n1 " has to come out as "News
// n1".
Json news_entry(const std::string& id, const std::string& date, Json types = {"Java"}) {
  return {{"id", id},           {"title", " News " + id + " "}, {"text", " short "},
          {"date", date},       {"newsType", types},           {"readMoreLink", "https://www.minecraft.net/a/" + id},
          {"newsPageImage", {{"url", "/img/" + id + ".png"}}}};
}

// A null type leaves the key out altogether instead of writing null. The capital ".JPG" and the
// padded version test that the service normalises both.
Json note(const std::string& id, const std::string& date, Json type, const std::string& path) {
  Json j = {{"id", id}, {"title", "Note " + id}, {"shortText", "s"}, {"date", date}, {"contentPath", path},
            {"version", " " + id + " "}, {"image", {{"url", "/img/" + id + ".JPG"}}}};
  if (!type.is_null()) j["type"] = type;
  return j;
}

class NewsService : public ::testing::Test {
 protected:
  void SetUp() override { set_game_dir_override(tmp_ / ".minecraft"); }
  // The override is shared by the whole process, so it is reset here. Otherwise later tests would
  // look for a folder that has been deleted.
  void TearDown() override { set_game_dir_override(std::nullopt); }

  void publish(const Json& news, const Json& notes) {
    // The handlers run after this function has returned, so the documents are captured by value.
    // Capturing the reference parameters themselves could leave them dangling.
    server_.route("GET", "/v2/news.json", [=](const Request&) { return Reply::json(news.dump()); });
    server_.route("GET", "/v2/javaPatchNotes.json", [=](const Request&) { return Reply::json(notes.dump()); });
  }
  void write_cache(int64_t updated_at) {
    news::NewsFeed f;
    f.items.push_back({"c1", "news", "Cached", "", "2020-01-01", {}, {}, {}, {}});
    f.updated_at = updated_at;
    // The cache goes through the service's own path and writer, so it has the form that
    // `news_feed` expects to read.
    test::write_file(news::news_cache_file(game_dir()), dump_compact(news::write_news_feed(f)));
  }

  test::TempDir tmp_;
  test::HttpsServer server_;
  // Built from the running server, so it is declared after it. Only the launcher content service
  // is redirected.
  test::ScopedEnv env_{server_, {Service::LauncherContent}};
};

TEST_F(NewsService, FetchMergesSortsStoresImagesAndCaches) {
  server_.route("GET", "/img/(.*)", [](const Request&) { return picture(); });
  // This entry differs in two ways: its link leads to a foreign site, and its picture is given
  // only as `playPageImage`. It must stay in the feed without the link but with the picture.
  Json evil = news_entry("n3", "2024-05-01");
  evil["readMoreLink"] = "https://evil.example/a";
  evil.erase("newsPageImage");
  evil["playPageImage"] = {{"url", "/img/play.webp"}};
  // Three entries have to vanish: the one for Bedrock, the bare number and the one with an empty
  // id. Two of them are dated 2030, so they would head the list if they were kept.
  publish({{"entries", {news_entry("n1", " 2024-05-02T10:00:00Z"), news_entry("bedrock", "2030-01-01", {"Bedrock"}),
                        evil, 5, news_entry("", "2030-01-01")}}},
          {{"entries", {note("1.21", "2024-05-02", "release", "javaPatchNotes/1.21.json"),
                        note("24w01a", "2024-05-03", " snapshot ", "javaPatchNotes/../x.json"),
                        note("old", "2023-01-01", nullptr, "")}}});

  auto feed = news::news_feed(game_dir(), false);
  ASSERT_TRUE(feed.ok()) << feed.error();
  auto j = news::write_news_feed(*feed);
  std::vector<std::string> ids;
  for (const auto& i : j["items"]) ids.push_back(i["id"]);
  // Newest comes first, and of the two items dated 2024-05-02 the news entry precedes the patch
  // note. The time of day in " 2024-05-02T10:00:00Z" is cut off along with the space.
  EXPECT_EQ(ids, (std::vector<std::string>{"24w01a", "n1", "1.21", "n3", "old"}));
  const auto& n1 = j["items"][1];
  // Comparing the text of ordered JSON also checks the order of the keys and that absent values
  // are written as null, which an ordinary comparison would miss.
  EXPECT_EQ(n1.dump(), OrderedJson({{"id", "n1"}, {"kind", "news"}, {"title", "News n1"}, {"text", "short"},
                                    {"date", "2024-05-02"}, {"image", path_text(news::news_image_dir(game_dir()) / "n1.png")},
                                    {"link", "https://www.minecraft.net/a/n1"}, {"contentPath", nullptr},
                                    {"version", nullptr}}).dump());
  EXPECT_EQ(j["items"][0]["kind"], "snapshot");
  // A content path that fails the check costs the item only its article, not its place in the
  // feed.
  EXPECT_EQ(j["items"][0]["contentPath"], nullptr);
  EXPECT_EQ(j["items"][2]["kind"], "release");
  EXPECT_EQ(j["items"][2]["contentPath"], "javaPatchNotes/1.21.json");
  EXPECT_EQ(j["items"][2]["version"], "1.21");
  // The file is named after the cleaned id and the lowered extension: "1.21" and ".JPG" give
  // "121.jpg".
  EXPECT_EQ(j["items"][2]["image"], path_text(news::news_image_dir(game_dir()) / "121.jpg"));
  EXPECT_EQ(j["items"][3]["link"], nullptr);  // a site the launcher does not open
  // The extension comes from the address, not from the bytes, which are a PNG here.
  EXPECT_EQ(j["items"][3]["image"], path_text(news::news_image_dir(game_dir()) / "n3.webp"));
  // A note without a type counts as a snapshot.
  EXPECT_EQ(j["items"][4]["kind"], "snapshot");
  EXPECT_EQ(j["offline"], false);
  EXPECT_EQ(test::read_file(news::news_image_dir(game_dir()) / "n1.png"), kPicture);

  // The cache holds exactly the answer and serves the next call without traffic.
  EXPECT_EQ(test::read_file(news::news_cache_file(game_dir())), dump_compact(j));
  server_.clear_log();
  auto again = news::news_feed(game_dir(), false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(dump_compact(news::write_news_feed(*again)), dump_compact(j));
  EXPECT_EQ(server_.request_count(), 0u);

  // A forced refresh fetches the documents again but reuses the stored images.
  auto forced = news::news_feed(game_dir(), true);
  ASSERT_TRUE(forced.ok());
  // The two requests are the news and the patch notes. A picture fetched again would raise the
  // number.
  EXPECT_EQ(server_.request_count(), 2u);
}

TEST_F(NewsService, ImagesComeOnlyFromTheContentHost) {
  const std::string port = std::to_string(server_.port());
  server_.route("GET", "/img/ok.png", [](const Request&) { return picture(); });
  server_.route("GET", "/img/full.png", [](const Request&) { return picture(); });
  server_.route("GET", "/img/away.png", [&](const Request&) {
    // The name leads to the same server as the service's own address, so a redirect that was
    // followed would succeed. It must be refused because the host differs as text.
    return Reply::redirect("https://localhost:" + port + "/img/ok.png");  // another host text
  });
  struct Case {
    std::string id, url;
    bool stored;
  };
  // Relative addresses are joined to the service's host. Plain joining would turn "@localhost:…"
  // into an address whose host is localhost, with the real host reduced to a user name before the
  // "@", so an address has to begin with a slash to be taken as a path.
  const Case cases[] = {
      {"ok", "/img/ok.png", true},
      {"at", "@localhost:" + port + "/img/ok.png", false},
      {"slash", "\\localhost/img/ok.png", false},
      {"away", "/img/away.png", false},
      // A full address on the published content host follows the moved service.
      {"full", "https://launchercontent.mojang.com/img/full.png", true},
      {"foreign", "https://elsewhere.example/img/ok.png", false},
  };
  Json entries = Json::array();
  for (const auto& c : cases) {
    Json e = news_entry(c.id, "2024-05-02");
    e["newsPageImage"] = {{"url", c.url}};
    entries.push_back(e);
  }
  publish({{"entries", entries}}, {{"entries", Json::array()}});
  auto feed = news::news_feed(game_dir(), false);
  ASSERT_TRUE(feed.ok()) << feed.error();
  for (const auto& item : feed->items) {
    // Items are matched to cases by id, since the feed has an order of its own. The ASSERT below
    // stops the test if an item belongs to no case.
    const Case* c = nullptr;
    for (const auto& k : cases)
      if (k.id == item.id) c = &k;
    ASSERT_TRUE(c) << item.id;
    EXPECT_EQ(item.image.has_value(), c->stored) << item.id;
  }
  EXPECT_EQ(test::read_file(news::news_image_dir(game_dir()) / "ok.png"), kPicture);
  EXPECT_EQ(server_.requests_to("/img/ok.png").size(), 1u);  // never through the redirect
  EXPECT_EQ(test::read_file(news::news_image_dir(game_dir()) / "full.png"), kPicture);
}

// A picture takes its name only from a 2xx answer of its whole announced
// length that holds picture bytes; a body that is none is asked for again, as
// every download is, and a stored file that is no picture is fetched again.
TEST_F(NewsService, PicturesAreCheckedBeforeTheyAreKept) {
  // The body is a good picture, so the status alone has to rule it out. The portal page is the
  // reverse: a status of 200 with a body that is no picture.
  server_.route("GET", "/img/error.png", [](const Request&) {
    Reply r = picture();
    r.status = 500;
    return r;
  });
  server_.route("GET", "/img/portal.png", [](const Request&) {
    Reply r = Reply::text("<!doctype html><html><body>Sign in to the Wi-Fi</body></html>");
    r.content_type = "text/html";
    return r;
  });
  server_.route("GET", "/img/(cut|ok|stale|short|halfkept)\\.png", [](const Request&) {
    Reply r = picture();
    // The extra bytes make the body longer than the picture's 68. A cut after 100 bytes then still
    // leaves a complete PNG, and only the announced length shows that something is missing.
    r.body += std::string(4000, 'd');
    return r;
  });
  server_.add_fault(test::Fault::cut("/img/cut\\.png", 100));
  // 33 of its bytes, then the connection closes: nothing says it was cut.
  server_.add_fault(test::Fault::cut_unannounced("/img/short\\.png", 33, 1));
  test::write_file(news::news_image_dir(game_dir()) / "stale.png", "<html>an old portal page</html>");
  // The first 33 bytes are the PNG signature and the whole header chunk (8 + 25), so the file
  // begins like a picture but never ends. A check of the signature alone would keep it.
  test::write_file(news::news_image_dir(game_dir()) / "halfkept.png", kPicture.substr(0, 33));
  const std::pair<const char*, bool> cases[] = {{"error", false}, {"portal", false}, {"cut", false},  {"short", true},
                                                {"ok", true},     {"stale", true},   {"halfkept", true}};
  Json entries = Json::array();
  for (const auto& [id, kept] : cases) entries.push_back(news_entry(id, "2024-05-02"));
  publish({{"entries", entries}}, {{"entries", Json::array()}});
  auto feed = news::news_feed(game_dir(), false);
  ASSERT_TRUE(feed.ok()) << feed.error();
  ASSERT_EQ(feed->items.size(), std::size(cases));
  for (const auto& item : feed->items) {
    // The search finds a match for each item, because the published ids come from this same table.
    const bool kept = std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) { return c.first == item.id; })->second;
    const fs::path file = news::news_image_dir(game_dir()) / (item.id + ".png");
    EXPECT_EQ(item.image.has_value(), kept) << item.id;
    if (kept) {
      // Only the beginning is compared, since the served body carries 4000 further bytes.
      EXPECT_EQ(test::read_file(file).substr(0, kPicture.size()), kPicture) << item.id;
    } else {
      EXPECT_FALSE(fs::exists(file)) << item.id;
    }
  }
  EXPECT_EQ(test::read_file(news::news_image_dir(game_dir()) / "halfkept.png").substr(0, kPicture.size()), kPicture);
  // The picture cut short came whole at its second attempt; the next fetch keeps it.
  EXPECT_EQ(server_.requests_to("/img/short.png").size(), 2u);
  auto again = news::news_feed(game_dir(), true);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(server_.requests_to("/img/short.png").size(), 2u);
}

TEST_F(NewsService, OnlyTheEighteenNewestStayWithTheirImages) {
  server_.route("GET", "/img/(.*)", [](const Request&) { return picture(); });
  Json entries = Json::array();
  // Twenty entries are published, n10 to n29, each dated with its own number. Two digits
  // throughout keep the order of the texts equal to the order of the dates, so n10 and n11 are the
  // two that fall off.
  for (int i = 10; i < 30; ++i) entries.push_back(news_entry("n" + std::to_string(i), "2024-01-" + std::to_string(i)));
  publish({{"entries", entries}}, Json::object());
  // A picture that belongs to no item in the new feed has to be removed by the fetch.
  test::write_file(news::news_image_dir(game_dir()) / "gone.png", "old");
  // The forced fetch writes the cache and the second call reads it, so the limit is shown to hold
  // for the stored feed too.
  ASSERT_TRUE(news::news_feed(game_dir(), true).ok());
  auto feed = news::news_feed(game_dir(), false);
  ASSERT_TRUE(feed.ok());
  ASSERT_EQ(feed->items.size(), 18u);
  EXPECT_EQ(feed->items.front().id, "n29");
  EXPECT_EQ(feed->items.back().id, "n12");
  EXPECT_FALSE(fs::exists(news::news_image_dir(game_dir()) / "gone.png"));
  EXPECT_FALSE(fs::exists(news::news_image_dir(game_dir()) / "n11.png"));
  EXPECT_TRUE(fs::exists(news::news_image_dir(game_dir()) / "n12.png"));
  EXPECT_EQ(news::cached_news_image_ids(game_dir()).size(), 18u);
}

TEST_F(NewsService, CacheAgeDecidesAndFailuresFallBackToIt) {
  server_.add_fault(test::Fault::answer("/v2/news.json", 503));
  auto now = static_cast<int64_t>(now_ms());

  // 1,700,000 ms is a little over 28 minutes, just short of the limit of 1,800,000 ms. The server
  // would answer 503, so only the cache can make this succeed.
  write_cache(now - 1'700'000);  // fresh: answered without a request
  auto fresh = news::news_feed(game_dir(), false);
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(fresh->offline);
  EXPECT_EQ(server_.request_count(), 0u);

  // Forced, or 30 minutes old: fetched, and the failed fetch answers the cache as offline.
  for (auto [updated, force] : {std::pair{now - 1'700'000, true}, std::pair{now - 1'800'000, false}}) {
    write_cache(updated);
    // The file is compared byte for byte afterwards. A failed fetch must write neither the offline
    // mark nor a new time, or the old feed would count as fresh on the next call.
    std::string before = test::read_file(news::news_cache_file(game_dir()));
    server_.clear_log();
    auto f = news::news_feed(game_dir(), force);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_TRUE(f->offline);
    EXPECT_EQ(f->updated_at, updated);
    ASSERT_EQ(f->items.size(), 1u);
    EXPECT_EQ(f->items[0].title, "Cached");
    // The single request also shows that the feed is not retried after a 503.
    EXPECT_EQ(server_.request_count(), 1u);  // the patch notes are not asked after a failed news fetch
    EXPECT_EQ(test::read_file(news::news_cache_file(game_dir())), before);
  }

  fs::remove(news::news_cache_file(game_dir()));
  auto none = news::news_feed(game_dir(), false);
  ASSERT_FALSE(none.ok());
  // With no cache to fall back on, the cause of the failed request reaches the caller.
  EXPECT_EQ(none.error(), "Новости не загрузились: сервер " + host_of(server_.url()) + " ответил ошибкой 503");
}

TEST(NewsCache, ReadsOnlyWholeFeeds) {
  // Unknown keys are ignored, and `offline` may be missing.
  EXPECT_TRUE(news::parse_news_feed(R"({"items":[],"updatedAt":5,"x":1})"));
  EXPECT_TRUE(news::parse_news_feed(
      R"({"items":[{"id":"a","kind":"news","title":"t","text":"","date":"","image":null}],"updatedAt":5})"));
  // `items` and a numeric `updatedAt` are both required, and one incomplete item rejects the whole
  // cache instead of being skipped.
  for (const char* bad : {"", "[]", R"({"items":[]})", R"({"updatedAt":1})", R"({"items":[{"id":"a"}],"updatedAt":1})",
                          R"({"items":[],"updatedAt":"1"})"})
    EXPECT_FALSE(news::parse_news_feed(bad)) << bad;
}

// A cache file as the launcher has always written it: it reads, and writes
// back the same bytes (no key renamed, moved or dropped).
TEST(NewsCache, AStoredFileReadsAndWritesBackTheSameBytes) {
  const std::string stored =
      R"({"items":[{"id":"n1","kind":"news","title":"Новое","text":"short","date":"2024-05-02","image":"/c/n1.png",)"
      R"("link":"https://www.minecraft.net/a/n1","contentPath":null,"version":null},)"
      R"({"id":"121","kind":"release","title":"1.21","text":"","date":"2024-05-01","image":null,"link":null,)"
      R"("contentPath":"javaPatchNotes/1.21.json","version":"1.21"}],"updatedAt":1700000000000,"offline":true})";
  auto feed = news::parse_news_feed(stored);
  ASSERT_TRUE(feed);
  EXPECT_EQ(dump_compact(news::write_news_feed(*feed)), stored);
}

TEST(NewsIds, StemsKeepLettersAndDigits) {
  EXPECT_EQ(news::sanitize_news_id("Minecraft-1.21_Release!"), "Minecraft121Release");
  // Stems are cut to 64 characters, so the final "b" is lost here. Two long ids that differ only
  // after that point would share a picture name.
  EXPECT_EQ(news::sanitize_news_id(std::string(70, 'a') + "b").size(), 64u);
}

TEST_F(NewsService, ArticleBodyOrItsErrors) {
  // `captures[0]` is the part of the path matched by the group in the route, here the file name.
  server_.route("GET", "/v2/javaPatchNotes/(.*)", [](const Request& r) {
    if (r.captures[0] == "a.json") return Reply::json(R"({"body":"<p>Hi</p>"})");
    if (r.captures[0] == "empty.json") return Reply::json(R"({"body":""})");
    if (r.captures[0] == "nobody.json") return Reply::json(R"({"title":"x"})");
    return Reply::json("{}", 404);
  });
  EXPECT_EQ(*news::news_article("javaPatchNotes/a.json"), "<p>Hi</p>");
  // An empty body is a valid article. Only a document without the key is an error.
  EXPECT_EQ(*news::news_article("javaPatchNotes/empty.json"), "");
  EXPECT_EQ(news::news_article("javaPatchNotes/nobody.json").error(), "В статье нет текста");
  EXPECT_EQ(news::news_article("javaPatchNotes/missing.json").error(),
            "сервер " + host_of(server_.url()) + " ответил ошибкой 404");
  server_.clear_log();
  EXPECT_EQ(news::news_article("javaPatchNotes/../a.json").error(), "Некорректный адрес статьи");
  // The path is checked before any request goes out.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST(NewsCommands, ThroughTheProgram) {
  test::TempDir tmp;
  test::HttpsServer server;
  server.route("GET", "/v2/news.json", [](const Request&) { return Reply::json(R"({"entries":[]})"); });
  server.route("GET", "/v2/javaPatchNotes.json", [](const Request&) { return Reply::json(R"({"entries":[]})"); });
  auto env = server.env({Service::LauncherContent});
  // The program finds its game folder through the environment, so the variables for the different
  // platforms all point into the temporary directory. Without them it would use the real home
  // folder.
  env["HOME"] = tmp.path().string();
  env["APPDATA"] = tmp.path().string();
  env["XDG_CONFIG_HOME"] = (tmp / "cfg").string();
  auto feed = test::invoke("news_feed", "{}", env);
  ASSERT_EQ(feed.exit_code, 0) << feed.err;
  EXPECT_EQ(feed.answer()["items"], Json::array());
  EXPECT_EQ(feed.answer()["offline"], false);
  EXPECT_TRUE(fs::exists(tmp / ".minecraft" / "ostrel-cache" / "news.json"));
  auto bad = test::invoke("news_article", R"({"contentPath":"x"})", env);
  // A failed command exits with 1 and gives the error text itself as its answer.
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.answer(), "Некорректный адрес статьи");
}

}  // namespace
}  // namespace ostrel
