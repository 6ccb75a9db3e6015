// Downloads against hostile or unlucky servers: bodies of unknown size go to
// disk as they arrive, error pages stay small, redirects stay on the allowed
// hosts, and each download writes only its own side file, also when another
// process downloads the same file or dies halfway.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/digest.h"
#include "core/download_engine.h"
#include "core/http.h"
#include "core/png.h"
#include "core/services.h"
#include "core/side_file.h"
#include "core/verified_download.h"
#include "support/https_test.h"
#include "support/wait.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace ostrel;
using namespace std::chrono_literals;
using namespace ostrel::test;

namespace {

std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// Names in the folder that are side files of some download.
std::vector<std::string> side_files(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.find(".part") != std::string::npos) out.push_back(n);
  }
  return out;
}

uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto s = fs::file_size(p, ec);
  return ec ? 0 : s;
}

// A process id that surely runs no more.
int dead_pid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  int st = 0;
  waitpid(p, &st, 0);
  return static_cast<int>(p);
}

struct HostileDownloads : ServerFixture<Service::ModrinthCdn> {
  TempDir dir;
};

}  // namespace

TEST_F(HostileDownloads, BodiesWithoutSizeGoToTheirSideFileAsTheyArrive) {
  const std::string body = pattern_bytes(640 * 1024);
  const std::string sha1 = sha1_hex(body);
  server.route("GET", "/f", [&](const Request&) { return Reply::text(body); });
  server.add_fault(Fault::drip("/f", 64 * 1024, 120ms));

  struct Case {
    const char* helper;
    std::function<Status(const fs::path&)> run;
  };
  const Case cases[] = {
      {"unchecked", [&](const fs::path& t) { return download_one(client, {std::nullopt, at("/f"), t}); }},
      {"with a digest",
       [&](const fs::path& t) { return download_one(client, {std::nullopt, at("/f"), t, sha1}); }},
      {"published", [&](const fs::path& t) { return download_one(client, {std::nullopt, at("/f"), t, sha1}, published_file_options()); }},
      {"catalogue",
       [&](const fs::path& t) { return download_one(client, {std::nullopt, at("/f"), t, sha1}, catalogue_file_options()); }},
  };
  for (const auto& c : cases) {
    const fs::path target = dir / (std::string(c.helper) + ".jar");
    std::atomic<bool> done{false};
    Status result;
    std::thread t([&] {
      result = c.run(target);
      done = true;
    });
    // While the body is still coming, part of it is already on disk under this download's own name.
    // The smallest non-empty size seen: the file is whole for a moment before its check and rename.
    uint64_t seen_on_disk = 0;
    std::string side_name;
    test::wait_until(
        [&] {
          for (const auto& n : side_files(dir.path())) {
            if (n.rfind(target.filename().string() + ".part-" + std::to_string(getpid()) + "-", 0) != 0) continue;
            side_name = n;
            const uint64_t size = size_or_zero(dir / n);
            if (size > 0 && (seen_on_disk == 0 || size < seen_on_disk)) seen_on_disk = size;
          }
          return done.load();
        },
        std::chrono::minutes(5));
    t.join();
    ASSERT_TRUE(result.ok()) << c.helper << ": " << result.error();
    EXPECT_FALSE(side_name.empty()) << c.helper;
    EXPECT_GT(seen_on_disk, 0u) << c.helper;
    EXPECT_LT(seen_on_disk, body.size()) << c.helper;
    EXPECT_EQ(test::read_file(target), body) << c.helper;
    EXPECT_TRUE(side_files(dir.path()).empty()) << c.helper;
  }
}

