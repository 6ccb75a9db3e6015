#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/body_judge.h"
#include "core/digest.h"
#include "core/instance_json.h"
#include "core/json.h"
#include "core/progress.h"
#include "core/text.h"
#include "game/assets.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* kBase = "https://resources.download.minecraft.net";

std::string hash_of(int n) {
  std::string h = std::to_string(n);
  return std::string(40 - h.size(), 'a') + h;
}

std::string h(int n) { return "\"" + hash_of(n) + "\""; }

// What a repair checks: every object the file gives out.
std::optional<std::vector<DownloadJob>> repair_objects(const fs::path& index, const fs::path& assets_root) {
  auto objects = AssetObjects::read(index, assets_root, kBase);
  EXPECT_TRUE(objects.ok()) << objects.error();
  if (!objects.ok() || !*objects) return std::nullopt;
  std::vector<DownloadJob> out;
  while (auto job = (*objects)->next()) out.push_back(std::move(*job));
  EXPECT_EQ(out.size(), (*objects)->count());
  return out;
}

// Every job of a plan, as the engine would draw them.
std::vector<DownloadJob> jobs_of(const AssetPlan& plan) {
  AssetObjects objects = plan.objects;
  std::vector<DownloadJob> out;
  while (auto job = objects.next()) out.push_back(std::move(*job));
  return out;
}

void expect_same_jobs(const std::vector<DownloadJob>& got, const std::vector<DownloadJob>& want,
                      const std::string& text) {
  ASSERT_EQ(got.size(), want.size()) << text;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].size, want[i].size) << text;
    EXPECT_EQ(got[i].url, want[i].url) << text;
    EXPECT_EQ(got[i].destination, want[i].destination) << text;
    EXPECT_EQ(got[i].sha1, want[i].sha1) << text;
  }
}

// An index of thousands of objects in no order, names met twice, hashes
// shared, the reader's chunks falling inside names and hashes.
std::string many_objects() {
  std::string text = R"({"virtual":true,"objects":{)";
  for (int i = 6000; i > 0; --i) {
    const int n = i % 2500;  // names met twice
    text += (i == 6000 ? "\"" : ",\"") + std::string(n % 37 + 1, 'n') + "/" + std::to_string(n * 7919 % 10007) +
            "\":{\"hash\":" + h(i % 1700) + (i % 3 ? ",\"size\":" + std::to_string(i) : "") + "}";
  }
  return text + "}}";
}

