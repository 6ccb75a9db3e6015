// How does `disk_usage` grow with the game directory? Three directories ten
// times apart, laid out like a real one (most files in the asset store, then
// libraries, versions, instances, backups and loose files), each measured by
// the launcher and by `du -sb` in turn on a warm page cache; the median of the
// per-pair ratios and the launcher's growth are printed.
// Usage: bench_disk_usage [pairs, default 7]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../paired.h"
#include "core/disk_usage.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Files of 0..4095 bytes, written without building the content in memory.
void put(const fs::path& p, size_t bytes) {
  fs::create_directories(p.parent_path());
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    std::perror(p.c_str());
    std::exit(1);
  }
  ::close(fd);
}

void make_game_dir(const fs::path& gd, size_t files) {
  for (size_t i = 0; i < files; ++i) {
    const size_t size = (i * 2654435761u) % 4096;
    const std::string n = std::to_string(i);
    fs::path p;
    switch (i % 20) {
      case 0: case 1: case 2: p = gd / "libraries/org/group" / std::to_string(i % 97) / ("lib-" + n + ".jar"); break;
      case 3: p = gd / ("versions/v" + std::to_string(i % 13)) / ("f" + n); break;
      case 4: case 5: p = gd / ("instances/i" + std::to_string(i % 11)) / "config" / std::to_string(i % 31) / ("c" + n); break;
      case 6: p = gd / "backups/b" / ("w" + n); break;
      case 7: p = gd / "screens" / ("s" + n); break;
      default: {
        char hh[3];
        std::snprintf(hh, sizeof hh, "%02zx", i % 256);
        p = gd / "assets/objects" / hh / ("o" + n);
      }
    }
    put(p, size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  test::TempDir tmp;
  std::printf("disk_usage against du -sb, %d pairs each\n", pairs);
  double first = 0;
  for (size_t n : {1000, 10000, 100000}) {
    const fs::path gd = tmp / ("gd" + std::to_string(n));
    make_game_dir(gd, n);
    const std::string du = "du -sb '" + gd.string() + "' >/dev/null";
    std::vector<double> ratios, ours;
    (void)disk_usage_blocking(gd, {});  // the page cache warm for both
    for (int i = 0; i < pairs; ++i) {
      auto t = std::chrono::steady_clock::now();
      auto j = disk_usage_blocking(gd, {});
      ours.push_back(seconds_since(t));
      t = std::chrono::steady_clock::now();
      if (std::system(du.c_str()) != 0) return std::fprintf(stderr, "du failed\n"), 1;
      ratios.push_back(ours.back() / seconds_since(t));
    }
    const auto o = bench::spread_of(ours);
    const std::string what = "  " + std::to_string(n) + " files: ours " + std::to_string(o.median * 1000) +
                             " ms, ratio to du -sb (goal <= 1.5)";
    bench::print_spread(what.c_str(), ratios, "%.2f", "x");
    if (first == 0) first = o.median;
    std::printf("    growth of ours from 1,000 files: %.1fx\n", o.median / first);
    fs::remove_all(gd);
  }
  return 0;
}
