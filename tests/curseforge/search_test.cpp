// The CurseForge search: the query pairs sent, the hit mapping and the page.
#include <gtest/gtest.h>

#include "curseforge/search.h"
#include "support/https_server.h"

namespace ostrel::curseforge {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// Joins the pairs in the order given and without any URL encoding, for example
// "index=40&pageSize=20", so the tests compare order as well as content.
std::string pairs_text(const QueryPairs& p) {
  std::string out;
  for (const auto& [k, v] : p) out += (out.empty() ? "" : "&") + k + "=" + v;
  return out;
}

TEST(SearchPairs, FiltersByTypeLoaderAndVersion) {
  const std::string head = "gameId=432&classId=";
  // Each row starts with the class id that completes head. The search text is trimmed and left out
  // when blank. An index of 10000 becomes 9980, so that a page of 20 still ends at 10000. The
  // modpack row sends its loader but not its version, and the shader and resource pack rows send
  // no loader. "Fabric" with a capital matches no loader and is dropped without an error.
  struct Case {
    modrinth::SearchQuery q;
    const char* pairs;
  } cases[] = {
      {{"  sodium ", "mod", "fabric", "1.20.1", "downloads", 40},
       "6&sortField=6&sortOrder=desc&index=40&pageSize=20&searchFilter=sodium&gameVersion=1.20.1&modLoaderType=4"},
      {{"   ", "modpack", "fabric", "1.20.1", "updated", 10000},
       "4471&sortField=3&sortOrder=desc&index=9980&pageSize=20&modLoaderType=4"},
      {{"x", "shader", "iris", "1.21", "newest", 0},
       "6552&sortField=11&sortOrder=desc&index=0&pageSize=20&searchFilter=x&gameVersion=1.21"},
      {{"", "resourcepack", "forge", "", "relevance", 3}, "12&sortField=2&sortOrder=desc&index=3&pageSize=20"},
      {{"", "mod", "Fabric", "", "", 0}, "6&sortField=2&sortOrder=desc&index=0&pageSize=20"},
      {{"", "mod", "neoforge", "", "", 0}, "6&sortField=2&sortOrder=desc&index=0&pageSize=20&modLoaderType=6"},
  };
  for (const auto& c : cases) {
    auto p = search_pairs(c.q);
    ASSERT_TRUE(p);
    EXPECT_EQ(pairs_text(*p), head + c.pairs) << c.q.project_type;
  }
  // Unlike the loader, an unknown project type is an error, and "Mod" does not pass for "mod".
  auto bad = search_pairs({"", "Mod", "", "", "", 0});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Неизвестный тип проекта");
}

TEST(SearchHit, MapsAProjectAndToleratesOddOnes) {
  ScopedEnv env;  // the real file hosts
  // Mixes usable values with odd ones. 3.9e2 must come out as the whole number 390, only the first
  // author counts, and categories that have no name or are no object are skipped. Loaders 4, 1, 4,
  // 2 and -1 give fabric and forge: the repeat is dropped, and so are 2 and -1.
  Json project = Json::parse(R"({
    "id": 238222, "slug": "jei", "name": "JEI", "summary": "Items",
    "authors": [{"name": "mezz"}, {"name": "other"}],
    "downloadCount": 3.9e2, "thumbsUpCount": 12,
    "logo": {"thumbnailUrl": "https://media.forgecdn.net/avatars/thumbnails/a.png"},
    "categories": [{"name": "B"}, {"id": 1}, {"name": "A"}, "C"],
    "latestFilesIndexes": [{"modLoader": 4}, {"modLoader": 1}, {"modLoader": 4}, {"modLoader": 2}, {"modLoader": -1}],
    "dateModified": "2024-01-02T00:00:00Z",
    "links": {"websiteUrl": "https://www.curseforge.com/minecraft/mc-mods/jei"}
  })");
  EXPECT_EQ(parse_curseforge_hit(project, "mod").to_json().dump(),
            R"({"source":"cf","projectId":"238222","slug":"jei","projectType":"mod","title":"JEI",)"
            R"("description":"Items","author":"mezz","downloads":390,"follows":12,)"
            R"("iconUrl":"https://media.forgecdn.net/avatars/thumbnails/a.png","categories":["B","A","fabric","forge"],)"
            R"("dateModified":"2024-01-02T00:00:00Z","allowDistribution":true,)"
            R"("pageUrl":"https://www.curseforge.com/minecraft/mc-mods/jei"})");

  // Every field is of a wrong kind or out of range, and each falls back on its own: a negative id
  // to an empty text, -5 and 1.5 to 0, and a picture on a foreign host to null.
  Json odd = Json::parse(R"({"id": -3, "downloadCount": -5, "thumbsUpCount": 1.5,
    "logo": {"thumbnailUrl": "https://evil.example/a.png"}, "allowModDistribution": false, "name": 7})");
  EXPECT_EQ(parse_curseforge_hit(odd, "shader").to_json().dump(),
            R"({"source":"cf","projectId":"","slug":"","projectType":"shader","title":"","description":"",)"
            R"("author":"","downloads":0,"follows":0,"iconUrl":null,"categories":[],"dateModified":"",)"
            R"("allowDistribution":false,"pageUrl":""})");
  // 1e30 does not fit into 64 bits, and a plain conversion of such a double is undefined in C++,
  // so the count has to stop at the largest value.
  EXPECT_EQ(parse_curseforge_hit(Json::parse(R"({"downloadCount": 1e30, "allowModDistribution": "no"})"), "mod")
                .to_json()["downloads"],
            UINT64_MAX);
  // Even a bare number gives a hit. With no permission field in it, distribution counts as
  // allowed.
  EXPECT_EQ(parse_curseforge_hit(Json(5), "modpack").to_json()["allowDistribution"], true);
}

