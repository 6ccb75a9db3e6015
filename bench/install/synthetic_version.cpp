/*
 * Builds a made-up game version in memory, serves it, and measures either the install steps in
 * this process or the whole program as a child. The documents are built from the leaves up, since
 * each one quotes the URL, hash and size of the files it names, and the fetch list is put together
 * only afterwards, in launch order. The in-process run cuts a single clock into named steps. The
 * child run reads both output pipes on their own threads and stamps the moment a marked line
 * appears.
 */
#include "synthetic_version.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/digest.h"
#include "core/http.h"
#include "core/progress.h"
#include "core/download_engine.h"
#include "game/assets.h"
#include "game/install.h"
#include "game/java_detect.h"
#include "game/java_runtime.h"
#include "game/libraries.h"
#include "game/version_profile.h"
#include "platform/process.h"
#include "platform/target.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::bench {

using test::Served;

namespace {

constexpr const char* kRuntimeIndex = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
// Ties three places together: the key in the runtime index, the component the version JSON asks
// for, and the folder names in the runtime's install path.
constexpr const char* kComponent = "java-runtime-bench";

// A jar of roughly `size` bytes: incompressible entries of 8 KB.
std::string library_jar(size_t size, unsigned seed, bool natives) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (natives) {
    entries.push_back({"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"});
    entries.push_back({"libbench" + std::to_string(seed) + ".so", test::bytes_of(size, seed)});
  } else {
    // Cuts `size` into 8192-byte entries with a shorter last one: 20000 bytes give 8192, 8192 and
    // 3616. Seeds step by 1000 per jar, so entries of different jars do not share a seed while a
    // jar has at most 1000 of them.
    for (size_t at = 0, k = 0; at < size; at += 8192, ++k)
      entries.push_back({"org/bench/l" + std::to_string(seed) + "/C" + std::to_string(k) + ".class",
                         test::bytes_of(std::min<size_t>(8192, size - at), seed * 1000 + k)});
  }
  test::TempDir t;
  test::write_zip(t / "lib.jar", entries);
  return test::read_file(t / "lib.jar");
}

}  // namespace