// Read from the file, an index gives the plan of its document: keys in byte
// order, the last of a key met twice, the first entry of a hash.
TEST(AssetIndexFile, PlansAsTheParsedDocument) {
  std::vector<std::string> texts = {
      R"({"objects":{"b":{"hash":)" + h(1) + R"(,"size":5},"a":{"hash":)" + h(1) + R"(,"size":7},"c":{"hash":)" +
          h(2) + "}}}",
      R"({"objects":{"x":{"hash":)" + h(1) + R"(,"size":1},"x":{"hash":)" + h(2) + R"(,"size":2}}})",
      R"({"objects":{"x":{"hash":)" + h(1) + R"(},"x":5,"y":{"hash":)" + h(3) + "}}}",
      R"({"objects":{"a":{"hash":)" + h(1) + R"(}},"objects":{"b":{"hash":)" + h(2) + "}}}",
      R"({"objects":{"a":{"hash":)" + h(1) + R"(}},"objects":[]})",
      R"({"objects":{"s/b.ogg":{"hash":)" + h(1) + R"(,"size":3},"s/a.ogg":{"hash":)" + h(1) +
          R"(,"size":3}},"virtual":true})",
      R"({"map_to_resources":true,"objects":{"m/é\u00e9\/x":{"hash":)" + h(4) + "}}}",
      R"({"virtual":true,"virtual":false,"map_to_resources":1,"objects":{"a":{"hash":)" + h(1) + "}}}",
      R"({"virtual":"yes","objects":{"a":{"hash":)" + h(1) + "}}}",
      R"({"objects":{"n":null,"arr":[{"hash":)" + h(1) + R"(}],"short":{"hash":"a"},"num":{"hash":5},)" +
          R"("neg":{"hash":)" + h(2) + R"(,"size":-1},"float":{"hash":)" + h(3) + R"(,"size":1.5},)" +
          R"("big":{"hash":)" + h(4) + R"(,"size":18446744073709551615},"twice":{"hash":)" + h(5) +
          R"(,"hash":7},"again":{"hash":7,"hash":)" + h(6) + R"(},"nested":{"extra":{"hash":)" + h(7) +
          R"(,"size":9},"hash":)" + h(8) + R"(,"size":[1]},"upper":{"hash":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA9"}}})",
      R"({"objects":{"odd":{"hash":"zz/../zzz","size":4}}})",
      R"([{"objects":{"a":{"hash":)" + h(1) + "}}}]",
      R"({"objects":5})",
      "7",
      R"({"objects":{}})",
      // Sizes the document does not hold as unsigned integers.
      R"({"objects":{"a":{"hash":)" + h(1) + R"(,"size":1.0},"b":{"hash":)" + h(2) + R"(,"size":1e3},"c":{"hash":)" +
          h(3) + R"(,"size":18446744073709551616},"d":{"hash":)" + h(4) + R"(,"size":-0},"e":{"hash":)" + h(5) +
          R"(,"size":0},"f":{"hash":)" + h(6) + R"(,"size":"3"},"g":{"hash":)" + h(7) + R"(,"size":true}}})",
      // The last of a name met twice, whole: a later entry without a hash hides an earlier one.
      R"({"objects":{"x":{"hash":)" + h(1) + R"(,"size":1},"y":{"hash":)" + h(2) + R"(},"x":{"size":2},"y":[],)" +
          R"("z":null,"z":{"hash":)" + h(3) + R"(}}})",
      // A hash met again under a later name: the first in key order gives the size, whichever the file gives first.
      R"({"objects":{"z":{"hash":)" + h(1) + R"(,"size":9},"m":{"hash":)" + h(1) + R"(},"a":{"hash":)" + h(2) +
          R"(,"size":4},"b":{"hash":)" + h(2) + R"(,"size":5}}})",
      R"({"objects":{"a":{"hash":)" + h(1) + R"(}},"objects":null})",
      R"({"objects":{"a":{"hash":true},"b":{"hash":{"hash":)" + h(2) + R"(}},"c":{"hash":["x"]},"d":{"hash":"ab"},)" +
          R"("e":{"hash":)" + h(5) + R"(,"hash":null}}})",
      // Keys the plan does not read, wherever they stand, change nothing.
      R"({"meta":{"objects":{"z":{"hash":)" + h(9) + R"(}},"virtual":true},"list":[{"objects":{}},{"virtual":true}],)" +
          R"("objects":{"a":{"info":{"hash":)" + h(2) + R"(,"size":3,"objects":{"q":{"hash":)" + h(3) +
          R"(}}},"hash":)" + h(1) + R"(,"tags":[{"size":4}]}},"map_to_resources":{"virtual":true}})",
      "\xEF\xBB\xBF{\"objects\":{\"a\":{\"hash\":" + h(1) + "}}}",
      R"({"objects":{"a":{"hash":)" + h(1) + "}}}  \r\n\t",
      R"({"objects":{"\ud83d\ude00":{"hash":)" + h(1) + R"(},"\u0041":{"hash":)" + h(2) + R"(},"é":{"hash":)" + h(3) +
          R"(},"z":{"hash":)" + h(4) + R"(}},"virtual":true})",
      R"({"objects":{"a":{"hash":)" + h(1) + R"(,"deep":)" + std::string(kMaxOutsideJsonDepth - 3, '[') +
          std::string(kMaxOutsideJsonDepth - 3, ']') + "}}}",
      many_objects(),
  };
  for (const std::string& text : texts) {
    const std::string label = text.size() > 120 ? text.substr(0, 120) + "… (" + std::to_string(text.size()) + " bytes)" : text;
    TempDir t;
    test::write_file(t / "index.json", text);
    auto from_file = plan_missing_assets(t / "index.json", t / "assets", kBase);
    auto document = parse_json(text);
    ASSERT_TRUE(document.ok()) << label << ": " << document.error();
    auto from_document = plan_assets(*document, t / "assets", kBase);
    ASSERT_TRUE(from_file.ok()) << label << ": " << from_file.error();
    ASSERT_TRUE(from_document.ok()) << label << ": " << from_document.error();
    // Nothing is in the store: every object is missing.
    expect_same_jobs(jobs_of(*from_file), jobs_of(*from_document), label);
    EXPECT_EQ(from_file->virtual_assets, from_document->virtual_assets) << label;
    EXPECT_EQ(from_file->map_to_resources, from_document->map_to_resources) << label;
    if (from_document->virtual_assets || from_document->map_to_resources) {
      EXPECT_EQ(from_file->copies, from_document->copies) << label;
    } else {
      EXPECT_TRUE(from_file->copies.empty()) << label;
    }
  }
}