TEST(SearchPage, TotalIsCappedAndOddCountsAreZero) {
  // 250000 results are reported as 10000, while -1 and 12.5 become 0. The entry 3 is no project
  // but still gives a hit, so the first row has two. An object in place of the data list, or a
  // list in place of the whole answer, gives an empty page.
  struct Case {
    const char* answer;
    uint64_t total;
    size_t hits;
  } cases[] = {
      {R"({"data":[{},3],"pagination":{"totalCount":250000}})", 10000, 2},
      {R"({"data":[],"pagination":{"totalCount":-1}})", 0, 0},
      {R"({"data":{},"pagination":{"totalCount":12.5}})", 0, 0},
      {R"([1,2])", 0, 0},
  };
  for (const auto& c : cases) {
    auto page = parse_search_answer(Json::parse(c.answer), "mod", 20);
    EXPECT_EQ(page.total, c.total) << c.answer;
    EXPECT_EQ(page.hits.size(), c.hits) << c.answer;
    // The offset is the one passed in, not something read from the answer.
    EXPECT_EQ(page.offset, 20u);
  }
}

TEST(SearchCurseForge, OneRequestWithTheKey) {
  HttpsServer server;
  ScopedEnv env(server, {Service::CurseForgeApi, Service::ForgeCdnMedia});
  // The blanks are deliberate: the header must carry "secret" without them.
  env.set("CURSEFORGE_API_KEY", " secret ");
  // The picture lies on the local server, which passes as a known file host only because
  // ForgeCdnMedia points there.
  server.route("GET", "/v1/mods/search", [&](const Request&) {
    return Reply::json(R"({"data":[{"id":1,"logo":{"thumbnailUrl":")" + server.url() +
                       R"(/t.png"}}],"pagination":{"totalCount":1}})");
  });
  auto page = search_curseforge({"jei", "mod", "forge", "1.20.1", "", 10000});
  ASSERT_TRUE(page) << page.error();
  // The page reports the offset really used, 9980, and not the 10000 asked for, so a caller can go
  // on from it.
  EXPECT_EQ(page->to_json()["offset"], 9980);
  EXPECT_EQ(page->to_json()["hits"][0]["iconUrl"], server.url() + "/t.png");
  auto reqs = server.requests_to("/v1/mods/search");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("x-api-key"), "secret");
  EXPECT_EQ(reqs[0].params.at("modLoaderType"), "1");

  auto wrong = search_curseforge({"jei", "plugin", "", "", "", 0});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Неизвестный тип проекта");
  // Still the one request from before: the wrong type is refused without asking the server.
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace ostrel::curseforge
