// How fast does the launcher install a version, against curl --parallel
// --parallel-max 16 over HTTP/1.1 and aria2c -j16 fetching the same files from
// the same local server with the same trust store? The launcher is the real
// program run as a whole process, as a player starts it: `ostrel invoke
// launch_minecraft` on a fresh folder, timed to the moment it says the game
// started (the fixture game then prints its line and ends). The three run in
// turn, pair after pair, and the median of the per-pair ratios is reported.
// Then: does a launch of the installed version stay quick and make no request,
// and how much memory does the launcher take? Its peak is the program's own
// high-water mark (VmHWM) read when the game has started, so that neither this
// process nor the game is counted. BENCH_CHILD_WRAP (for example "heaptrack")
// is put before the launcher's command line when set, to profile it; the peak
// printed is then the wrapper's.
//
// BENCH_DELAY_MS=25 makes the server wait that long before each answer, as a
// distant host does. BENCH_H2=1 puts nghttpx (set up once with `apt-get
// install nghttp2-proxy`) in front of the server, so that the launcher speaks
// HTTP/2 to it; curl still fetches over HTTP/1.1 from the server itself. The
// server accepts a backlog of 1,024 connections.
// `bench_install --serve DIR [assets]` serves the version until DIR/stop
// exists and writes DIR/env.sh and DIR/curl-config.txt, for timing whole
// processes from outside:
//   sh -c '. DIR/env.sh; rm -rf DIR/home; exec ostrel invoke launch_minecraft "$(cat DIR/launch.json)"'
//   sh -c 'rm -rf DIR/curl; exec curl --http1.1 --parallel --parallel-max 16
//          --create-dirs --fail --silent --cacert DIR/bundle.pem --config DIR/curl-config.txt'
#include <algorithm>
#include <cctype>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../paired.h"
#include "core/download_engine.h"
#include "core/services.h"
#include "core/http.h"
#include "core/json.h"
#include "platform/process.h"
#include "support/h2_front.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "synthetic_version.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct StepTime {
  std::string name;
  double s = 0;  // when the stage first told of itself
};

struct ChildRun {
  double started_s = -1;  // the launcher says the game process started
  double wall_s = 0;      // the whole process, the game's short run included
  long peak_kib = 0;
  size_t requests = 0;
  std::vector<StepTime> steps;
  // From the first asset object's request to the last one's, as the server saw them.
  double objects_span_s = 0;
};