// A launch after a launch: whatever changed in between, in the index or in
// the store, the plan is that of the index against the store as it is now.
TEST(AssetIndexFile, LaterLaunchesSeeWhatChanged) {
  auto index_of = [](std::initializer_list<int> objects) {
    std::string text = R"({"objects":{)";
    for (int n : objects)
      text += (text.back() == '{' ? "" : ",") + ("\"o" + std::to_string(n) + "\":{\"hash\":" + h(n) + ",\"size\":3}");
    return text + "}}";
  };
  const struct {
    const char* what;
    std::function<void(const fs::path& dir)> change;
    std::vector<int> fetched;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, {}},
      {"an object deleted", [](const fs::path& d) { fs::remove(d / "assets/objects/aa" / hash_of(2)); }, {2}},
      {"an object cut short",
       [](const fs::path& d) { test::write_file(d / "assets/objects/aa" / hash_of(3), "ab"); }, {3}},
      {"an object replaced by a folder",
       [](const fs::path& d) {
         fs::remove(d / "assets/objects/aa" / hash_of(1));
         fs::create_directories(d / "assets/objects/aa" / hash_of(1));
       },
       {1}},
      {"the index names one more object", [&](const fs::path& d) { test::write_file(d / "index.json", index_of({1, 2, 3, 4})); }, {4}},
      {"the index names one less object and a new one",
       [&](const fs::path& d) { test::write_file(d / "index.json", index_of({1, 3, 5})); }, {5}},
  };
  for (const auto& c : cases) {
    TempDir t;
    for (int n : {1, 2, 3}) test::write_file(t / "assets/objects/aa" / hash_of(n), "abc");
    test::write_file(t / "index.json", index_of({1, 2, 3}));
    auto first = plan_missing_assets(t / "index.json", t / "assets", kBase);
    ASSERT_TRUE(first.ok()) << c.what << ": " << first.error();
    EXPECT_TRUE(jobs_of(*first).empty()) << c.what;
    c.change(t.path());
    auto later = plan_missing_assets(t / "index.json", t / "assets", kBase);
    ASSERT_TRUE(later.ok()) << c.what << ": " << later.error();
    std::vector<std::string> got, want;
    for (const auto& j : jobs_of(*later)) got.push_back(j.sha1.value_or(""));
    for (int n : c.fetched) want.push_back(hash_of(n));
    EXPECT_EQ(got, want) << c.what;
    // What a first reading of the same files plans: the repair's reading with the store asked by hand.
    auto all = repair_objects(t / "index.json", t / "assets");
    ASSERT_TRUE(all) << c.what;
    std::vector<std::string> missing;
    for (const auto& j : *all)
      if (!present_and_right(j.destination, {j.size})) missing.push_back(*j.sha1);
    EXPECT_EQ(got, missing) << c.what;
  }
}