// A file may take longer than a whole request may while it keeps coming, and
// ends with the stall text once it stops coming, leaving no side file; a
// document keeps the whole-request limit. The same for each way a file comes.
TEST_F(HostileDownloads, FilesEndOnAStallNotOnTheRequestLimit) {
  HttpOptions opts;
  opts.timeout_s = 1;
  opts.stall_s = 1;
  const HttpClient limited = http_client(opts).value();
  DownloadEngine engine(limited);
  const std::string body = pattern_bytes(160 * 1024);
  const std::string sha1 = sha1_hex(body);
  for (const char* path : {"/steady", "/stalled"})
    server.route("GET", path, [&](const Request&) { return Reply::text(body); });
  server.add_fault(Fault::drip("/steady", 8 * 1024, 100ms));  // about 2 s at 80 KiB/s
  server.add_fault(Fault::drip("/stalled", 512, 1s));          // a trickle below 1 KiB/s

  struct Case {
    const char* helper;
    std::function<Status(const std::string&, const fs::path&)> run;
  };
  const Case cases[] = {
      {"sized", [&](const std::string& u, const fs::path& t) { return download_one(limited, {body.size(), u, t}); }},
      {"published",
       [&](const std::string& u, const fs::path& t) { return download_one(limited, {std::nullopt, u, t, sha1}, published_file_options()); }},
      {"download engine",
       [&](const std::string& u, const fs::path& t) { return download_one(engine.client(), {std::nullopt, u, t, sha1}); }},
  };
  // Side by side: each stalled download waits out its stall three times.
  struct Outcome {
    Status steady, stalled;
  };
  std::vector<Outcome> outcomes(std::size(cases));
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
      runs.emplace_back([&, i] {
        outcomes[i].steady = cases[i].run(at("/steady"), dir / (std::string(cases[i].helper) + ".jar"));
        outcomes[i].stalled = cases[i].run(at("/stalled"), dir / (std::string(cases[i].helper) + "-stalled.jar"));
      });
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string helper = cases[i].helper;
    SCOPED_TRACE(helper);
    ASSERT_TRUE(outcomes[i].steady.ok()) << outcomes[i].steady.error();
    EXPECT_EQ(test::read_file(dir / (helper + ".jar")), body);
    const Status& stalled = outcomes[i].stalled;
    ASSERT_FALSE(stalled.ok());
    EXPECT_NE(stalled.error().find("загрузка остановилась: меньше 1024 байт/с дольше 1 с"), std::string::npos)
        << stalled.error();
    EXPECT_FALSE(fs::exists(dir / (helper + "-stalled.jar")));
  }
  EXPECT_TRUE(side_files(dir.path()).empty());
  EXPECT_FALSE(http_get_bytes(limited, at("/steady")).ok());
  EXPECT_FALSE(http_get_bytes(engine.client(), at("/steady")).ok());
}

