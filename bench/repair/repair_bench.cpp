// How fast does the repair check an installed version, and in how much memory?
// First the real program as a player runs it: `ostrel invoke repair_instance`
// as a whole process over an installed synthetic version of 40,000 asset
// objects (a few of them damaged or gone, which it must fetch again), against
// `find … -print0 | xargs -0 -P8 -n64 sha1sum` over the same folders, with
// the program's peak memory beside them. Then its verification alone, in this
// process, against `xargs -0 -P<processors> sha1sum` on two folders: 12,000
// small files (about 350 MB, like an asset store) and 2,400 mostly large ones
// (like libraries and a runtime). Each pair runs in turn on a warm page cache;
// the median of the per-pair ratios is printed.
// Usage: bench_repair [pairs, default 10] [objects, default 40000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../paired.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/progress.h"
#include "game/repair.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "synthetic_version.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Files of the given sizes under dir/<hh>/, each with its SHA-1 and size.
std::vector<game::RepairFile> make_files(const fs::path& dir, const std::vector<size_t>& sizes) {
  std::mt19937_64 rng(42);
  std::vector<game::RepairFile> list;
  std::string body;
  for (size_t i = 0; i < sizes.size(); ++i) {
    body.resize(sizes[i]);
    for (size_t k = 0; k < body.size(); k += 8) {
      uint64_t x = rng();
      std::memcpy(body.data() + k, &x, std::min<size_t>(8, body.size() - k));
    }
    const std::string hash = sha1_hex(body);
    const fs::path p = dir / hash.substr(0, 2) / hash;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    list.push_back({body.size(), "", p, hash, false});
  }
  return list;
}

double run_ours(const std::vector<game::RepairFile>& list) {
  ProgressReporter progress([](const ProgressPayload&) {});
  auto t = std::chrono::steady_clock::now();
  auto bad = game::verify_files_blocking(list, progress);
  const double s = seconds_since(t);
  if (!bad.empty()) std::fprintf(stderr, "%zu files failed the check\n", bad.size());
  return s;
}

double run_xargs(const fs::path& dir, unsigned procs) {
  const std::string cmd = "find '" + dir.string() + "' -type f -print0 | xargs -0 -P" + std::to_string(procs) +
                          " sha1sum > /dev/null";
  auto t = std::chrono::steady_clock::now();
  auto r = platform::run_capture({"/bin/sh", "-c", cmd}, std::chrono::minutes(10));
  const double s = seconds_since(t);
  if (!r || !r->status.success()) std::fprintf(stderr, "xargs sha1sum failed\n");
  return s;
}

double run_shell(const std::string& cmd) {
  auto t = std::chrono::steady_clock::now();
  auto r = platform::run_capture({"/bin/sh", "-c", cmd}, std::chrono::minutes(10));
  const double s = seconds_since(t);
  if (!r || !r->status.success()) std::fprintf(stderr, "%s failed\n", cmd.c_str());
  return s;
}