// Crafted indexes: a "hash" outside the object map, a repeated "hash" or
// "size". The launch and the repair ask for the same objects, as the document
// holds them.
TEST(AssetIndexFile, LaunchAndRepairPlanTheSame) {
  const struct {
    std::string text;
    std::vector<std::pair<std::string, std::optional<uint64_t>>> want;  // hash, size
  } cases[] = {
      {R"({"objects":{"a":{"hash":)" + h(1) + R"(}},"other":{"x":{"hash":)" + h(2) + R"(,"size":9}}})",
       {{hash_of(1), std::nullopt}}},
      {R"({"objects":{"a":{"hash":)" + h(1) + R"(}},"objects2":{"x":{"hash":)" + h(2) + R"(}},"z":{"y":{"size":4}}})",
       {{hash_of(1), std::nullopt}}},
      {R"({"objects":{"a":{"hash":)" + h(1) + R"(,"hash":)" + h(2) + R"(,"size":1,"size":2}}})", {{hash_of(2), 2}}},
      {R"({"objects":{"a":{"hash":)" + h(1) + R"(,"size":3},"b":{"hash":)" + h(2) + R"(,"hash":)" + h(1) +
           R"(,"size":5}}})",
       {{hash_of(1), 3}}},
  };
  for (const auto& c : cases) {
    TempDir t;
    test::write_file(t / "index.json", c.text);
    auto launch = plan_missing_assets(t / "index.json", t / "assets", kBase);
    auto repair = repair_objects(t / "index.json", t / "assets");
    ASSERT_TRUE(launch.ok()) << c.text << ": " << launch.error();
    ASSERT_TRUE(repair) << c.text;
    expect_same_jobs(jobs_of(*launch), *repair, c.text);
    std::vector<std::pair<std::string, std::optional<uint64_t>>> got;
    for (const auto& j : jobs_of(*launch)) got.emplace_back(j.sha1.value_or(""), j.size);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(AssetIndexFile, OnlyObjectsNotInTheStoreAtTheirSizeAreFetched) {
  TempDir t;
  const fs::path store = t / "assets/objects";
  auto place = [&](int n, const std::string& content) {
    test::write_file(store / hash_of(n).substr(0, 2) / hash_of(n), content);
  };
  place(1, "abc");        // right size
  place(2, "abcd");       // wrong size
  place(4, "x");          // no size given: present when not empty
  place(5, "");           // no size given, empty
  fs::create_directories(store / "aa" / hash_of(6));  // a folder where the file belongs
  place(7, "abc");        // first entry of the hash decides: its size is right
  const std::string text = R"({"objects":{"a1":{"hash":)" + h(1) + R"(,"size":3},"a2":{"hash":)" + h(2) +
                           R"(,"size":3},"a3":{"hash":)" + h(3) + R"(,"size":3},"a4":{"hash":)" + h(4) +
                           R"(},"a5":{"hash":)" + h(5) + R"(},"a6":{"hash":)" + h(6) + R"(,"size":1},"a7":{"hash":)" +
                           h(7) + R"(,"size":3},"a8":{"hash":)" + h(7) + R"(,"size":9}}})";
  test::write_file(t / "index.json", text);
  auto plan = plan_missing_assets(t / "index.json", t / "assets", kBase);
  ASSERT_TRUE(plan.ok()) << plan.error();
  std::vector<std::string> fetched;
  const std::vector<DownloadJob> jobs = jobs_of(*plan);
  for (const auto& j : jobs) fetched.push_back(*j.sha1);
  EXPECT_EQ(fetched, (std::vector<std::string>{hash_of(2), hash_of(3), hash_of(5), hash_of(6)}));
  EXPECT_EQ(jobs[0].destination, store / "aa" / hash_of(2));
  EXPECT_EQ(jobs[0].url, std::string(kBase) + "/aa/" + hash_of(2));
  EXPECT_EQ(jobs[0].size, 3u);
}

// The real index with every other object in place: hundreds of checks at once.
TEST(AssetIndexFile, RealIndexHalfInPlace) {
  TempDir t;
  // A copy: the plan keeps its list of objects beside the index it reads.
  const fs::path index_path = t / "indexes/1.7.10.json";
  fs::create_directories(index_path.parent_path());
  fs::copy_file(fs::path(OSTREL_FIXTURES) / "assets/indexes/1.7.10.json", index_path);
  auto all = plan_assets(*read_json_file(index_path), t / "assets", kBase);
  ASSERT_TRUE(all.ok()) << all.error();
  const std::vector<DownloadJob> all_jobs = jobs_of(*all);
  ASSERT_GT(all_jobs.size(), 300u);
  std::vector<DownloadJob> missing;
  for (size_t i = 0; i < all_jobs.size(); ++i) {
    const DownloadJob& j = all_jobs[i];
    if (i % 2) {
      test::write_file(j.destination, std::string(*j.size, 'x'));
    } else {
      missing.push_back(j);
    }
  }
  auto plan = plan_missing_assets(index_path, t / "assets", kBase);
  ASSERT_TRUE(plan.ok()) << plan.error();
  expect_same_jobs(jobs_of(*plan), missing, "1.7.10");
  EXPECT_TRUE(plan->copies.empty());
}

TEST(AssetIndexFile, ErrorsAsReadingAndPlanningTheDocument) {
  using namespace std::string_literals;
  TempDir t;
  // The file's own errors are read_json_file's, of its kind.
  const std::string good = R"({"objects":{"a":{"hash":)" + h(1) + R"(,"size":1}}})";
  const std::vector<std::string> unreadable = {
      "{\"objects\":", "{\"objects\":{\"\xff\":1}}", "{} x", "\xc3(", "",
      R"({"objects":{"a":{"hash":)" + h(1) + R"(,"deep":)" + std::string(600, '[') + std::string(600, ']') + "}}}",
      R"({"objects":{"a":{"hash":)" + h(1) + R"(,"deep":)" + std::string(kMaxOutsideJsonDepth - 2, '[') +
          std::string(kMaxOutsideJsonDepth - 2, ']') + "}}}",
      good + "\0"s, good + "\0\xff"s, good + "\n{}", good + "\xEF\xBB\xBF", "\xEF\xBB\xBF",
      "{\"objects\":{\"a\":{\"hash\":\"\xc3(\",\"size\":1}}}",
      R"({"objects":{"a":{"hash":)" + h(1) + R"(,"size":1e400}}})",
      R"({"objects":{"a":{"hash":)" + h(1) + "}}} \xff"};
  for (const auto& text : unreadable) {
    test::write_file(t / "index.json", text);
    auto r = plan_missing_assets(t / "index.json", t / "assets", kBase);
    ASSERT_FALSE(r.ok()) << text;
    auto want = read_json_file(t / "index.json");
    EXPECT_EQ(r.error(), want.error()) << text;
    EXPECT_EQ(r.kind(), want.kind()) << text;
    auto repair = AssetObjects::read(t / "index.json", t / "assets", kBase);
    ASSERT_TRUE(repair.ok()) << text;
    EXPECT_FALSE(*repair) << text;
  }
  for (const fs::path& bad : {t / "none.json", t.path()}) {
    auto r = plan_missing_assets(bad, t / "assets", kBase);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), read_json_file(bad).error());
    EXPECT_EQ(r.kind(), read_json_file(bad).kind());
  }

  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"objects":{"x":{"hash":"../../../../etc","size":1}}})", "Недопустимый путь: ../../../../../etc"},
      {R"({"objects":{"b":{"hash":"../../b"},"a":{"hash":"../../a"}}})", "Недопустимый путь: ../../../a"},  // the first in key order
      {R"({"objects":{"../../escape.txt":{"hash":)" + h(1) + R"(}},"virtual":true})",
       "Недопустимый путь: ../../escape.txt"},
      {R"({"map_to_resources":true,"objects":{"/abs":{"hash":)" + h(1) + "}}}", "Недопустимый путь: /abs"},
      // A bad one after good ones in key order, whatever the file's order.
      {R"({"objects":{"c":{"hash":"../../c"},"a":{"hash":)" + h(1) + R"(},"b":{"hash":"../../b"}}})",
       "Недопустимый путь: ../../../b"},
      // Only the last of a name counts: a bad entry it replaced is not checked, a bad one replacing a good one is.
      {R"({"objects":{"a":{"hash":"../../a"},"a":{"hash":)" + h(1) + R"(},"b":{"hash":)" + h(2) +
           R"(},"b":{"hash":"../../b"}}})",
       "Недопустимый путь: ../../../b"},
  };
  for (const auto& [text, error] : refused) {
    test::write_file(t / "index.json", text);
    auto r = plan_missing_assets(t / "index.json", t / "assets", kBase);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error);
    EXPECT_EQ(r.error(), plan_assets(Json::parse(text), t / "assets", kBase).error());
    // The repair makes no copies: an object that would leave the store is refused before any is given out.
    auto repair = AssetObjects::read(t / "index.json", t / "assets", kBase);
    if (text.find("escape") == std::string::npos && text.find("/abs") == std::string::npos) {
      ASSERT_FALSE(repair.ok()) << text;
      EXPECT_EQ(repair.error(), error);
    } else {
      EXPECT_TRUE(repair.ok()) << text;
    }
  }
  // Without copies the names are not paths.
  test::write_file(t / "index.json", R"({"objects":{"../../escape.txt":{"hash":)" + h(1) + "}}}");
  EXPECT_TRUE(plan_missing_assets(t / "index.json", t / "assets", kBase).ok());
}