// A small document (a JSON answer, a document downloaded to its file) ends by
// its deadline, all its tries together, and each try ends once the answer
// stalls; a file of the same server keeps its own limits.
TEST_F(HostileDownloads, SmallDocumentsEndByOneDeadlineAcrossTheirTries) {
  HttpOptions deadline_only;
  deadline_only.document_deadline_ms = 2000;
  deadline_only.document_stall_s = 60;
  HttpOptions stall_only;
  stall_only.document_stall_s = 1;
  const HttpClient by_deadline = http_client(deadline_only).value();
  const HttpClient by_stall = http_client(stall_only).value();
  DownloadEngine deadline_engine(by_deadline), stall_engine(by_stall);
  const std::string body = R"({"versions":[]})" + std::string(16 * 1024, ' ');
  server.route("GET", "/(silent|trickle|steady)\\.json", [&](const Request&) { return Reply::json(body); });
  server.add_fault(Fault::slow("/silent.json", 5s));               // nothing within the deadline
  server.add_fault(Fault::drip("/trickle.json", 16, 300ms));       // far below 1 KiB/s
  server.add_fault(Fault::drip("/steady.json", 2 * 1024, 100ms));  // under 1 s at 20 KiB/s

  auto status_of = [](auto got) -> Status {
    if (got) return {};
    return std::move(got).take_error();
  };
  auto document = [&](const HttpClient& c, const std::string& path) {
    DownloadJob job{std::nullopt, at(path), dir / ("doc" + path)};
    job.max_unsized = kMaxCollectedBody;
    return download_one(c, std::move(job));
  };
  const struct {
    const char* what;
    std::function<Status()> run;
  } cases[] = {
      {"get_json", [&] { return status_of(get_json(by_deadline, at("/silent.json"), 3)); }},
      {"get_json on the engine", [&] { return status_of(get_json(deadline_engine.client(), at("/silent.json"), 3)); }},
      {"a document file", [&] { return document(by_deadline, "/silent.json"); }},
      {"get_json of a trickle", [&] { return status_of(get_json(by_stall, at("/trickle.json"), 3)); }},
      {"a document file of a trickle", [&] { return document(stall_engine.client(), "/trickle.json"); }},
  };
  std::vector<Status> outcomes(std::size(cases));
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < std::size(cases); ++i) runs.emplace_back([&, i] { outcomes[i] = cases[i].run(); });
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_FALSE(outcomes[i].ok());
    EXPECT_EQ(outcomes[i].kind(), ErrorKind::Network);
    EXPECT_NE(outcomes[i].error().find("не ответил вовремя"), std::string::npos) << outcomes[i].error();
  }
  // Each was allowed three tries: the deadline left room for the first only,
  // while a stalled try leaves the next one its turn.
  EXPECT_EQ(server.requests_to("/silent.json").size(), 3u);
  EXPECT_EQ(server.requests_to("/trickle.json").size(), 6u);
  EXPECT_FALSE(fs::exists(dir / "doc/silent.json"));
  EXPECT_TRUE(side_files(dir.path()).empty());

  // A document that keeps coming arrives within its deadline; a file may take longer.
  ASSERT_TRUE(get_json(by_deadline, at("/steady.json"), 3).ok());
  server.clear_faults();
  server.add_fault(Fault::drip("/steady.json", 2 * 1024, 400ms));  // over 3 s, past a document's deadline
  EXPECT_FALSE(get_json(deadline_engine.client(), at("/steady.json")).ok());
  Status file = download_one(deadline_engine.client(), {body.size(), at("/steady.json"), dir / "steady.json"});
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(test::read_file(dir / "steady.json"), body);
}

TEST_F(HostileDownloads, ErrorPagesAndOversizedAnswersStaySmall) {
  const std::string page(5 << 20, 'e');
  server.route("GET", "/err", [&](const Request&) { return Reply::text(page, 500); });
  server.route("GET", "/big", [&](const Request&) { return Reply::text(std::string(2 << 20, 'b')); });

  auto err = client.get(at("/err"));
  ASSERT_TRUE(err.ok()) << err.error();
  EXPECT_EQ(err->status, 500);
  EXPECT_EQ(err->body.size(), kMaxErrorBody);

  HttpRequest big{"GET", at("/big"), {}, std::nullopt};
  big.max_body = 1 << 20;
  auto refused = client.send(big);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("ответ больше 1048576 байт"), std::string::npos) << refused.error();

  // A body past the expected size is not read on to its end.
  auto long_body = download_one(client, {1000, at("/big"), dir / "y.bin"});
  ASSERT_FALSE(long_body.ok());
  const std::string head = "Не удалось скачать " + at("/big") + ": получено ";
  ASSERT_EQ(long_body.error().substr(0, head.size()), head) << long_body.error();
  EXPECT_LT(std::stoull(long_body.error().substr(head.size())), 1u << 20) << long_body.error();
  EXPECT_FALSE(fs::exists(dir / "y.bin"));

  // A file download never keeps an error page, whatever its size.
  auto got = download_one(client, {std::nullopt, at("/err"), dir / "x.bin"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Не удалось скачать " + at("/err") + ": сервер 127.0.0.1:" + std::to_string(server.port()) +
                            " ответил ошибкой 500");
  EXPECT_FALSE(fs::exists(dir / "x.bin"));
  EXPECT_TRUE(side_files(dir.path()).empty());
}