bool object_path(const std::string& p) {
  if (p.size() != 1 + 2 + 1 + 40 || p[0] != '/' || p[3] != '/' || p.compare(1, 2, p, 4, 2) != 0) return false;
  return std::all_of(p.begin() + 4, p.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

Json launch_request() {
  return {{"version", std::string("Release ") + bench::kVersionId},
          {"username", "Steve"},
          {"instanceId", "bench"},
          {"instanceName", "Bench"},
          {"ramGb", 2}};
}

// One launch by the real program in `home`, from its start to its end.
Result<ChildRun> run_child(test::FileServer& srv, const fs::path& home) {
  const size_t before = srv.total_hits();
  ChildRun r;
  auto on_line = [&](std::string_view line, double at) {
    if (line.find("\"event\":\"download-progress\"") == std::string_view::npos) return;
    const std::string stage = json_string_at(Json::parse(line, nullptr, false), "/payload/stage");
    if (!stage.empty() && std::none_of(r.steps.begin(), r.steps.end(), [&](const StepTime& s) { return s.name == stage; }))
      r.steps.push_back({stage, at});
  };
  OSTREL_TRY(bench::ProgramRun run,
             bench::run_program({"launch_minecraft", dump_compact(launch_request())}, home, "[ostrel] game started", on_line));
  r.started_s = run.marked_s;
  r.wall_s = run.wall_s;
  r.peak_kib = run.peak_kib;
  r.requests = srv.total_hits() - before;
  const auto log = srv.server().requests();
  std::optional<std::chrono::steady_clock::time_point> first, last;
  for (size_t i = before; i < log.size(); ++i) {
    if (!object_path(log[i].path)) continue;
    if (!first) first = log[i].received;
    last = log[i].received;
  }
  if (first) r.objects_span_s = std::chrono::duration<double>(*last - *first).count();
  return r;
}

void print_steps(const ChildRun& run) {
  for (const auto& s : run.steps) std::printf("    %-12s from %7.1f ms\n", s.name.c_str(), s.s * 1000);
  std::printf("    %-12s at   %7.1f ms\n", "game started", run.started_s * 1000);
}

// A yardstick tool's run, timed; nothing (and its output) when it fails.
std::optional<double> timed_tool(const char* label, const std::vector<std::string>& argv, bool tells_on_stderr) {
  auto t = std::chrono::steady_clock::now();
  auto r = platform::run_capture(argv, std::chrono::minutes(10));
  double s = seconds_since(t);
  if (!r || !r->status.success()) {
    const std::string said = r ? (tells_on_stderr ? r->err : r->out).substr(0, 2000) : "";
    std::printf("%s failed (%s)\n%s\n", label, r ? r->status.describe().c_str() : r.error().c_str(), said.c_str());
    return std::nullopt;
  }
  return s;
}

// aria2c -j16 on an input file of the same addresses; nothing when it is absent.
std::optional<double> run_aria2(const bench::SyntheticVersion& v, const std::string& direct, const fs::path& dir,
                                const fs::path& ca) {
  auto probe = platform::run_capture({"aria2c", "--version"}, std::chrono::seconds(10));
  if (!probe || !probe->status.success()) {
    std::printf("aria2c:              skipped (not installed; apt-get install aria2)\n");
    return std::nullopt;
  }
  const fs::path input = dir.parent_path() / "aria2-input.txt";
  {
    std::ofstream f(input);
    for (const auto& x : v.fetches)
      f << direct << x.file.path << "\n  out=" << x.dest << "\n  checksum=sha-1=" << x.file.sha1 << "\n";
  }
  return timed_tool("aria2c:             ",
                    {"aria2c", "-j16", "--input-file=" + input.string(), "--dir=" + dir.string(),
                     "--ca-certificate=" + ca.string(), "--file-allocation=none", "--allow-overwrite=true",
                     "--auto-file-renaming=false", "--summary-interval=0", "--console-log-level=warn",
                     "--download-result=hide"},
                    false);
}

// curl's list of the same files, asked of the server itself (`direct`, not a
// front before it), written into `dir`.
fs::path curl_config(const bench::SyntheticVersion& v, const std::string& direct, const fs::path& dir,
                     const fs::path& config) {
  std::ofstream f(config);
  for (const auto& x : v.fetches)
    f << "url = \"" << direct << x.file.path << "\"\noutput = \"" << (dir / x.dest).string() << "\"\n";
  return config;
}

// curl --parallel --parallel-max 16 over HTTP/1.1, trusting the same
// authorities (the system bundle and the server's); nothing when it is absent.
std::optional<double> run_curl(const bench::SyntheticVersion& v, const std::string& direct, const fs::path& dir,
                               const fs::path& bundle) {
  const fs::path config = curl_config(v, direct, dir, dir.parent_path() / "curl-config.txt");
  return timed_tool("curl --parallel:    ",
                    {"curl", "--http1.1", "--parallel", "--parallel-max", "16", "--create-dirs", "--fail", "--silent",
                     "--show-error", "--cacert", bundle.string(), "--config", config.string()},
                    true);
}

// The system bundle and the test authorities in one file, as the launcher trusts them.
fs::path combined_bundle(const fs::path& dir, const std::vector<fs::path>& cas) {
  const fs::path out = dir / "bundle.pem";
  std::ofstream f(out, std::ios::binary);
  f << test::read_file("/etc/ssl/certs/ca-certificates.crt");
  for (const auto& ca : cas) f << "\n" << test::read_file(ca);
  return out;
}

long env_number(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : 0;
}

// Where the launcher is pointed: the server itself, or nghttpx before it
// (BENCH_H2), with every service address and the trusted authorities set for
// the child processes.
struct Setup {
  std::unique_ptr<test::Http2Front> front;
  test::ScopedEnv env;
  std::string base;  // what the launcher asks
  fs::path bundle;
  long delay_ms = 0;
};

Result<bool> set_up(test::FileServer& srv, const fs::path& dir, Setup& s) {
  s.delay_ms = env_number("BENCH_DELAY_MS");
  if (s.delay_ms > 0) srv.server().add_fault(test::Fault::slow("/.*", std::chrono::milliseconds(s.delay_ms)));
  s.base = srv.server().url();
  std::vector<fs::path> cas = {srv.server().ca_file()};
  if (env_number("BENCH_H2") > 0) {
    if (test::Http2Front::program().empty()) return fail("BENCH_H2: nghttpx is not installed (apt-get install nghttp2-proxy)");
    fs::create_directories(dir / "front");
    s.front = std::make_unique<test::Http2Front>(srv.server(), dir / "front", 100, 64);
    if (!s.front->started()) return fail("BENCH_H2: nghttpx did not start");
    s.base = s.front->url();
    cas.push_back(s.front->cert());
    for (const auto& [name, value] : srv.server().env({Service::MojangMeta, Service::MojangData, Service::MojangLauncher,
                                                       Service::MojangLauncherMeta, Service::Libraries,
                                                       Service::Resources, Service::FabricMaven}))
      if (name != "OSTREL_CA_FILE") s.env.set(name, s.base);
  }
  s.bundle = combined_bundle(dir, cas);
  s.env.set("OSTREL_CA_FILE", s.bundle.string());
  if (s.front) {
    OSTREL_TRY(HttpClient client, http_client());
    if (!test::wait_until([&] { return client.get(s.base + "/").ok(); }, std::chrono::seconds(20)))
      return fail("BENCH_H2: nghttpx does not answer");
  }
  return true;
}

// Until DIR/stop exists, the version served as set up, and the files that
// time whole processes against it.
int serve_until_ended(const fs::path& dir, size_t assets) {
  test::FileServer srv;
  Setup setup;
  fs::create_directories(dir);
  if (auto r = set_up(srv, dir, setup); !r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
  bench::SyntheticOptions opts;
  opts.client_jar = test::read_file(OSTREL_FIXTURE_GAME_JAR);
  opts.java_program = OSTREL_JAVA_BIN;
  opts.assets = assets;
  if (setup.front) opts.public_base = setup.base;
  auto v = bench::serve_synthetic_version(srv, opts);
  curl_config(v, srv.server().url(), dir / "curl", dir / "curl-config.txt");
  {
    std::ofstream env(dir / "env.sh");
    env << "export OSTREL_CA_FILE='" << setup.bundle.string() << "'\n";
    for (const auto& [name, value] : srv.server().env({Service::MojangMeta, Service::MojangData, Service::MojangLauncher,
                                                       Service::MojangLauncherMeta, Service::Libraries,
                                                       Service::Resources, Service::FabricMaven}))
      if (name != "OSTREL_CA_FILE") env << "export " << name << "='" << (setup.front ? setup.base : *value) << "'\n";
    for (const auto& [name, value] : bench::program_env(dir / "home")) env << "export " << name << "='" << value << "'\n";
    env << "mkdir -p \"$XDG_RUNTIME_DIR\"\n";
  }
  std::ofstream(dir / "launch.json") << dump_compact(launch_request());
  std::printf("serving %zu files, %.1f MiB at %s (%s, %ld ms before each answer)\n", v.fetches.size(),
              v.bytes / 1048576.0, setup.base.c_str(), setup.front ? "HTTP/2 through nghttpx" : "HTTP/1.1",
              setup.delay_ms);
  std::fflush(stdout);
  // Ended by a file, not a signal, so that the front is ended with it.
  while (!fs::exists(dir / "stop")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--serve")
    return serve_until_ended(argv[2], argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4000);

  test::FileServer srv;
  test::TempDir tmp;
  Setup setup;
  if (auto r = set_up(srv, tmp.path(), setup); !r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
  bench::SyntheticOptions opts;
  if (setup.front) opts.public_base = setup.base;
  opts.client_jar = test::read_file(OSTREL_FIXTURE_GAME_JAR);
  opts.java_program = OSTREL_JAVA_BIN;
  // Smaller runs for profiling: bench_install [assets] [runtime MiB] [pairs]
  if (argc > 1) opts.assets = std::strtoul(argv[1], nullptr, 10);
  if (argc > 2) opts.runtime_bytes = std::strtoull(argv[2], nullptr, 10) << 20;
  auto t = std::chrono::steady_clock::now();
  auto v = bench::serve_synthetic_version(srv, opts);
  std::printf("synthetic version:   %zu files, %.1f MiB (made in %.1f s)\n", v.fetches.size(), v.bytes / 1048576.0,
              seconds_since(t));

  const int pairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const fs::path& bundle = setup.bundle;
  std::printf("server:              %s, %ld ms before each answer\n",
              setup.front ? "HTTP/2 through nghttpx (100 streams a connection)" : "HTTP/1.1", setup.delay_ms);
  if (setup.delay_ms > 0)
    std::printf("    objects / %zu streams x delay: %.2f s; / 16 connections: %.2f s\n", kMaxStreams,
                static_cast<double>(opts.assets) / kMaxStreams * setup.delay_ms / 1000.0,
                static_cast<double>(opts.assets) / 16 * setup.delay_ms / 1000.0);
  std::optional<ChildRun> fresh;
  std::vector<double> vs_curl, vs_aria, ours_s, curl_s;
  bool have_curl = true, have_aria = true;
  for (int p = 0; p < pairs; ++p) {
    std::error_code ec;
    fs::remove_all(tmp / "ours", ec);
    auto run = run_child(srv, tmp / "ours");
    if (!run) return std::fprintf(stderr, "%s\n", run.error().c_str()), 1;
    ours_s.push_back(run->started_s);
    const double ours = run->started_s;
    if (p == 0) {
      std::printf("fresh install (ours): %.2f s until the game started, %.2f s for the process, %zu requests\n",
                  run->started_s, run->wall_s, run->requests);
      print_steps(*run);
    }
    fresh = std::move(*run);
    if (have_curl) {
      fs::remove_all(tmp / "curl", ec);
      auto c = run_curl(v, srv.server().url(), tmp / "curl", bundle);
      if (c) {
        vs_curl.push_back(ours / *c);
        curl_s.push_back(*c);
      } else {
        have_curl = false;
      }
    }
    if (have_aria) {
      fs::remove_all(tmp / "aria2", ec);
      auto a = run_aria2(v, srv.server().url(), tmp / "aria2", srv.server().ca_file());
      if (a) vs_aria.push_back(ours / *a);
      else have_aria = false;
    }
  }
  bench::print_spread("fresh install (ours):", ours_s, "%.2f", " s");
  if (!vs_curl.empty()) {
    bench::print_spread("curl --parallel-max 16 (HTTP/1.1):", curl_s, "%.2f", " s");
    auto r = bench::print_spread("ratio ours/curl --parallel-max 16:", vs_curl, "%.2f");
    if (setup.front) std::printf("    (goal over HTTP/2 <= 0.4: %s)\n", verdict(r.median <= 0.4));
    else std::printf("    (goal <= 1.1: %s)\n", verdict(r.median <= 1.1));
  }
  if (!vs_aria.empty()) bench::print_spread("ratio ours/aria2c -j16:", vs_aria, "%.2f");

  // A launch of the installed version: the median of a few, each a fresh process.
  std::vector<ChildRun> checks;
  size_t check_requests = 0;
  for (int i = 0; i < 5; ++i) {
    auto again = run_child(srv, tmp / "ours");
    if (!again) return std::fprintf(stderr, "%s\n", again.error().c_str()), 1;
    check_requests += again->requests;
    checks.push_back(std::move(*again));
  }
  std::sort(checks.begin(), checks.end(), [](const ChildRun& a, const ChildRun& b) { return a.started_s < b.started_s; });
  const ChildRun& median = checks[checks.size() / 2];
  std::printf("installed launch:    %.1f ms median of %zu (%.1f to %.1f) until the game started\n",
              median.started_s * 1000, checks.size(), checks.front().started_s * 1000, checks.back().started_s * 1000);
  std::printf("    requests during those launches: %zu (must be 0: %s)\n", check_requests, verdict(check_requests == 0));
  print_steps(median);

  // The asset objects, from the first one asked to the last one answered,
  // beside the time they take with every stream (or connection) busy.
  if (setup.delay_ms > 0 && fresh->objects_span_s > 0) {
    const size_t lanes = setup.front ? kMaxStreams : kMaxTransfers;
    const double took = fresh->objects_span_s + setup.delay_ms / 1000.0;
    const double floor_s = static_cast<double>(opts.assets) / lanes * setup.delay_ms / 1000.0;
    std::printf("asset objects:       %.2f s from the first asked to the last answered, %.2f x objects / %zu %s x delay",
                took, took / floor_s, lanes, setup.front ? "streams" : "connections");
    if (setup.front) std::printf(" (goal <= 1.2: %s)", verdict(took / floor_s <= 1.2));
    std::printf("\n");
  }
  const double peak = fresh->peak_kib / 1024.0;
  std::printf("launcher memory:     peak %.1f MiB for %zu objects (goal < 48 MiB: %s), %.1f MiB for the installed launch\n",
              peak, opts.assets, verdict(peak < 48), median.peak_kib / 1024.0);
  return 0;
}
