#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/body_judge.h"
#include "core/instance_json.h"
#include "core/json.h"
#include "game/assets.h"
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
  };
  for (const std::string& text : texts) {
    const std::string label = text.size() > 120 ? text.substr(0, 120) + "… (" + std::to_string(text.size()) + " bytes)" : text;
    TempDir t;
    test::write_file(t / "index.json", text);
    auto from_file = plan_missing_assets(t / "index.json", t / "assets", kBase);
    auto from_document = plan_assets(Json::parse(text), t / "assets", kBase);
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
  TempDir t;
  // The file's own errors are read_json_file's.
  const std::vector<std::string> unreadable = {"{\"objects\":", "{\"objects\":{\"\xff\":1}}", "{} x", "\xc3(", "",
                                               R"({"objects":{"a":{"hash":)" + h(1) + R"(,"deep":)" +
                                                   std::string(600, '[') + std::string(600, ']') + "}}}"};
  for (const auto& text : unreadable) {
    test::write_file(t / "index.json", text);
    auto r = plan_missing_assets(t / "index.json", t / "assets", kBase);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), read_json_file(t / "index.json").error());
  }
  for (const fs::path& bad : {t / "none.json", t.path()}) {
    auto r = plan_missing_assets(bad, t / "assets", kBase);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), read_json_file(bad).error());
  }

  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"objects":{"x":{"hash":"../../../../etc","size":1}}})", "Недопустимый путь: ../../../../../etc"},
      {R"({"objects":{"b":{"hash":"../../b"},"a":{"hash":"../../a"}}})", "Недопустимый путь: ../../../a"},  // the first in key order
      {R"({"objects":{"../../escape.txt":{"hash":)" + h(1) + R"(}},"virtual":true})",
       "Недопустимый путь: ../../escape.txt"},
      {R"({"map_to_resources":true,"objects":{"/abs":{"hash":)" + h(1) + "}}}", "Недопустимый путь: /abs"},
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

}  // namespace
}  // namespace ostrel::game
