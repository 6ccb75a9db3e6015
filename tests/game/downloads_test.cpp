/*
 * Downloads files from a test server into a temporary game folder, then checks the bytes on disk,
 * the number of requests and the progress updates. Most tests build a list of DownloadJob and pass
 * it to download_many; the staged test splits that into start_downloads for all stages and
 * report_downloads for one after another. The asset tests start a level higher, where
 * install_assets turns an index into jobs and then into copies under readable names. Server hits
 * and the collected updates add up within a test, so a second run is measured by clearing `sent`
 * or comparing with an earlier count.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/digest.h"
#include "core/http.h"
#include "core/progress.h"
#include "game/assets.h"
#include "game/download_many.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// gtest builds a new fixture object for each test, so the game folder starts empty and a file
// found as already present was put there by the same test.
class Downloads : public ::testing::Test, public test::NetFixture {
 protected:
  TempDir g_;
};

TEST_F(Downloads, ManyFilesChecksumsProgressAndNoRequestWhenPresent) {
  std::vector<DownloadJob> jobs;
  // Size and content both depend on i, from 1000 bytes for file 0 to 2443 for file 39, so a file
  // stored under another's name would show up.
  for (int i = 0; i < 40; ++i) {
    auto f = srv_.serve("/lib/" + std::to_string(i) + ".jar", test::bytes_of(1000 + i * 37, i));
    jobs.push_back({f.size, f.url, g_ / ("libraries/" + std::to_string(i) + "/f.jar"), f.sha1});
  }
  // The list now has 41 jobs for 40 destinations. The labels below count to 40, so the repeat is
  // dropped before the total is worked out.
  jobs.push_back(jobs[3]);  // the same destination twice runs once
  ASSERT_TRUE(download_many(jobs, client, reporter, "libraries", "Скачивание библиотек", 18, 40).ok());
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(test::read_file(jobs[i].destination), test::bytes_of(1000 + i * 37, i));
    EXPECT_FALSE(fs::exists(fs::path(jobs[i].destination).concat(".part")));
  }
  EXPECT_EQ(srv_.hits("/lib/3.jar"), 1u);
  EXPECT_EQ(srv_.total_hits(), 40u);
  // The number of updates in between depends on timing, as the shared reporter may hold some back.
  // The first and the last one are fixed: 0 of 40 at the lower bound and 40 of 40 at the upper.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front().label, "Скачивание библиотек (0/40)…");
  EXPECT_EQ(sent.front().percent, 18u);
  EXPECT_EQ(sent.back().label, "Скачивание библиотек (40/40)…");
  EXPECT_EQ(sent.back().percent, 40u);
  EXPECT_EQ(sent.back().current, 40u);

  // With every file in place and matching its checksum, the second run makes no request and sends
  // no update, not even the opening 0/40.
  sent.clear();
  ASSERT_TRUE(download_many(jobs, client, reporter, "libraries", "Скачивание библиотек", 18, 40).ok());
  EXPECT_EQ(srv_.total_hits(), 40u);
  EXPECT_TRUE(sent.empty());
}

TEST_F(Downloads, ThreeJobsGiveTheFourUpdates) {
  std::vector<DownloadJob> jobs;
  for (int i = 0; i < 3; ++i) {
    auto f = srv_.serve("/f" + std::to_string(i), "x" + std::to_string(i));
    // Without a checksum the size is what is left to check the file against.
    jobs.push_back({f.size, f.url, g_ / ("f" + std::to_string(i)), std::nullopt});
  }
  // Nothing throttles: every finished job is reported.
  ProgressReporter unthrottled([this](const ProgressPayload& p) { sent.push_back(p); },
                               [] {
                                 // The clock moves a whole second each time it is asked, so the
                                 // reporter's minimum gap between updates has always passed.
                                 static auto t = std::chrono::steady_clock::now();
                                 t += std::chrono::seconds(1);
                                 return t;
                               });
  ASSERT_TRUE(download_many(jobs, client, unthrottled, "libraries", "Скачивание библиотек", 18, 40).ok());
  std::vector<uint32_t> percents;
  for (const auto& p : sent) percents.push_back(p.percent);
  // The 22 points from 18 to 40 are shared over three jobs and rounded to the nearest whole: 18,
  // 25.33 gives 25, 32.67 gives 33, then 40.
  EXPECT_EQ(percents, (std::vector<uint32_t>{18, 25, 33, 40}));
}

TEST_F(Downloads, StagesQueuedTogetherAreReportedInTurnAndNeverGoBack) {
  // `from` and `to` bound the stage's share of the overall percent. `jobs` and `started` begin
  // empty and are filled in for each case.
  struct Stage {
    const char* name;
    const char* label;
    double from, to;
    int files;
    std::vector<DownloadJob> jobs;
    StartedDownloads started;
  };
  struct Case {
    const char* name;
    bool later_stage_done_first;  // the later stage's files are all in before the first is reported
  };
  for (const Case& c : {Case{"all at once", false}, Case{"the later stage done first", true}}) {
    // Neighbouring ranges may leave a gap (40 to 42) or share a bound (85), so the final check
    // accepts an equal percent but not a lower one.
    std::vector<Stage> stages = {{"libraries", "Скачивание библиотек", 18, 40, 12, {}, {}},
                                 {"assets", "Скачивание ассетов", 42, 85, 30, {}, {}},
                                 {"java", "Скачивание Java", 85, 98, 5, {}, {}}};
    for (auto& st : stages)
      for (int i = 0; i < st.files; ++i) {
        // The first letter of the case name, "a" or "t", goes into the path. Without it the second
        // case would find the first one's files on disk and download nothing.
        const std::string path = std::string("/") + c.name[0] + "/" + st.name + "/" + std::to_string(i);
        auto f = srv_.serve(path, test::bytes_of(300 + i * 11, i));
        st.jobs.push_back({f.size, f.url, g_ / path.substr(1), f.sha1});
      }
    std::vector<ProgressPayload> got;
    ProgressReporter unthrottled([&](const ProgressPayload& p) { got.push_back(p); },
                                 [] {
                                   static auto t = std::chrono::steady_clock::now();
                                   t += std::chrono::seconds(1);
                                   return t;
                                 });
    DownloadEngine engine(client);
    // All stages are queued before the first is reported, so files of a later stage can finish
    // while an earlier one is still being shown.
    for (auto& st : stages) st.started = start_downloads(st.jobs, engine);
    // Waiting for the five Java files here forces the order that would otherwise depend on timing:
    // the last stage is complete before the first one reports anything.
    if (c.later_stage_done_first) { ASSERT_TRUE(engine.wait(*stages[2].started.batch).ok()); }
    for (auto& st : stages)
      ASSERT_TRUE(report_downloads(st.started, engine, unthrottled, st.name, st.label, st.from, st.to).ok()) << c.name;

    // Each stage's updates in one run, in the stages' order, the percent never falling.
    size_t at = 0;
    // `at` walks through the updates once. At the start of a stage it must stand on that stage's
    // 0/total line, then it skips the run with the same stage name, which leaves the total/total
    // line at at - 1.
    for (const auto& st : stages) {
      const std::string total = std::to_string(st.files);
      ASSERT_LT(at, got.size()) << c.name;
      EXPECT_EQ(got[at].label, std::string(st.label) + " (0/" + total + ")…") << c.name;
      while (at < got.size() && got[at].stage == st.name) ++at;
      EXPECT_EQ(got[at - 1].label, std::string(st.label) + " (" + total + "/" + total + ")…") << c.name;
      EXPECT_EQ(got[at - 1].percent, static_cast<uint32_t>(st.to)) << c.name;
      for (const auto& j : st.jobs) {
        auto have = sha1_file_hex(j.destination);
        ASSERT_TRUE(have.ok()) << c.name << ": " << have.error();
        EXPECT_EQ(*have, *j.sha1) << c.name;
      }
    }
    // Nothing is left over after the last stage, so no stage sent an update once the next one had
    // begun.
    EXPECT_EQ(at, got.size()) << c.name;
    for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].percent, got[i - 1].percent) << c.name << " at " << i;
  }
}

TEST_F(Downloads, FailuresNameTheAddressAndLeaveNoSideFile) {
  auto f = srv_.serve("/bad.jar", "twelve bytes");
  struct Case {
    DownloadJob job;
    std::string cause;
  };
  // Each case can fail in one way only. The first has the right size but a wrong checksum, the
  // next two expect 13 and 11 bytes where 12 arrive, and the last asks for an address that is not
  // served.
  std::vector<Case> cases = {
      {{f.size, f.url, g_ / "a.jar", std::string(40, 'a')}, "файл не совпал с контрольной суммой"},
      {{f.size + 1, f.url, g_ / "b.jar", std::nullopt}, "получено 12 байт вместо 13"},
      {{f.size - 1, f.url, g_ / "c.jar", std::nullopt}, "получено 12 байт вместо 11"},
      {{std::nullopt, srv_.url("/missing"), g_ / "d.jar", std::nullopt},
       "сервер " + host_of(srv_.url("/missing")) + " ответил ошибкой 404"},
  };
  for (auto& c : cases) {
    // The hit counter is never reset between the cases, so each one is measured by the difference.
    // All four kinds of failure are tried three times, the 404 included.
    size_t before = srv_.total_hits();
    auto r = download_many({c.job}, client, reporter, "s", "l", 0, 100);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Не удалось скачать " + c.job.url + ": " + c.cause);
    EXPECT_EQ(srv_.total_hits() - before, 3u) << c.cause;  // three attempts
    EXPECT_FALSE(fs::exists(c.job.destination));
    EXPECT_FALSE(fs::exists(fs::path(c.job.destination).concat(".part")));
  }
  // Upper-case digests match.
  std::string upper = f.sha1;
  // The served checksum is in lower case, so the comparison has to ignore case for this download
  // to pass.
  for (auto& ch : upper) ch = static_cast<char>(toupper(ch));
  EXPECT_TRUE(download_many({{f.size, f.url, g_ / "e.jar", upper}}, client, reporter, "s", "l", 0, 100).ok());
}

TEST_F(Downloads, RedirectsMustStayOnHttps) {
  auto f = srv_.serve("/target", "data");
  // Both routes are reached the same way and differ in the scheme they redirect to. The first
  // leads to the four bytes of /target, the second to plain http, which has to be refused without
  // creating the file.
  srv_.server().route("GET", "/to-https", [&](const test::Request&) { return test::Reply::redirect(f.url); });
  srv_.server().route("GET", "/to-http", [](const test::Request&) { return test::Reply::redirect("http://127.0.0.1:1/x"); });
  EXPECT_TRUE(download_many({{4, srv_.url("/to-https"), g_ / "ok", std::nullopt}}, client, reporter, "s", "l", 0, 1).ok());
  auto r = download_many({{4, srv_.url("/to-http"), g_ / "no", std::nullopt}}, client, reporter, "s", "l", 0, 1);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(g_ / "no"));
}

// The shape of one entry under "objects" in an asset index.
Json object(const test::Served& s) { return {{"hash", s.sha1}, {"size", s.size}}; }

TEST_F(Downloads, AssetsSharedHashOneRequestTwoCopies) {
  auto a = test::bytes_of(500, 1);
  auto b = test::bytes_of(700, 2);
  // Objects are addressed by the first two hex digits of their hash, a slash and the whole hash,
  // so the served path has to be built the same way.
  std::string ha = sha1_hex(a), hb = sha1_hex(b);
  auto sa = srv_.serve("/" + ha.substr(0, 2) + "/" + ha, a);
  auto sb = srv_.serve("/" + hb.substr(0, 2) + "/" + hb, b);
  // The last three entries are malformed: a hash too short for an object path, a hash that is a
  // number and an entry that is not an object. They are passed over and the other three names are
  // still installed.
  Json index = {{"virtual", true},
                {"objects",
                 {{"sounds/a.ogg", object(sa)},
                  {"sounds/copy-of-a.ogg", object(sa)},
                  {"lang/b.lang", object(sb)},
                  {"short", {{"hash", "a"}, {"size", 1}}},
                  {"odd", {{"hash", 5}}},
                  {"also-odd", "x"}}}};
  auto idx = srv_.serve("/indexes/legacy.json", dump_compact(index));
  VersionProfile p;
  p.id = p.jar = "old";
  p.asset_index_url = idx.url;
  p.asset_index_size = idx.size;
  p.asset_index_sha1 = idx.sha1;
  auto assets = install_assets(g_.path(), g_ / "instances/i", p, client, reporter);
  ASSERT_TRUE(assets.ok()) << assets.error();
  // p.assets is left unset, and the copies go to the folder named "legacy".
  EXPECT_EQ(*assets, g_ / "assets/virtual/legacy");
  // Two names share one hash, so the object is fetched once and copied twice. The object itself
  // stays in the store under its hash, as checked below.
  EXPECT_EQ(srv_.hits(sa.path), 1u);
  EXPECT_EQ(test::read_file(*assets / "sounds/a.ogg"), a);
  EXPECT_EQ(test::read_file(*assets / "sounds/copy-of-a.ogg"), a);
  EXPECT_EQ(test::read_file(*assets / "lang/b.lang"), b);
  EXPECT_EQ(test::read_file(g_ / ("assets/objects/" + ha.substr(0, 2) + "/" + ha)), a);

  // Second run: nothing fetched, nothing copied again.
  test::write_file(*assets / "lang/b.lang", "kept");
  size_t hits = srv_.total_hits();
  sent.clear();
  ASSERT_TRUE(install_assets(g_.path(), g_ / "instances/i", p, client, reporter).ok());
  EXPECT_EQ(srv_.total_hits(), hits);
  EXPECT_TRUE(sent.empty());
  // Four bytes now stand where 700 were copied, yet the file is left alone. A copy that exists is
  // not compared with its object, so changes made to it survive the next launch.
  EXPECT_EQ(test::read_file(*assets / "lang/b.lang"), "kept");
}

TEST_F(Downloads, MapToResourcesWinsOverVirtualAndBadNamesAreRefused) {
  auto a = test::bytes_of(64, 3);
  std::string ha = sha1_hex(a);
  auto sa = srv_.serve("/" + ha.substr(0, 2) + "/" + ha, a);
  Json index = {{"virtual", true}, {"map_to_resources", true}, {"objects", {{"music/a.ogg", object(sa)}}}};
  // The profile has no index address, so the index is read from assets/indexes under the name in
  // p.assets.
  test::write_json(g_ / "assets/indexes/pre-1.6.json", index);
  VersionProfile p;
  p.id = p.jar = "old";
  p.assets = "pre-1.6";
  auto assets = install_assets(g_.path(), g_ / "instances/i", p, client, reporter);
  ASSERT_TRUE(assets.ok()) << assets.error();
  // Both flags are set in the index, and map_to_resources decides: the copies go into the instance
  // and no virtual folder is created.
  EXPECT_EQ(*assets, g_ / "instances/i/resources");
  EXPECT_EQ(test::read_file(*assets / "music/a.ogg"), a);
  EXPECT_FALSE(fs::exists(g_ / "assets/virtual"));

  // The first index tries to leave through a file name: from assets/virtual/bad the two steps up
  // would end at assets/escape.txt. The second tries it through the hash, which becomes part of
  // the object path.
  for (const Json& bad : {Json{{"virtual", true}, {"objects", {{"../../escape.txt", object(sa)}}}},
                          Json{{"objects", {{"x", {{"hash", "../../../../etc"}, {"size", 1}}}}}}}) {
    test::write_json(g_ / "assets/indexes/bad.json", bad);
    p.assets = "bad";
    auto r = install_assets(g_.path(), g_ / "instances/i", p, client, reporter);
    ASSERT_FALSE(r.ok()) << bad.dump();
    // rfind with position 0 tests for a prefix, so the path that follows it in the message is not
    // pinned down.
    EXPECT_EQ(r.error().rfind("Недопустимый путь: ", 0), 0u) << r.error();
  }
  EXPECT_FALSE(fs::exists(g_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(g_ / "assets/escape.txt"));

  // No index and no address: the assets root, nothing fetched.
  p.assets = "none";
  EXPECT_EQ(*install_assets(g_.path(), g_ / "instances/i", p, client, reporter), g_ / "assets");
  // An index that is not an object gives no downloads.
  test::write_file(g_ / "assets/indexes/list.json", "[1,2]");
  p.assets = "list";
  EXPECT_EQ(*install_assets(g_.path(), g_ / "instances/i", p, client, reporter), g_ / "assets");
}

TEST(AssetPlan, RealIndexOneJobPerHash) {
  auto index = Json::parse(test::read_file(fs::path(OSTREL_FIXTURES) / "assets/indexes/1.7.10.json"));
  auto plan = plan_assets(index, "/g/assets", "https://resources.download.minecraft.net");
  ASSERT_TRUE(plan.ok()) << plan.error();
  // A set, because several names in the index may share a hash. Copies are counted by name and
  // downloads by distinct hash.
  std::set<std::string> hashes;
  for (auto& [name, o] : index["objects"].items()) hashes.insert(o["hash"]);
  EXPECT_EQ(plan->copies.size(), index["objects"].size());
  // The plan is not read as virtual, but it still lists a copy for every name. The objects come as
  // a sequence that next() hands out one at a time, hence the separate variable.
  AssetObjects objects = plan->objects;
  EXPECT_EQ(objects.count(), hashes.size());
  EXPECT_FALSE(plan->virtual_assets);
  const DownloadJob j = *objects.next();
  std::string h = *j.sha1;
  EXPECT_EQ(j.url, "https://resources.download.minecraft.net/" + h.substr(0, 2) + "/" + h);
  EXPECT_EQ(j.destination, fs::path("/g/assets/objects") / h.substr(0, 2) / h);
}

// One job per destination, the first of each in order, whatever the spelling
// of the path; short paths and long ones alike.
TEST(UniqueDestinations, FirstOfEachDestinationInOrder) {
  const std::string deep = "/g/assets/objects/ab/" + std::string(40, 'c');
  struct Case {
    std::vector<std::string> destinations;
    std::vector<size_t> kept;  // places in `destinations`
  };
  // In the third case place 2 repeats place 0, and place 3 equals it once "./" is resolved, which
  // leaves 0, 1 and 4. In the second case all four spellings lead to x/y, so the first alone
  // stays.
  const Case cases[] = {
      {{"a", "b", "a"}, {0, 1}},
      {{"x/./y", "x/y", "x//y", "x/z/../y"}, {0}},
      {{deep, "b", deep, "/g/assets/objects/ab/./" + std::string(40, 'c'), "c"}, {0, 1, 4}},
      {{"/g/a.jar", "/g/b.jar", "/g/c.jar"}, {0, 1, 2}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<DownloadJob> jobs;
    // The place in the list goes into the address, so a kept job shows which of several equal
    // destinations it came from.
    for (size_t i = 0; i < c.destinations.size(); ++i)
      jobs.push_back({i, "https://h/" + std::to_string(i), c.destinations[i], std::nullopt});
    const auto kept = unique_destinations(jobs);
    // A fatal check, since the loop below indexes c.kept by the places of the result.
    ASSERT_EQ(kept.size(), c.kept.size()) << testing::PrintToString(c.destinations);
    for (size_t k = 0; k < kept.size(); ++k) {
      // Path comparison goes element by element and does not resolve dots, so this also shows that
      // the kept job keeps its own spelling, "x/./y" and not "x/y".
      EXPECT_EQ(kept[k].destination, fs::path(c.destinations[c.kept[k]]));
      EXPECT_EQ(kept[k].url, "https://h/" + std::to_string(c.kept[k]));
    }
  }
}

}  // namespace
}  // namespace ostrel::game
