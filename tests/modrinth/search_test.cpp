// The catalogue search: how a query becomes Modrinth's request, how its hits
// are mapped (the real answer included) and the error texts.
#include <gtest/gtest.h>

#include "core/http.h"
#include "core/json.h"
#include "modrinth/search.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace ostrel::modrinth {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// Fixes the search text, since the tests that use this helper look only at the other fields;
// omitted ones stay empty or 0.
SearchQuery query(std::string type, std::string loader = "", std::string gv = "", std::string sort = "",
                  uint32_t offset = 0) {
  return SearchQuery{"sodium", std::move(type), std::move(loader), std::move(gv), std::move(sort), offset};
}

// Which filters are sent depends on the project type. A mod gets both loader and version, a
// modpack only the loader, a shader only the version, and a resource pack drops the loader. An
// empty value adds no group, so a mod without a loader has just its type and version.
TEST(SearchQueryTest, FacetsFollowTheProjectType) {
  struct Case {
    SearchQuery q;
    std::string facets;
  } cases[] = {
      {query("mod", "fabric", "1.21.1"),
       R"([["project_type:mod"],["categories:fabric"],["versions:1.21.1"]])"},
      {query("modpack", "fabric", "1.21.1"), R"([["project_type:modpack"],["categories:fabric"]])"},
      {query("shader", "fabric", "1.21.1"), R"([["project_type:shader"],["versions:1.21.1"]])"},
      {query("resourcepack", "forge", ""), R"([["project_type:resourcepack"]])"},
      {query("mod", "", "1.20.1"), R"([["project_type:mod"],["versions:1.20.1"]])"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_facets(c.q), c.facets) << c.q.project_type;
}

// The comparison is exact, so "Newest" with a capital falls back to relevance just like an empty
// or unknown word.
TEST(SearchQueryTest, SortWordsOutsideTheFourAreRelevance) {
  struct Case {
    const char* sort;
    const char* index;
  } cases[] = {{"downloads", "downloads"}, {"follows", "follows"}, {"newest", "newest"}, {"updated", "updated"},
               {"Newest", "relevance"},    {"", "relevance"},        {"relevance", "relevance"}, {"stars", "relevance"}};
  for (const auto& c : cases) EXPECT_EQ(search_index(c.sort), c.index) << c.sort;
}

TEST(SearchHitTest, RealAnswerMapsToHitsInOrder) {
  auto body = parse_json(test::read_file(std::string(OSTREL_FIXTURES) + "/content/modrinth-search.json"));
  ASSERT_TRUE(body);
  const auto& hits = (*body)["hits"];
  ASSERT_EQ(hits.size(), 2u);
  auto first = parse_modrinth_hit(hits[0]).to_json();
  // The whole object is compared, which fixes the key order and the renamed fields. The icon
  // address survives because it is on the Modrinth CDN.
  EXPECT_EQ(first.dump(),
            R"({"projectId":"1bokaNcj","slug":"xaeros-minimap","projectType":"mod","title":"Xaero's Minimap",)"
            R"("description":"Displays a map of the nearby world terrain, players, mobs, entities in the corner of )"
            R"(your screen. Lets you create waypoints which help you find the locations you've marked.",)"
            R"("author":"thexaero","downloads":123583172,"follows":19177,)"
            R"("iconUrl":"https://cdn.modrinth.com/data/1bokaNcj/354080f65407e49f486fcf9c4580e82c45ae63b8_96.webp",)"
            R"("categories":["adventure","fabric","forge","neoforge","quilt","transportation","utility"],)"
            R"("dateModified":"2026-10-25T15:15:55.603082+00:00"})");
  // The second hit is identified by its id alone, enough to show that the order of the answer is
  // kept.
  EXPECT_EQ(parse_modrinth_hit(hits[1]).project_id, "V7BPfphg");
}

