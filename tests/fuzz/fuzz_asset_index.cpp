// Asset indexes: the launch's plan (the index file, the store checked) and the
// repair's plan (every object of the read document) must ask for the same
// downloads when the store is empty, and so must a second launch of the same
// index; any disagreement stops the run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/instance_json.h"
#include "fuzz_driver.h"
#include "game/assets.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBase = "https://resources.download.minecraft.net";

[[noreturn]] void disagree(const char* why, std::string_view input) {
  std::fprintf(stderr, "launch and repair disagree (%s) on:\n%.*s\n", why, static_cast<int>(std::min<size_t>(input.size(), 2000)),
               input.data());
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::temp_directory_path() / ("ostrel-fuzz-assets-" + std::to_string(ostrel::platform::current_pid()));
  fs::create_directories(root);
  const fs::path index = root / "index.json";
  const std::string h1(40, 'a'), h2 = std::string(39, 'b') + "2";
  std::vector<std::string> seeds = {
      R"({"objects":{"a":{"hash":")" + h1 + R"(","size":3},"b":{"hash":")" + h1 + R"(","size":4}},"virtual":true})",
      R"({"objects":{"a":{"hash":")" + h1 + R"("}},"other":{"x":{"hash":")" + h2 + R"(","size":9}}})",
      R"({"objects":{"a":{"hash":")" + h1 + R"(","hash":")" + h2 + R"(","size":1,"size":2}}})",
      R"({"map_to_resources":true,"objects":{"m/\u00e9":{"hash":"zz/../x"},"n":[{"hash":")" + h2 + R"("}]}})",
  };
  if (std::string real = ostrel::fuzz::read_bytes(OSTREL_FIXTURES "/assets/indexes/1.7.10.json"); !real.empty())
    seeds.push_back(std::move(real));
  const int rc = ostrel::fuzz::run(argc, argv, seeds, [&](std::string_view in) {
    ostrel::fuzz::write_bytes(index.c_str(), in);
    auto launch = ostrel::game::plan_missing_assets(index, root / "assets", kBase);
    auto document = ostrel::read_json_file(index);
    if (!document) {
      if (launch) disagree("the launch read what repair could not", in);
      return;
    }
    auto repair = ostrel::game::plan_all_objects(*document, root / "assets", kBase);
    if (!repair) {
      if (launch || launch.error() != repair.error()) disagree("repair refused the index", in);
      return;
    }
    if (!launch) return;  // names refused only where the index asks for copies
    auto same_jobs = [&](const ostrel::game::AssetPlan& x, const ostrel::game::AssetPlan& y, const char* why) {
      if (x.jobs.size() != y.jobs.size()) disagree(why, in);
      for (size_t i = 0; i < x.jobs.size(); ++i) {
        const auto &a = x.jobs[i], &b = y.jobs[i];
        if (a.url != b.url || a.destination != b.destination || a.size != b.size || a.sha1 != b.sha1) disagree(why, in);
      }
    };
    same_jobs(*launch, *repair, "an object");
    // The next launch of the same bytes reads what the first left beside the index.
    auto again = ostrel::game::plan_missing_assets(index, root / "assets", kBase);
    if (!again) disagree("a second launch refused the index", in);
    same_jobs(*launch, *again, "a second launch");
  });
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