SyntheticVersion serve_synthetic_version(test::FileServer& srv, const SyntheticOptions& o) {
  SyntheticVersion v;
  // The URL is swapped before the caller sees it, so every document built from the result names
  // the public address. The path, hash and size stay those of the server's own copy.
  auto serve = [&](const std::string& path, const std::string& content) {
    Served s = srv.serve(path, content);
    if (!o.public_base.empty()) s.url = o.public_base + s.path;
    return s;
  };
  auto add = [&](const Served& s, std::string dest) {
    v.bytes += s.size;
    v.fetches.push_back({s, std::move(dest)});
    return s;
  };
  const std::string id = kVersionId;

  // Libraries: the first carries natives for this system.
  Json libraries = Json::array();
  std::vector<Fetch> lib_fetches;
  for (size_t i = 0; i < o.libraries; ++i) {
    const bool natives = i == 0;
    const std::string n = "lib" + std::to_string(i);
    const std::string path = "org/bench/" + n + "/1.0/" + n + "-1.0" + (natives ? "-natives-linux" : "") + ".jar";
    // Spreads sizes from 20 KB up to just under 1220 KB, the same on every run: jar 0 asks for
    // 20480 bytes, jar 1 for 125209, and jar 12 wraps round to 48428. This is the payload before
    // zipping; the documents quote the size of the finished jar.
    const size_t size = 20 * 1024 + (i * 104729) % (1200 * 1024);
    Served s = serve("/libs/" + path, library_jar(size, static_cast<unsigned>(i + 1), natives));
    lib_fetches.push_back({s, "libraries/" + path});
    Json art = {{"path", path}, {"url", s.url}, {"sha1", s.sha1}, {"size", s.size}};
    if (natives) {
      libraries.push_back({{"name", "org.bench:" + n + ":1.0"},
                           {"natives", {{"linux", "natives-linux"}}},
                           {"downloads", {{"classifiers", {{"natives-linux", art}}}}}});
    } else {
      libraries.push_back({{"name", "org.bench:" + n + ":1.0"}, {"downloads", {{"artifact", art}}}});
    }
  }

  // Assets: distinct objects of 1 to 50 KB.
  Json objects = Json::object();
  std::vector<Fetch> asset_fetches;
  for (size_t i = 0; i < o.assets; ++i) {
    // Steps through the range and wraps: object 0 has 1024 bytes, object 1 has 8943, object 7 has
    // 6281. No object exceeds 51199 bytes.
    const size_t size = 1024 + (i * 7919) % (49 * 1024);
    std::string data = test::bytes_of(size, static_cast<unsigned>(100000 + i));
    // Objects are stored by content, so the hash decides both the URL and the place on disk: a
    // hash starting with ab lies in folder ab. The readable name exists only in the index, grouped
    // by hundreds, so object 250 is minecraft/bench/2/object250.ogg.
    const std::string h = sha1_hex(data);
    Served s = serve("/" + h.substr(0, 2) + "/" + h, data);
    asset_fetches.push_back({s, "assets/objects/" + h.substr(0, 2) + "/" + h});
    objects["minecraft/bench/" + std::to_string(i / 100) + "/object" + std::to_string(i) + ".ogg"] = {
        {"hash", h}, {"size", size}};
  }
  Served index = serve("/meta/indexes/bench.json", dump_compact(Json{{"objects", objects}}));

  // The Java runtime: a small bin/java that hands over to a real JVM, and one large file.
  Served java = serve("/data/runtime/java", "#!/bin/sh\nexec " + o.java_program + " \"$@\"\n");
  Served modules = serve("/data/runtime/modules", test::bytes_of(o.runtime_bytes, 7));
  auto raw = [](const Served& s) { return Json{{"raw", {{"url", s.url}, {"sha1", s.sha1}, {"size", s.size}}}}; };
  Json runtime_manifest = {{"files",
                            {{"bin", {{"type", "directory"}}},
                             {"bin/java", {{"type", "file"}, {"executable", true}, {"downloads", raw(java)}}},
                             {"lib", {{"type", "directory"}}},
                             {"lib/modules", {{"type", "file"}, {"executable", false}, {"downloads", raw(modules)}}}}}};
  Served rt = serve("/meta/runtime/bench-manifest.json", dump_compact(runtime_manifest));
  Served rt_index = serve(
      kRuntimeIndex,
      dump_compact(Json{{"linux",
                         {{kComponent,
                           {{{"manifest", {{"url", rt.url}, {"sha1", rt.sha1}, {"size", rt.size}}},
                             {"version", {{"name", "17.0.8"}}}}}}}}}));

  Served client = serve("/data/client.jar", o.client_jar);
  // The ${...} words are served literally, as placeholders for the launcher to fill in. The assets
  // id must agree with the index file name bench.json in the fetch list.
  Json version = {
      {"id", id},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"assets", "bench"},
      {"assetIndex", {{"id", "bench"}, {"url", index.url}, {"sha1", index.sha1}, {"size", index.size}}},
      {"downloads", {{"client", {{"url", client.url}, {"sha1", client.sha1}, {"size", client.size}}}}},
      {"javaVersion", {{"component", kComponent}, {"majorVersion", 17}}},
      {"libraries", libraries},
      {"arguments",
       {{"game",
         {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
          "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
          "--accessToken", "${auth_access_token}"}},
        {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}}};
  Served vj = serve("/meta/v1/packages/" + id + ".json", dump_compact(version));
  Json entry = {{"id", id}, {"type", "release"}, {"url", vj.url}, {"releaseTime", "2023-06-12T13:25:51+00:00"},
                {"sha1", vj.sha1}};
  Served manifest = serve(
      "/mc/game/version_manifest_v2.json",
      dump_compact(Json{{"latest", {{"release", id}, {"snapshot", id}}}, {"versions", Json::array({entry})}}));

  // In the order a launch asks for them.
  add(manifest, "bench-meta/version_manifest_v2.json");
  add(vj, "versions/" + id + "/" + id + ".json");
  add(client, "versions/" + id + "/" + id + ".jar");
  for (auto& f : lib_fetches) add(f.file, f.dest);
  add(index, "assets/indexes/bench.json");
  for (auto& f : asset_fetches) add(f.file, f.dest);
  add(rt_index, "bench-meta/java-runtime-all.json");
  add(rt, "bench-meta/java-runtime-manifest.json");
  // The component name comes twice, around the system name:
  // runtime/java-runtime-bench/linux/java-runtime-bench/.
  const std::string home = std::string("runtime/") + kComponent + "/linux/" + kComponent + "/";
  add(java, home + "bin/java");
  add(modules, home + "lib/modules");
  return v;
}