TEST(SearchHitTest, OddFieldsBecomeEmptyValues) {
  struct Case {
    const char* hit;
    const char* expect;  // iconUrl, categories and downloads of the mapped hit
  } cases[] = {
      {R"({"icon_url":"https://example.com/data/x.png"})", R"(null [] 0)"},
      {R"({"icon_url":"http://cdn.modrinth.com/data/x.png"})", R"(null [] 0)"},
      {R"({"icon_url":"https://cdn.modrinth.com"})", R"(null [] 0)"},
      {R"({"icon_url":"https://cdn.modrinth.com.evil.net/x.png"})", R"(null [] 0)"},
      {R"({"display_categories":["a",1,"b",null]})", R"(null ["a","b"] 0)"},
      {R"({"categories":["a","b"]})", R"(null [] 0)"},
      {R"({"downloads":-5,"follows":1.5})", R"(null [] 0)"},
      {R"({"downloads":7})", R"(null [] 7)"},
      {R"([1,2])", R"(null [] 0)"},
  };
  for (const auto& c : cases) {
    auto j = parse_modrinth_hit(Json::parse(c.hit)).to_json();
    EXPECT_EQ(j["iconUrl"].dump() + " " + j["categories"].dump() + " " + j["downloads"].dump(), c.expect) << c.hit;
    // No case has a title, so it must be an empty string and not null.
    EXPECT_EQ(j["title"], "") << c.hit;
  }
}

// The route set up here reads the answer and status members at the time of each request. A test
// can therefore change either one between two searches without registering the route again.
class SearchServer : public ::testing::Test {
 protected:
  HttpsServer server;
  ScopedEnv env{server, {Service::ModrinthApi}};
  std::string answer = R"({"hits":[{"project_id":"AANobbMI","title":"Sodium"}],"total_hits":3})";
  int status = 200;
  void SetUp() override {
    // Capturing the fixture and not the values is what makes later assignments take effect.
    server.route("GET", "/v2/search", [this](const Request&) { return Reply::json(answer, status); });
  }
};

TEST_F(SearchServer, SendsTheParametersInOrder) {
  // The spaces around the text are trimmed and the inner one is kept, so "  sodium extra " is sent
  // as "sodium+extra".
  SearchQuery q{"  sodium extra ", "mod", "fabric", "1.21.1", "downloads", 40};
  auto page = search_modrinth(q);
  ASSERT_TRUE(page) << page.error();
  auto reqs = server.requests_to("/v2/search");
  ASSERT_EQ(reqs.size(), 1u);
  // Parameters are compared as raw text, so their order counts. The page size of 20 is not part of
  // the query object and is added by the search itself.
  EXPECT_EQ(reqs[0].query,
            "query=sodium+extra&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%22%5D%2C%5B%22"
            "versions%3A1.21.1%22%5D%5D&index=downloads&offset=40&limit=20");
  // Missing text fields become empty strings and missing counts 0, but a missing icon is null. The
  // total of 3 comes from total_hits and may exceed the number of hits on the page.
  EXPECT_EQ(page->to_json().dump(),
            R"({"hits":[{"projectId":"AANobbMI","slug":"","projectType":"","title":"Sodium","description":"",)"
            R"("author":"","downloads":0,"follows":0,"iconUrl":null,"categories":[],"dateModified":""}],)"
            R"("total":3,"offset":40})");
}

// A query of spaces is trimmed to nothing but still sent, which allows browsing without a search
// text.
TEST_F(SearchServer, BlankQueryStillAsksAndOffsetIsEchoed) {
  answer = R"({"hits":[],"offset":0})";
  auto page = search_modrinth({"   ", "shader", "", "", "", 0});
  ASSERT_TRUE(page) << page.error();
  auto reqs = server.requests_to("/v2/search");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].params.at("query"), "");
  EXPECT_EQ(reqs[0].params.at("offset"), "0");
  EXPECT_EQ(page->to_json().dump(), R"({"hits":[],"total":0,"offset":0})");

  // Valid JSON of the wrong shape gives an empty page, not an error. The offset of 7 can only come
  // from the query, since this answer has none.
  answer = "[1,2]";
  page = search_modrinth({"x", "mod", "", "", "", 7});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->to_json().dump(), R"({"hits":[],"total":0,"offset":7})");
}

TEST_F(SearchServer, ErrorTexts) {
  // Types are matched exactly, so "Mod" is refused like an unknown word or an empty one.
  for (const char* type : {"Mod", "plugin", ""}) {
    auto r = search_modrinth({"x", type, "", "", "", 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Неизвестный тип проекта");
  }
  // The type is checked before the network is used, so none of the three attempts reached the
  // server.
  EXPECT_EQ(server.request_count(), 0u);

  status = 429;
  auto r = search_modrinth({"x", "mod", "", "", "", 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Modrinth: сервер " + host_of(server.url()) + " ответил ошибкой 429");

  status = 200;
  answer = "{not json";
  r = search_modrinth({"x", "mod", "", "", "", 0});
  ASSERT_FALSE(r);
  // The text after the prefix comes from the JSON parser, so the test asks only that there is some
  // and does not fix its wording.
  EXPECT_EQ(r.error().rfind("Modrinth: ", 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::string("Modrinth: ").size());
}

// A refused connection has its own prefix and the Network kind, so callers can tell it from a
// server that answered with an error status. The test relies on nothing listening on port 1 of
// this machine.
TEST(SearchUnreachable, SaysModrinthIsUnreachable) {
  ScopedEnv env;
  env.set(service_env_var(Service::ModrinthApi), "https://127.0.0.1:1");
  auto r = search_modrinth({"x", "mod", "", "", "", 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Modrinth недоступен: ", 0), 0u) << r.error();
  EXPECT_EQ(r.kind(), ErrorKind::Network);
}

// Runs the search as a command from JSON input, where loader, game version, sort and offset are
// left out. They must act like empty values: only the type facet, relevance order and offset 0.
TEST_F(SearchServer, CommandFillsTheQueryDefaults) {
  test::TempDir home;
  auto e = server.env({Service::ModrinthApi});
  // Both variables point into a temporary folder, so the run neither reads nor changes the
  // settings of the user who runs the tests.
  e["HOME"] = home.path().string();
  e["XDG_CONFIG_HOME"] = (home / "config").string();
  auto run = test::invoke("search_modrinth", R"({"query":{"query":"sodium","projectType":"mod"}})", e);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.answer()["total"], 3);
  auto reqs = server.requests_to("/v2/search");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].params.at("facets"), R"([["project_type:mod"]])");
  EXPECT_EQ(reqs[0].params.at("index"), "relevance");
  EXPECT_EQ(reqs[0].params.at("offset"), "0");
}

}  // namespace
}  // namespace ostrel::modrinth