class AssetStageIndex : public ::testing::Test, public test::NetFixture {};

// An index in place at its size that does not read is fetched once more in
// its place; one that still does not read fails with its reader's error.
TEST_F(AssetStageIndex, AnIndexOfTheRightSizeThatDoesNotReadIsFetchedOnceMore) {
  const std::string object = test::bytes_of(300, 7);
  const std::string hash = sha1_hex(object);
  srv_.serve("/" + hash.substr(0, 2) + "/" + hash, object);
  const std::string good = R"({"objects":{"a":{"hash":")" + hash + R"(","size":300}}})";
  const std::string broken = good.substr(0, good.size() - 1) + " ";  // of the same size
  const struct {
    const char* what;
    std::string served;
    bool reads;
  } cases[] = {{"a good one served", good, true}, {"the same broken one served", broken, false}};
  int n = 0;
  for (const auto& c : cases) {
    TempDir g;
    const fs::path index_path = g / "assets/indexes/x.json";
    test::write_file(index_path, broken);
    auto index = srv_.serve("/indexes/" + std::to_string(++n) + "/x.json", c.served);
    VersionProfile p;
    p.id = p.jar = "v";
    p.assets = "x";
    p.asset_index_url = index.url;
    p.asset_index_size = index.size;
    p.asset_index_sha1 = index.sha1;
    sent.clear();
    auto r = install_assets(g.path(), g / "instances/i", p, client, reporter);
    EXPECT_EQ(srv_.hits(index.path), 1u) << c.what;
    size_t told = 0;
    for (const auto& e : sent) told += e.label == "Загрузка индекса ассетов…";
    EXPECT_EQ(told, 1u) << c.what;
    if (c.reads) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(test::read_file(index_path), good);
      EXPECT_EQ(test::read_file(g / "assets/objects" / hash.substr(0, 2) / hash), object);
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.kind(), ErrorKind::Integrity);
      EXPECT_EQ(r.error(), "Повреждён файл " + path_text(index_path) + ": текст не читается как JSON");
    }
  }
}

}  // namespace
}  // namespace ostrel::game
