// How do the exports grow with an instance's size? Three instances ten times
// apart (half the files content files of 4 KiB, chosen one by one, the rest small config
// files in nested folders), Modrinth on a local server knowing every other
// content file (those become downloads, the rest is packed). Each launcher run is paired with its yardstick on the
// same files, in turn; the median ratio per size and its growth are printed.
// Usage: bench_export [pairs, default 5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../paired.h"
#include "core/digest.h"
#include "core/game_dir.h"
#include "core/json.h"
#include "core/progress.h"
#include "export/mrpack_export.h"
#include "export/preview.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

// Uses the steady clock, so a change of the system time during a run can't distort a duration.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// For the shell commands below. The path itself must hold no single quote, since that would end
// the quoting early.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Ends the whole benchmark on a non-zero status, so a yardstick that stopped early never enters a
// ratio.
void run_shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

// What is in include but not in packed is the set of files served as downloads, so the two lists
// have to be filled together.
struct Instance {
  std::string id;
  fs::path dir;
  size_t files = 0;
  std::vector<std::string> include;  // what the export dialog would send
  std::vector<std::string> packed;   // what is packed, not downloaded
};

// SHA-1 of the content files Modrinth knows -> their version objects.
using Known = std::map<std::string, Json>;

// Writes the instance to disk and adds its downloadable files to known, which the instances of all
// sizes share. With 50 files, 25 are content files: the 13 with an even index go into known and
// the 12 with an odd one into packed.
Instance make_instance(const fs::path& gd, size_t files, Known& known) {
  Instance in;
  in.id = "bench" + std::to_string(files);
  in.dir = gd / "instances" / in.id;
  in.files = files;
  fs::create_directories(in.dir);
  test::write_file(in.dir / "instance.json", R"({"name":"Bench","version":"1.20.1"})");
  // Seeded with the file count, so a given size gets the same bytes in every run of the benchmark.
  std::mt19937_64 rng(files);
  std::string body;
  const size_t mods = files / 2;
  for (size_t i = 0; i < files; ++i) {
    const bool mod = i < mods;
    // Config files get 512 to 4095 bytes.
    body.resize(mod ? 4096 : 512 + rng() % 3584);
    for (size_t k = 0; k < body.size(); k += 8) {
      // Content files are noise that hardly compresses. Config files repeat one word in which only
      // the lowest byte changes (0x61 to 0x7a, so nothing carries), which compresses well.
      uint64_t x = mod ? rng() : 0x2020656e696c2061ull + (rng() % 26);
      // The last word is cut to fit: at 515 bytes, the step at k = 512 copies only 3.
      std::memcpy(body.data() + k, &x, std::min<size_t>(8, body.size() - k));
    }
    const std::string rel = mod ? "mods/mod-" + std::to_string(i) + ".jar"
                                : "config/group" + std::to_string(i % 20) + "/sub" + std::to_string(i % 7) + "/c" +
                                      std::to_string(i) + ".toml";
    test::write_file(in.dir / rel, body);
    if (!mod) continue;
    in.include.push_back(rel);
    if (i % 2) {
      in.packed.push_back(rel);
      continue;
    }
    // Hashed from the very bytes just written, because the server finds a file only by an exact
    // match of its hash.
    const std::string sha1 = sha1_hex(body);
    known[sha1] = Json{{"id", "v" + std::to_string(i)},
                       {"project_id", "p" + std::to_string(i)},
                       {"files", Json::array({Json{{"hashes", {{"sha1", sha1}, {"sha512", std::string(128, 'e')}}},
                                                   {"url", "https://cdn.modrinth.com/data/p/" + sha1 + ".jar"},
                                                   {"size", body.size()}}})}};
  }
  // The whole folder is one entry in both lists, unlike the content files, which are named one by
  // one.
  in.include.push_back("config");
  in.packed.push_back("config");
  return in;
}

// Only the export is timed: the reporter, which ignores all progress, is made before the clock
// starts, and the result is checked after it stops.
double ours_export(const Instance& in, const fs::path& out) {
  ProgressReporter progress([](const ProgressPayload&) {});
  const auto t = std::chrono::steady_clock::now();
  auto r = exporter::write_mrpack(progress, {game_dir(), in.id}, out.string(), {"Bench", "1.0", "", ""}, in.include);
  const double s = seconds_since(t);
  if (!r) {
    std::fprintf(stderr, "export failed: %s\n", r.error().c_str());
    std::exit(1);
  }
  return s;
}