Result<InstallRun> run_install_steps(const fs::path& game_dir) {
  using Clock = std::chrono::steady_clock;
  InstallRun run;
  const auto start = Clock::now();
  auto t = start;
  // Each lap names the work that has just ended and runs from the previous lap: calls at 5 ms and
  // 12 ms record 5 and 7. The clock is read once per call, so no time is lost between steps.
  auto lap = [&](const char* name) {
    auto now = Clock::now();
    run.steps.push_back({name, std::chrono::duration<double, std::milli>(now - t).count()});
    t = now;
  };
  OSTREL_TRY(HttpClient plain, http_client());
  DownloadEngine engine(plain);
  const HttpClient& client = engine.client();
  ProgressReporter progress([](const ProgressPayload&) {});
  const platform::Target& target = platform::current_target();
  lap("client");
  // The version JSON is loaded only when it is not on disk yet, so a second run on the same folder
  // has a shorter version step.
  if (!fs::is_regular_file(game::version_json_path(game_dir, kVersionId)))
    OSTREL_CHECK(game::load_version_profile(game_dir, kVersionId, client, progress));
  OSTREL_TRY(game::VersionProfile profile, game::resolve_version_profile(game_dir, kVersionId, client, progress));
  lap("version");
  game::InstallRequest files;
  files.game_dir = game_dir;
  files.instance_dir = game_dir / "instances/bench";
  // The request holds plain pointers, so the profile and target must outlive the install call.
  files.profile = &profile;
  files.target = &target;
  files.places = game::search_places_from_env(target);
  // The hook runs once every stage has checked its files and queued what is missing.
  files.after_client_jar = [&](const fs::path&) { lap("checks, client.jar"); };
  OSTREL_TRY(game::InstalledGame installed, game::install_game_files(files, engine, progress));
  // Counts from the hook's lap; had the hook not run, this step would include the checks as well.
  lap("libraries, assets, java");
  const auto& libs = installed.libraries;
  const auto& java = installed.java;
  run.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.class_path = libs.class_path;
  run.java = java.program;
  return run;
}

// Only names the folders and creates none; run_program makes home/run before it spawns the child.
std::vector<std::pair<std::string, std::string>> program_env(const fs::path& home) {
  std::vector<std::pair<std::string, std::string>> env;
  for (const char* k : {"HOME", "APPDATA"}) env.emplace_back(k, home.string());
  env.emplace_back("XDG_CONFIG_HOME", (home / "cfg").string());
  env.emplace_back("XDG_RUNTIME_DIR", (home / "run").string());
  return env;
}

namespace {

// Takes the number from a line such as "VmHWM:   51200 kB": the label is 6 characters long, and
// atol skips the blanks and stops at the unit. Returns 0 when the file cannot be read or has no
// such line.
long peak_kib(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

Result<ProgramRun> run_program(const std::vector<std::string>& args, const fs::path& home, std::string_view mark,
                               const std::function<void(std::string_view line, double at_s)>& on_line) {
  using Clock = std::chrono::steady_clock;
  std::error_code ec;
  fs::create_directories(home / "run", ec);
  platform::SpawnOptions o;
  // Split at blanks with no regard for quotes: "taskset -c 0" puts three words before the program.
  // The child's pid is then the wrapper's, so the peak is the program's own only if the wrapper
  // replaces itself by exec.
  if (const char* wrap = std::getenv("BENCH_CHILD_WRAP")) {
    std::istringstream words(wrap);
    for (std::string w; words >> w;) o.argv.push_back(w);
  }
  o.argv.push_back(OSTREL_BIN);
  o.argv.push_back("invoke");
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env_add = program_env(home);
  // Started before the spawn, so the times include creating the process.
  const auto t0 = Clock::now();
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  OSTREL_TRY(platform::Child child, platform::spawn(o));
  ProgramRun r;
  std::string err_tail;
  // Two threads drain the pipes at the same time, because a child blocks once a pipe nobody reads
  // is full. They write different fields of `r`, so no lock is needed as long as nothing else
  // reads it before the joins. `on_line` is called on this thread.
  std::thread err([&, fd = child.take_stderr(), pid = child.pid()] {
    each_line(fd, [&](std::string_view line) {
      const double at = since();
      // A negative `marked_s` means not seen yet, so only the first match counts. The peak is read
      // at once, while the process still has its memory to report.
      if (r.marked_s < 0 && line.find(mark) != std::string_view::npos) {
        r.marked_s = at;
        r.peak_kib = peak_kib(pid);
      }
      if (on_line) on_line(line, at);
      err_tail.append(line).append("\n");
      // Keeps only the end of the log for the failure message: at 8100 characters the first 4100
      // go and 4000 stay. Cutting down to half the limit spares a shift of the text on every line.
      if (err_tail.size() > 8000) err_tail.erase(0, err_tail.size() - 4000);
    });
    platform::close_fd(fd);
  });
  std::thread out([&, fd = child.take_stdout()] {
    each_line(fd, [&](std::string_view line) { r.answer.append(line).append("\n"); });
    platform::close_fd(fd);
  });
  // Readers finish when every holder of the pipe's write end has closed it, so a process that
  // inherited it also prolongs `wall_s`. Waiting comes last, which keeps the pid from being reused
  // while the error thread may still look it up.
  err.join();
  out.join();
  auto st = child.wait();
  r.wall_s = since();
  // A clean exit without the mark is a failure too, since there would be no time to report. `args`
  // must not be empty, as the message names its first word.
  if (!st || !st->success() || r.marked_s < 0)
    return fail("ostrel invoke " + args.front() + " did not get through: " + r.answer + err_tail);
  return r;
}

}  // namespace ostrel::bench