TEST_F(HostileDownloads, CatalogueFilesComeOnlyFromAllowedHostsAfterEveryRedirect) {
  const std::string body = "jar bytes";
  const std::string sha1 = sha1_hex(body);
  // "localhost" reaches the same server but is not the allowed host text.
  const std::string elsewhere = "https://localhost:" + std::to_string(server.port());
  server.route("GET", "/ok", [&](const Request&) { return Reply::text(body); });
  server.route("GET", "/hop", [&](const Request&) { return Reply::redirect(at("/ok")); });
  server.route("GET", "/away", [&](const Request&) { return Reply::redirect(elsewhere + "/ok"); });
  struct Case {
    std::string url;
    std::string error;  // empty: the file arrives
    size_t requests;
  };
  const Case cases[] = {
      {at("/ok"), "", 1},
      {at("/hop"), "", 2},
      // A refusal is final: another attempt would meet the same redirect.
      {at("/away"), "не скачался (переадресация вне разрешённых сайтов: " + elsewhere + "/ok)", 1},
      {elsewhere + "/ok", "a.jar скачивается с недопустимого сайта", 0},
      {"https://" + service_host(Service::ModrinthCdn) + "@localhost/ok", "a.jar скачивается с недопустимого сайта", 0},
  };
  for (const auto& c : cases) {
    server.clear_log();
    fs::remove(dir / "a.jar");
    auto got = download_one(client, {std::nullopt, c.url, dir / "a.jar", sha1}, catalogue_file_options());
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.url << ": " << got.error();
      EXPECT_EQ(test::read_file(dir / "a.jar"), body);
    } else {
      ASSERT_FALSE(got.ok()) << c.url;
      EXPECT_EQ(got.error(), c.error) << c.url;
      EXPECT_FALSE(fs::exists(dir / "a.jar"));
    }
    EXPECT_EQ(server.request_count(), c.requests) << c.url;
  }
}

TEST(SideFiles, NamesAndTheirOwners) {
  const fs::path target = "/x/mods/a.jar";
  const std::string mine = side_file_name(target).filename().string();
  EXPECT_EQ(mine.rfind("a.jar.part-" + std::to_string(getpid()) + "-", 0), 0u) << mine;
  EXPECT_NE(side_file_name(target), side_file_name(target));
  const std::pair<std::string, std::optional<int>> cases[] = {
      {mine, getpid()},     {"a.jar.part-12-3", 12},  {"a.jar.part", std::nullopt},
      {"a.jar.part-12", std::nullopt}, {"a.jar.part-x-3", std::nullopt}, {"a.jar.part-12-", std::nullopt},
      {".part-12-3", std::nullopt},    {"a.jar.part-99999999999-1", std::nullopt},
  };
  for (const auto& [name, owner] : cases) EXPECT_EQ(side_file_owner(name), owner) << name;
}

TEST_F(HostileDownloads, SideFilesOfDeadProcessesGoOthersStay) {
  server.route("GET", "/a.jar", [](const Request&) { return Reply::text("new"); });
  const std::string dead = std::to_string(dead_pid());
  const std::string alive = std::to_string(getppid());
  const std::vector<std::string> stale = {"a.jar.part-" + dead + "-1", "a.jar.part-" + dead + "-7"};
  const std::vector<std::string> kept = {"a.jar.part-" + alive + "-1", "b.jar.part-" + dead + "-1", "a.jar.part"};
  for (const auto& n : stale) test::write_file(dir / n, "half");
  for (const auto& n : kept) test::write_file(dir / n, "half");
  ASSERT_TRUE(download_one(client, {std::nullopt, at("/a.jar"), dir / "a.jar"}).ok());
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
}