// Hashes every content file, known or not, but zips only the packed entries.
double yardstick_export(const Instance& in, const fs::path& out) {
  std::error_code ec;
  // zip updates an archive that already exists, so one left by the previous pair would change the
  // work being timed.
  fs::remove(out, ec);
  const auto t = std::chrono::steady_clock::now();
  std::string items;
  // The names go in unquoted, which works because make_instance puts no spaces in them. At 5000
  // files these are 1250 names of at most 17 characters, about 22 kB of command line.
  for (const auto& p : in.packed) items += " " + p;
  run_shell("cd " + quoted(in.dir) + " && find mods -type f -print0 | xargs -0 sha1sum >/dev/null && zip -r -q " +
            quoted(out) + items);
  return seconds_since(t);
}

double ours_preview(const Instance& in) {
  const auto t = std::chrono::steady_clock::now();
  auto r = exporter::export_preview({game_dir(), in.id});
  const double s = seconds_since(t);
  if (!r) {
    std::fprintf(stderr, "preview failed: %s\n", r.error().c_str());
    std::exit(1);
  }
  return s;
}

double yardstick_preview(const Instance& in) {
  const auto t = std::chrono::steady_clock::now();
  // The braces send the output of both commands to /dev/null.
  run_shell("cd " + quoted(in.dir) + " && { find mods -type f -print0 | xargs -0 -r sha1sum; du -sb .; } >/dev/null");
  return seconds_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  test::TempDir tmp;
  const fs::path gd = tmp / "gd";
  // The timed functions find the instances through game_dir(), so it has to give the same folder
  // that make_instance writes to.
  set_game_dir_override(gd);
  test::HttpsServer server;
  test::ScopedEnv env{server, {Service::ModrinthApi}};
  Known known;
  // Answers with an object holding just the hashes it knows. The map is captured by reference, so
  // the entries added below are seen too; all are in place before the first export.
  server.route("POST", "/v2/version_files", [&known](const test::Request& r) {
    Json out = Json::object();
    for (const auto& h : Json::parse(r.body).value("hashes", Json::array()))
      if (auto it = known.find(h.get<std::string>()); it != known.end()) out[it->first] = it->second;
    return test::Reply::json(out.dump());
  });

  std::vector<Instance> sizes;
  for (size_t n : {50, 500, 5000}) sizes.push_back(make_instance(gd, n, known));
  Instance empty = make_instance(gd, 0, known);
  empty.include.clear();

  std::printf("export_mrpack (half the content files known to Modrinth) against sha1sum + zip -r -q of the rest, %d pairs each\n", pairs);
  double first = 0;
  for (const auto& in : sizes) {
    std::vector<double> ratios, ours, theirs;
    // The two runs of a pair follow each other directly, so a slow spell of the machine tends to
    // affect both sides of its ratio.
    for (int i = 0; i < pairs; ++i) {
      ours.push_back(ours_export(in, tmp / "out.mrpack"));
      theirs.push_back(yardstick_export(in, tmp / "out.zip"));
      ratios.push_back(ours.back() / theirs.back());
    }
    const auto o = bench::spread_of(ours), y = bench::spread_of(theirs);
    const std::string what = "  " + std::to_string(in.files) + " files: ours " + std::to_string(o.median) +
                             " s, yardstick " + std::to_string(y.median) + " s, ratio";
    const auto r = bench::print_spread(what.c_str(), ratios, "%.2f", "x");
    // The sizes run in ascending order, so this keeps the median for 50 files, and that row prints
    // a growth of 1.0x.
    if (first == 0) first = o.median;
    std::printf("    growth of ours from 50 files: %.1fx\n", o.median / first);
    (void)r;
  }

  std::printf("export_preview against sha1sum + du -sb, %d pairs each\n", pairs);
  std::vector<double> fixed;
  // At least 10 runs, even when fewer pairs are asked for. With no content or config files, what
  // remains is the preview's fixed cost.
  for (int i = 0; i < std::max(pairs, 10); ++i) fixed.push_back(ours_preview(empty) * 1000);
  bench::print_spread("  empty instance (goal < 20 ms):", fixed, "%.1f", " ms");
  // Reset so that growth is measured against the preview's own time for 50 files, not the
  // export's.
  first = 0;
  for (const auto& in : sizes) {
    std::vector<double> ratios, ours;
    for (int i = 0; i < pairs; ++i) {
      ours.push_back(ours_preview(in));
      ratios.push_back(ours.back() / yardstick_preview(in));
    }
    const auto o = bench::spread_of(ours);
    const std::string what =
        "  " + std::to_string(in.files) + " files: ours " + std::to_string(o.median * 1000) + " ms, ratio";
    bench::print_spread(what.c_str(), ratios, "%.2f", "x");
    if (first == 0) first = o.median;
    std::printf("    growth of ours from 50 files: %.1fx\n", o.median / first);
  }
  // Takes the override away while the temporary folder still exists; tmp is destroyed only when
  // main returns.
  set_game_dir_override(std::nullopt);
  return 0;
}
