// How fast does the launcher back up a big world, against `zip -r -q -6` and
// `zip -r -q -0` on the same folder, and does its memory stay flat whatever
// the world's size?
// Usage: bench_backup [world MiB, default 1024] [mca|dat]
// The world's three large files are region files of other dimensions (mca,
// the default) or the game's gzip-compressed .dat files (dat: a level.dat, a
// map and a player's file, as a world with big saved data has; 500 MiB gives
// the 3 × 42 MiB of such a world).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Region files hold compressed chunks: mostly noise, some zero padding.
void write_region_like(const fs::path& p, uint64_t bytes, std::mt19937_64& rng) {
  std::ofstream out(p, std::ios::binary);
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t done = 0; done < bytes;) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = (i % 8 == 7) ? 0 : rng();
    const uint64_t n = std::min<uint64_t>(bytes - done, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

struct Run {
  int status = -1;
  double seconds = 0;
  long peak_kib = 0;
};

// A child started with fork and exec: its ru_maxrss is its own program's peak.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Run r;
  rusage ru{};
  ::wait4(pid, &r.status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = ru.ru_maxrss;
  return r;
}

// What the game's .dat files hold: gzip's header, then deflated NBT, which
// reads as noise.
void write_dat_like(const fs::path& p, uint64_t bytes, std::mt19937_64& rng) {
  write_region_like(p, bytes, rng);
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  f.write("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const bool dat = argc > 2 && std::string(argv[2]) == "dat";
  ostrel::test::TempDir tmp;
  const fs::path world = tmp / ".minecraft/saves/Bench World";
  fs::create_directories(world / "region");
  std::mt19937_64 rng(7);
  // Three large files take a quarter; the rest is 4 MiB region files.
  const uint64_t total = mib << 20, large = total / 12, region = 4ull << 20;
  // The large ones are region files of other dimensions, as in a long-played
  // world, or its saved data.
  for (int i = 0; i < 3 && !dat; ++i) {
    const fs::path dim = world / ("DIM" + std::to_string(i + 1)) / "region";
    fs::create_directories(dim);
    write_region_like(dim / "r.0.0.mca", large, rng);
  }
  if (dat) {
    fs::create_directories(world / "data");
    fs::create_directories(world / "playerdata");
    write_dat_like(world / "level.dat", large, rng);
    write_dat_like(world / "data/map_0.dat", large, rng);
    write_dat_like(world / "playerdata/0b7e4f2a-5d1c-4c8e-9a3b-6f2d8e1c7a90.dat", large, rng);
  }
  uint64_t left = total - 3 * large;
  for (int i = 0; left > 0; ++i) {
    const uint64_t n = std::min(left, region);
    write_region_like(world / "region" / ("r." + std::to_string(i) + ".0.mca"), n, rng);
    left -= n;
  }
  if (!dat) std::ofstream(world / "level.dat") << "level";
  std::printf("world: %llu MiB, three large %s files of %.1f MiB\n", static_cast<unsigned long long>(mib),
              dat ? ".dat" : ".mca", static_cast<double>(large) / (1 << 20));

  const std::string home = "HOME=" + tmp.path().string(), cfg = "XDG_CONFIG_HOME=" + (tmp / "cfg").string();
  const std::string args = "{\"path\":\"" + world.string() + "\"}";
  Run ours = run({OSTREL_BIN, "invoke", "backup_world", args}, {home, cfg});
  ::sync();
  auto zip_level = [&](const char* level) {
    ::sync();
    const fs::path out = tmp / (std::string("zip") + level + ".zip");
    return run({"sh", "-c", "cd \"" + world.parent_path().string() + "\" && zip -r -q -" + level + " \"" +
                                out.string() + "\" \"Bench World\""});
  };
  Run deflated = zip_level("6"), stored = zip_level("0");
  if (ours.status != 0 || deflated.status != 0 || stored.status != 0) {
    std::printf("failed: launcher status %d, zip status %d / %d\n", ours.status, deflated.status, stored.status);
    return 1;
  }
  std::printf("launcher: %.2f s, peak %.1f MB\n", ours.seconds, ours.peak_kib / 1024.0);
  std::printf("zip -r -q -6: %.2f s, peak %.1f MB\n", deflated.seconds, deflated.peak_kib / 1024.0);
  std::printf("zip -r -q -0: %.2f s, peak %.1f MB\n", stored.seconds, stored.peak_kib / 1024.0);
  std::printf("time ratio launcher/zip -6: %.2f (goal <= 1.00); launcher peak goal < 64 MB\n",
              ours.seconds / deflated.seconds);
  // Region and .dat files are stored as they are, so the backup should take about as long as storing everything.
  std::printf("time ratio launcher/zip -0: %.2f (goal <= 1.2)\n", ours.seconds / stored.seconds);
  return 0;
}