TEST_F(HostileDownloads, ThreadsOnOneTargetEachEndWithTheRightFile) {
  const std::string body = pattern_bytes(300 * 1024);
  server.route("GET", "/f", [&](const Request&) { return Reply::text(body); });
  server.add_fault(Fault::drip("/f", 32 * 1024, 20ms));
  std::vector<Status> results(4);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < results.size(); ++i)
      threads.emplace_back([&, i] {
        results[i] = i % 2 ? download_one(client, {body.size(), at("/f"), dir / "t.jar", sha1_hex(body)}, published_file_options())
                           : download_one(client, {body.size(), at("/f"), dir / "t.jar", sha1_hex(body)});
      });
  }
  for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::read_file(dir / "t.jar"), body);
  EXPECT_TRUE(side_files(dir.path()).empty());
}

// The child of the next test: one download as another launcher process makes it.
TEST(DownloadChild, OneDownload) {
  const char* url = std::getenv("OSTREL_TEST_CHILD_URL");
  if (!url) GTEST_SKIP() << "run by SideFilesAcrossProcesses";
  auto client = http_client();
  ASSERT_TRUE(client.ok());
  auto got = download_one(*client, {std::nullopt, url, std::getenv("OSTREL_TEST_CHILD_TARGET"), std::string(std::getenv("OSTREL_TEST_CHILD_SHA1"))});
  ASSERT_TRUE(got.ok()) << got.error();
}

TEST_F(HostileDownloads, SideFilesAcrossProcessesAndOneOfThemKilled) {
  const std::string body = pattern_bytes(1 << 20);
  server.route("GET", "/client.jar", [&](const Request&) { return Reply::text(body); });
  server.add_fault(Fault::drip("/client.jar", 32 * 1024, 40ms));
  const fs::path target = dir / "client.jar";
  ScopedEnv child_env;
  child_env.set("OSTREL_TEST_CHILD_URL", at("/client.jar"));
  child_env.set("OSTREL_TEST_CHILD_TARGET", target.string());
  child_env.set("OSTREL_TEST_CHILD_SHA1", sha1_hex(body));
  auto spawn = [&] {
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DownloadChild.OneDownload";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
  };
  pid_t victim = spawn();
  pid_t survivor = spawn();
  // The victim dies with part of the body in its side file, once the survivor
  // writes its own (a survivor that started later would clear what a dead
  // process left, as the next download does).
  const std::string victim_prefix = "client.jar.part-" + std::to_string(victim) + "-";
  const std::string survivor_prefix = "client.jar.part-" + std::to_string(survivor) + "-";
  std::string victim_side, survivor_side;
  test::wait_until(
      [&] {
        for (const auto& n : side_files(dir.path())) {
          if (n.rfind(victim_prefix, 0) == 0 && size_or_zero(dir / n) > 0) victim_side = n;
          if (n.rfind(survivor_prefix, 0) == 0 && size_or_zero(dir / n) > 0) survivor_side = n;
        }
        return !victim_side.empty() && !survivor_side.empty();
      },
      30s);
  ASSERT_FALSE(victim_side.empty());
  ASSERT_FALSE(survivor_side.empty());
  kill(victim, SIGKILL);
  int st = 0;
  waitpid(victim, &st, 0);
  waitpid(survivor, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(test::read_file(target), body);
  EXPECT_TRUE(fs::exists(dir / victim_side));

  // The next download of that file clears what the dead one left.
  fs::remove(target);
  server.clear_faults();
  ASSERT_TRUE(download_one(client, {body.size(), at("/client.jar"), target, sha1_hex(body)}).ok());
  EXPECT_EQ(test::read_file(target), body);
  EXPECT_TRUE(side_files(dir.path()).empty());
}

namespace {

// A rule that counts how often a body or a file on disk is judged by it.
struct CountingRule : BodyRule {
  mutable std::atomic<int> judged{0};
  std::unique_ptr<BodyValidator> validator() const override {
    ++judged;
    struct Pass : BodyValidator {
      bool write(std::string_view) override { return true; }
      std::optional<Error> verdict() override { return std::nullopt; }
    };
    return std::make_unique<Pass>();
  }
};

}  // namespace

// Whether a file is in place and right is asked once a job: a wrong file is
// read once (not again before the transfer or at the rename) and replaced; a
// right one is read once and makes no request.
TEST_F(HostileDownloads, AFileInPlaceIsJudgedOnce) {
  const std::string body = "the right body";
  server.route("GET", "/f", [&](const Request&) { return Reply::text(body); });
  const fs::path target = dir / "f.jar";
  test::write_file(target, "a wrong body!!");  // the same size
  auto rule = std::make_shared<CountingRule>();
  DownloadJob job{body.size(), at("/f"), target, sha1_hex(body)};
  job.rule = rule;
  ASSERT_TRUE(download_one(client, job).ok());
  EXPECT_EQ(test::read_file(target), body);
  EXPECT_EQ(rule->judged.load(), 2) << "the file in place, then the body";
  EXPECT_EQ(server.requests_to("/f").size(), 1u);

  rule->judged = 0;
  ASSERT_TRUE(download_one(client, job).ok());
  EXPECT_EQ(rule->judged.load(), 1);
  EXPECT_EQ(server.requests_to("/f").size(), 1u);
}

// A failure reads the same whether or not the catalogue gave a digest, and a
// wrong file in place stays until a right body replaces it.
TEST_F(HostileDownloads, APublishedFileFailsInOneWording) {
  server.route("GET", "/short", [](const Request&) { return Reply::text("short"); });
  const fs::path target = dir / "m.jar";
  test::write_file(target, "kept");
  for (const std::optional<std::string>& sha1 : {std::optional<std::string>(), std::optional<std::string>(sha1_hex("x"))}) {
    SCOPED_TRACE(sha1 ? "with a digest" : "without one");
    server.clear_log();
    Status got = download_one(client, {7, at("/short"), target, sha1}, published_file_options());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.kind(), ErrorKind::Integrity);
    EXPECT_EQ(got.error(), std::string("не скачался (") + kDigestMismatch + ")");
    EXPECT_EQ(server.requests_to("/short").size(), 3u);
    EXPECT_EQ(test::read_file(target), "kept");
    EXPECT_TRUE(side_files(dir.path()).empty());
  }
}