// The whole program's repair of an installed version with `objects` asset
// objects; false when it did not find and fetch again what was broken.
bool whole_program(size_t objects, int pairs) {
  test::FileServer srv;
  test::TempDir tmp;
  bench::SyntheticOptions opts;
  opts.assets = objects;
  opts.runtime_bytes = 1 << 20;  // the repair does not check the runtime
  opts.client_jar = test::read_file(OSTREL_FIXTURE_GAME_JAR);
  opts.java_program = OSTREL_JAVA_BIN;
  auto t = std::chrono::steady_clock::now();
  auto v = bench::serve_synthetic_version(srv, opts);
  const fs::path home = tmp.path();
  const fs::path game = home / ".minecraft";
  if (auto installed = bench::run_install_steps(game); !installed) {
    std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
    return false;
  }
  std::printf("installed version:   %zu asset objects, %.0f MB (made and installed in %.1f s)\n", objects,
              v.bytes / 1e6, seconds_since(t));
  // Three objects damaged at their size and two gone.
  size_t damaged = 0, gone = 0;
  for (const auto& f : v.fetches) {
    if (f.dest.rfind("assets/objects/", 0) != 0) continue;
    if (damaged < 3) {
      std::ofstream(game / f.dest, std::ios::binary) << std::string(f.file.size, 'x');
      ++damaged;
    } else if (gone < 2) {
      fs::remove(game / f.dest);
      ++gone;
    } else {
      break;
    }
  }
  const std::vector<std::string> repair = {"repair_instance", dump_compact(Json{{"version", bench::kVersionId}})};
  const std::string done_mark = "Проверка завершена";
  auto first = bench::run_program(repair, home, done_mark);
  if (!first) {
    std::fprintf(stderr, "%s\n", first.error().c_str());
    return false;
  }
  const Json report = Json::parse(first->answer, nullptr, false);
  const auto count = [&](const char* key) { return report.is_object() ? report.value(key, uint64_t{0}) : 0; };
  const bool found = count("corrupt") == damaged && count("missing") == gone && count("repaired") == damaged + gone &&
                     report.value("failed", Json::array()).empty();
  std::printf("repair of the damaged version: %.2f s, %llu files checked, %llu damaged and %llu missing fetched again (%s)\n",
              first->wall_s, static_cast<unsigned long long>(count("checked")),
              static_cast<unsigned long long>(count("corrupt")), static_cast<unsigned long long>(count("missing")),
              found ? "ok" : "MISSED");
  const std::string yardstick = "find '" + (game / "versions").string() + "' '" + (game / "libraries").string() +
                                "' '" + (game / "assets").string() +
                                "' -type f -print0 | xargs -0 -P8 -n64 sha1sum > /dev/null";
  (void)run_shell(yardstick);
  std::vector<double> ours_s, theirs_s, ratios, peaks;
  for (int p = 0; p < pairs; ++p) {
    auto run = bench::run_program(repair, home, done_mark);
    if (!run) {
      std::fprintf(stderr, "%s\n", run.error().c_str());
      return false;
    }
    const double b = run_shell(yardstick);
    ours_s.push_back(run->wall_s);
    theirs_s.push_back(b);
    ratios.push_back(run->wall_s / b);
    peaks.push_back(run->peak_kib / 1024.0);
  }
  std::printf("whole program, %zu objects:\n", objects);
  bench::print_spread("    ostrel repair_instance:", ours_s, "%.3f", " s");
  bench::print_spread("    xargs -P8 -n64 sha1sum:", theirs_s, "%.3f", " s");
  bench::print_spread("    ratio ours/xargs:      ", ratios, "%.2f");
  std::printf("    peak memory: %.1f MiB for the damaged version (goal < 48 MiB: %s)\n", first->peak_kib / 1024.0,
              first->peak_kib / 1024.0 < 48 ? "ok" : "MISSED");
  bench::print_spread("    peak memory, checks:   ", peaks, "%.1f", " MiB");
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const size_t objects = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 40000;
  if (!whole_program(objects, pairs)) return 1;
  const unsigned procs = std::max(1u, std::thread::hardware_concurrency());
  test::TempDir tmp;

  std::mt19937 rng(7);
  std::vector<size_t> small, large;
  // About 29 KiB on average: 12,000 files, some 350 MB.
  std::uniform_int_distribution<size_t> small_size(1000, 57000);
  for (int i = 0; i < 12000; ++i) small.push_back(small_size(rng));
  // Mostly 100 to 600 KiB, a few of 8 to 24 MiB: about 1 GB.
  std::uniform_int_distribution<size_t> mid(100 << 10, 600 << 10), big(8 << 20, 24 << 20);
  for (int i = 0; i < 2400; ++i) large.push_back(i % 200 == 0 ? big(rng) : mid(rng));

  struct Instance {
    const char* name;
    fs::path dir;
    std::vector<game::RepairFile> list;
  };
  std::vector<Instance> instances;
  for (auto [name, sizes] : {std::pair{"12,000 small files", &small}, std::pair{"2,400 mostly large files", &large}}) {
    auto t = std::chrono::steady_clock::now();
    fs::path dir = tmp / (name[0] == '1' ? "small" : "large");
    auto list = make_files(dir, *sizes);
    uint64_t bytes = 0;
    for (const auto& f : list) bytes += *f.size;
    std::printf("%-26s %.0f MB (made in %.1f s)\n", name, bytes / 1e6, seconds_since(t));
    instances.push_back({name, dir, std::move(list)});
  }
  std::printf("workers: %u of %u processors; xargs -P%u\n", game::verify_worker_count(procs), procs, procs);

  for (const auto& in : instances) {
    // Both read everything once first: the page cache is warm for each pair alike.
    (void)run_ours(in.list);
    (void)run_xargs(in.dir, procs);
    std::vector<double> ratios, ours_s, theirs_s;
    for (int p = 0; p < pairs; ++p) {
      const double a = run_ours(in.list);
      const double b = run_xargs(in.dir, procs);
      ours_s.push_back(a);
      theirs_s.push_back(b);
      ratios.push_back(a / b);
    }
    std::printf("%s:\n", in.name);
    bench::print_spread("    ours:            ", ours_s, "%.3f", " s");
    bench::print_spread("    xargs sha1sum:   ", theirs_s, "%.3f", " s");
    auto r = bench::print_spread("    ratio ours/xargs:", ratios, "%.2f");
    std::printf("    (goal <= 1.0: %s)\n", r.median <= 1.0 ? "ok" : "MISSED");
  }
  return 0;
}