// An icon or a news picture is a picture: an error page or a page of text
// answered with 200 never takes its name, a picture cut short neither, and a
// stored file that is no picture is fetched again.
TEST_F(HostileDownloads, PicturesArriveOnlyWhole) {
  Image image{2, 2, std::vector<uint8_t>(16, 200)};
  const std::string png = encode_png(image).value();
  server.route("GET", "/icon.png", [&](const Request&) { return Reply::text(png); });
  server.route("GET", "/page.png", [](const Request&) { return Reply::text("<html>sign in to the wifi</html>"); });
  server.route("GET", "/cut.png", [&](const Request&) { return Reply::text(png.substr(0, png.size() - 12)); });
  struct Case {
    const char* path;
    bool arrives;
  } cases[] = {{"/icon.png", true}, {"/page.png", false}, {"/cut.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path target = dir / ("x" + std::string(c.path));
    test::write_file(target, "not a picture");
    Status got = download_one(client, picture_job(at(c.path), target));
    EXPECT_EQ(got.ok(), c.arrives) << (got.ok() ? "" : got.error());
    if (c.arrives) {
      EXPECT_EQ(test::read_file(target), png);
    } else {
      EXPECT_EQ(got.kind(), ErrorKind::Integrity);
      EXPECT_NE(got.error().find("файл не похож на картинку"), std::string::npos) << got.error();
      EXPECT_EQ(test::read_file(target), "not a picture");
    }
  }
  server.clear_log();
  ASSERT_TRUE(download_one(client, picture_job(at("/icon.png"), dir / "x/icon.png")).ok());
  EXPECT_EQ(server.request_count(), 0u) << "a whole picture in place is kept";
  EXPECT_TRUE(side_files(dir.path()).empty());
  EXPECT_TRUE(side_files(dir / "x").empty());
}
