// The download engine of a job: stages share one pool of connections, a
// failure in one stage ends the others without leaving side files, and the
// trusted authorities are read once however many connections are made.
#include "core/download_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/digest.h"
#include "support/h2_front.h"
#include "support/https_test.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

std::string digest_of(const fs::path& p) {
  auto h = sha1_file_hex(p);
  return h ? *h : "";
}

// Jobs given out as the engine draws them, noting how far ahead of the ended
// ones it ever drew: the jobs alive are those in flight, not the batch.
struct DrawnSource : JobSource {
  std::vector<DownloadJob> jobs;
  size_t drawn = 0;
  const size_t* ended = nullptr;
  size_t most_ahead = 0;
  size_t count() const override { return jobs.size(); }
  std::optional<DownloadJob> next() override {
    if (drawn == jobs.size()) return std::nullopt;
    most_ahead = std::max(most_ahead, drawn + 1 - *ended);
    return jobs[drawn++];
  }
};

struct EngineTest : ServerFixture<> {
  TempDir dir;

  // A file served at /<stage>/<n> and its job.
  DownloadJob serve(const std::string& stage, int n, size_t size) {
    std::string body(size, static_cast<char>('a' + n % 26));
    body += stage + std::to_string(n);
    const std::string path = "/" + stage + "/" + std::to_string(n);
    server.route("GET", path, [body](const Request&) { return Reply::text(body); });
    return DownloadJob{body.size(), at(path), dir / stage / std::to_string(n), sha1_hex(body)};
  }

  std::vector<DownloadJob> stage(const std::string& name, int files, size_t size) {
    std::vector<DownloadJob> jobs;
    for (int i = 0; i < files; ++i) jobs.push_back(serve(name, i, size));
    return jobs;
  }

  // Every destination holds the file whose digest its job names.
  void expect_files(const std::vector<DownloadJob>& jobs, const std::string& what) {
    for (const auto& j : jobs) {
      EXPECT_EQ(digest_of(j.destination), *j.sha1) << what << ": " << j.destination;
    }
  }

  std::vector<std::string> side_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename().string().find(".part") != std::string::npos) out.push_back(it->path().string());
    return out;
  }
};

}  // namespace

TEST_F(EngineTest, StagesShareOnePoolOfConnections) {
  struct Case {
    const char* name;
    int first, second;
    size_t size;
    bool side_by_side;  // the second stage is queued before the first has ended
    bool documents;     // JSON documents come first through the engine's client
  };
  const Case cases[] = {
      {"one stage after another", 40, 40, 2000, false, false},
      {"side by side", 40, 40, 2000, true, false},
      {"documents, then two stages", 30, 30, 500, false, true},
      {"a few large files and many small ones", 3, 60, 300000, true, false},
  };
  int case_no = 0;
  for (const auto& c : cases) {
    server.clear_log();
    const std::string tag = "case" + std::to_string(++case_no);
    auto a = stage(tag + "a", c.first, c.size);
    auto b = stage(tag + "b", c.second, 700);
    {
      DownloadEngine engine(client);
      if (c.documents) {
        server.route("GET", "/" + tag + ".json", [](const Request&) { return Reply::json(R"({"k":[1,2]})"); });
        for (int i = 0; i < 3; ++i) {
          auto j = get_json(engine.client(), at("/" + tag + ".json"));
          ASSERT_TRUE(j.ok()) << c.name << ": " << j.error();
          EXPECT_EQ(dump_compact(*j), R"({"k":[1,2]})");
        }
      }
      auto first = engine.submit(a);
      if (c.side_by_side) {
        auto second = engine.submit(b);
        Status one = engine.wait(*first), two = engine.wait(*second);
        ASSERT_TRUE(one.ok()) << c.name << ": " << one.error();
        ASSERT_TRUE(two.ok()) << c.name << ": " << two.error();
      } else {
        Status one = engine.wait(*first);
        ASSERT_TRUE(one.ok()) << c.name << ": " << one.error();
        auto second = engine.submit(b);
        Status two = engine.wait(*second);
        ASSERT_TRUE(two.ok()) << c.name << ": " << two.error();
      }
    }
    expect_files(a, c.name);
    expect_files(b, c.name);
    EXPECT_EQ(server.request_count(), a.size() + b.size() + (c.documents ? 3 : 0)) << c.name;
    // Each stage alone would open up to 16 of its own.
    EXPECT_LE(server.connection_count(), kMaxTransfers + 2) << c.name;
    EXPECT_TRUE(side_files().empty()) << c.name;
  }
}

TEST_F(EngineTest, AFailedStageEndsTheOthersAndLeavesNoSideFile) {
  struct Case {
    const char* name;
    bool independent;  // the failing stage has a fallback of its own
  };
  for (const Case& c : {Case{"a stage of the job", false}, Case{"a step with a fallback", true}}) {
    const std::string tag = c.independent ? "ind" : "dep";
    // The slow stage is still coming when the other one fails.
    auto slow = stage(tag + "slow", 4, 60000);
    server.add_fault(Fault::drip("/" + tag + "slow/.*", 2000, 40ms));
    server.route("GET", "/" + tag + "/gone", [](const Request&) { return Reply::text("no", 404); });
    const std::vector<DownloadJob> broken = {{5, at("/" + tag + "/gone"), dir / tag / "gone", std::nullopt}};
    Status slow_end, broken_end;
    {
      DownloadEngine engine(client);
      auto s = engine.submit(slow);
      DownloadEngine::BatchOptions opts;
      opts.independent = c.independent;
      auto f = engine.submit(broken, opts);
      broken_end = engine.wait(*f);
      if (c.independent) engine.cancel("прервано");
      slow_end = engine.wait(*s);
    }
    const std::string cause = "Не удалось скачать " + at("/" + tag + "/gone") + ": сервер 127.0.0.1:" +
                              std::to_string(server.port()) + " ответил ошибкой 404";
    ASSERT_FALSE(broken_end.ok()) << c.name;
    EXPECT_EQ(broken_end.error(), cause) << c.name;
    ASSERT_FALSE(slow_end.ok()) << c.name;
    // An independent failure ends only itself; the slow stage was cancelled here by hand.
    EXPECT_EQ(slow_end.error(), c.independent ? "прервано" : cause) << c.name;
    EXPECT_TRUE(side_files().empty()) << c.name << ": " << (side_files().empty() ? "" : side_files()[0]);
    for (const auto& j : slow) EXPECT_FALSE(fs::exists(j.destination)) << c.name;
    server.clear_faults();
  }
}

TEST_F(EngineTest, RedirectsAreFollowedHopByHopWithinTheAllowedHosts) {
  auto file = serve("r", 1, 100);
  server.route("GET", "/hop", [&](const Request&) { return Reply::redirect(file.url); });
  server.route("GET", "/away", [](const Request&) { return Reply::redirect("http://127.0.0.1:1/x"); });
  struct Case {
    std::string url;
    bool allowed_second_hop;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {at("/hop"), true, std::nullopt},
      {at("/hop"), false, "Не удалось скачать " + at("/hop") + ": переадресация вне разрешённых сайтов: " + file.url},
      {at("/away"), true,
       "Не удалось скачать " + at("/away") + ": переадресация на адрес без HTTPS запрещена: http://127.0.0.1:1/x"},
  };
  for (const auto& c : cases) {
    DownloadEngine engine(client);
    DownloadEngine::BatchOptions opts;
    opts.allow = [&](std::string_view u) { return c.allowed_second_hop || u == c.url; };
    const fs::path dest = dir / "redirected";
    fs::remove(dest);
    auto b = engine.submit({DownloadJob{file.size, c.url, dest, file.sha1}}, opts);
    Status end = engine.wait(*b);
    if (!c.error) {
      ASSERT_TRUE(end.ok()) << end.error();
      EXPECT_EQ(digest_of(dest), *file.sha1);
    } else {
      ASSERT_FALSE(end.ok()) << c.url;
      EXPECT_EQ(end.error(), *c.error);
      EXPECT_EQ(end.kind(), ErrorKind::Refused);
      EXPECT_FALSE(fs::exists(dest));
    }
  }
}

TEST_F(EngineTest, WaitingJobsGoDocumentsFirstThenLargeAndThoseOfAnEndedBatchNeverStart) {
  // Every slot is taken by slow files when the next batches come. They end one drip
  // apart, so each freed slot takes one job: the server then sees the jobs in the
  // order they were taken (slots freed together would race their requests).
  std::vector<DownloadJob> slow;
  for (int i = 0; i < 30; ++i) slow.push_back(serve("slow", i, 6000 + 3000 * (i % kMaxTransfers)));
  server.add_fault(Fault::drip("/slow/.*", 3000, 60ms));
  auto small = stage("small", 10, 500);
  const std::vector<DownloadJob> large = {serve("large", 1, kLargeFile), serve("large", 2, kLargeFile + 1)};
  std::vector<DownloadJob> mixed = small;
  mixed.insert(mixed.begin() + 4, large.begin(), large.end());
  // Slow too, so that they are still waiting when the failure comes.
  auto doomed = stage("doomed", 40, 6000);
  server.add_fault(Fault::drip("/doomed/.*", 3000, 60ms));
  const DownloadJob gone{5, at("/gone"), dir / "gone", std::nullopt};
  server.route("GET", "/gone", [](const Request&) { return Reply::text("no", 404); });
  server.route("GET", "/doc", [](const Request&) { return Reply::json("{}"); });
  {
    DownloadEngine engine(client);
    auto first = engine.submit(slow);
    wait_until([&] { return server.request_count() >= kMaxTransfers; }, 10s);
    auto second = engine.submit(mixed);
    // A stage's document asked after them: a fetch waits for its answer.
    std::thread document([&] {
      auto doc = engine.fetch(at("/doc"), 100, std::chrono::steady_clock::now() + 30s);
      EXPECT_TRUE(doc.ok() && doc->status == 200) << (doc.ok() ? "" : doc.error());
    });
    // A batch whose first file fails while the rest still wait: none of the rest starts.
    DownloadEngine::BatchOptions own;
    own.independent = true;
    std::vector<DownloadJob> failing = {gone};
    failing.insert(failing.end(), doomed.begin(), doomed.end());
    auto third = engine.submit(failing, own);
    Status one = engine.wait(*first), two = engine.wait(*second), three = engine.wait(*third);
    document.join();
    ASSERT_TRUE(one.ok()) << one.error();
    ASSERT_TRUE(two.ok()) << two.error();
    EXPECT_FALSE(three.ok());
  }
  expect_files(slow, "slow");
  expect_files(mixed, "mixed");
  const auto log = server.requests();
  std::vector<size_t> large_at, small_at, slow_at;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].path.rfind("/large/", 0) == 0) large_at.push_back(i);
    if (log[i].path.rfind("/small/", 0) == 0) small_at.push_back(i);
    if (log[i].path.rfind("/slow/", 0) == 0) slow_at.push_back(i);
  }
  ASSERT_EQ(large_at.size(), 2u);
  ASSERT_EQ(small_at.size(), small.size());
  // The document, asked last, goes ahead of every file still waiting.
  const auto doc_at = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.path == "/doc"; }) - log.begin();
  EXPECT_LT(static_cast<size_t>(doc_at), large_at.front());
  // Queued behind fourteen slow files and ten small ones, the large ones start first:
  // ahead of the slow files still waiting (however late the batch came on a busy
  // machine, some were) and of every small one.
  for (size_t at : large_at) EXPECT_LT(at, slow_at.back()) << log[at].path;
  for (size_t at : large_at) EXPECT_LT(at, small_at.front()) << log[at].path;
  // The failed batch's waiting files were never asked for.
  size_t doomed_asked = 0;
  for (const auto& r : log) doomed_asked += r.path.rfind("/doomed/", 0) == 0;
  EXPECT_EQ(server.requests_to("/gone").size(), 3u);
  EXPECT_LE(doomed_asked, kMaxTransfers);
  EXPECT_TRUE(side_files().empty());
  server.clear_faults();
}

// nghttpx in front of the test server, which itself speaks only HTTP/1.1
// (where every test above runs): the engine then multiplexes over HTTP/2.
// Where nghttpx is not installed the test is skipped.
// Over HTTP/2 every file keeps its checks: a tampered body is refused, a 429
// and a stream cut short are tried again; a server that allows few streams a
// connection still gets every file. Jobs drawn from a source as room allows
// keep the same checks, and no more of them are drawn than run at once.
TEST_F(EngineTest, MultiplexedTransfersKeepTheirChecks) {
  if (Http2Front::program().empty()) GTEST_SKIP() << "nghttpx is not installed (apt-get install nghttp2-proxy)";
  for (int max_streams : {100, 4}) {
    SCOPED_TRACE(max_streams);
    TempDir front_dir;
    Http2Front front(server, front_dir.path(), max_streams);
    ASSERT_TRUE(front.started());
    ScopedEnv front_env;
    front_env.set("OSTREL_CA_FILE", front.cert().string());
    HttpClient h2 = http_client().value();
    server.route("GET", "/ready", [](const Request&) { return Reply::text("ready"); });
    ASSERT_TRUE(wait_until([&] { return http_get_bytes(h2, (front.url() + "/ready")).ok(); }, 20s));

    const std::string stage_name = "h2-" + std::to_string(max_streams);
    std::vector<DownloadJob> jobs = stage(stage_name, 200, 3000);
    for (auto& j : jobs) j.url = front.url() + j.url.substr(server.url().size());
    DownloadJob& tampered = jobs[3];
    tampered.sha1 = std::string(40, '0');
    server.add_fault(Fault::answer("/" + stage_name + "/7", 429, 1));
    server.add_fault(Fault::cut("/" + stage_name + "/11", 100, 1));
    std::vector<Status> outcomes(jobs.size());
    const bool drawn = max_streams == 100;
    size_t ended = 0, most_ahead = 0;
    {
      DownloadEngine engine(h2);
      DownloadEngine::BatchOptions opts;
      opts.on_job = [&](size_t job, const Status& s) {
        outcomes[job] = s;
        ++ended;
      };
      auto source = std::make_unique<DrawnSource>();
      source->jobs = jobs;
      source->ended = &ended;
      DrawnSource* seen = source.get();
      auto batch = drawn ? engine.submit(std::move(source), std::move(opts)) : engine.submit(jobs, std::move(opts));
      ASSERT_TRUE(engine.wait(*batch).ok());
      most_ahead = seen->most_ahead;
    }
    if (drawn) {
      EXPECT_GT(most_ahead, 0u);
      EXPECT_LE(most_ahead, kMaxStreams);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (i == 3) continue;
      EXPECT_TRUE(outcomes[i].ok()) << i << ": " << outcomes[i].error();
      EXPECT_EQ(digest_of(jobs[i].destination), *jobs[i].sha1) << i;
    }
    ASSERT_FALSE(outcomes[3].ok());
    EXPECT_EQ(outcomes[3].kind(), ErrorKind::Integrity);
    EXPECT_FALSE(fs::exists(jobs[3].destination));
    EXPECT_TRUE(side_files().empty());
    size_t h2_answers = 0, refused = 0;
    for (const std::string& line : front.answers()) {
      h2_answers += line.rfind("h2 ", 0) == 0;
      refused += line.find(" 429 ") != std::string::npos;
    }
    EXPECT_EQ(h2_answers, front.answers().size());
    EXPECT_EQ(refused, 1u);
    EXPECT_GE(server.requests_to("/" + stage_name + "/11").size(), 2u);
    server.clear_faults();
  }
}

TEST(TrustStore, KnownAuthorityWorksUnknownFails) {
  HttpsServer trusted, stranger;
  // The second round closes every connection after its answer: each request
  // makes a new one, which must trust what the first did, and no more.
  std::atomic<bool> closing = false;
  auto answer = [&closing](const Request&) {
    Reply r = Reply::json("7");
    if (closing) r.headers.emplace("Connection", "close");
    return r;
  };
  trusted.route("GET", "/n", answer);
  stranger.route("GET", "/n", answer);
  ScopedEnv env(trusted);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    closing = round == 1;
    HttpClient plain = http_client().value();
    DownloadEngine engine(plain);
    struct Case {
      const char* name;
      const HttpClient& client;
      const HttpsServer& server;
      bool works;
    };
    const Case cases[] = {
        {"plain request, known authority", plain, trusted, true},
        {"engine, known authority", engine.client(), trusted, true},
        {"plain request, unknown authority", plain, stranger, false},
        {"engine, unknown authority", engine.client(), stranger, false},
    };
    for (const auto& c : cases) {
      for (int i = 0; i < 3; ++i) {
        auto j = get_json(c.client, c.server.url() + "/n");
        EXPECT_EQ(j.ok(), c.works) << c.name << (j.ok() ? "" : ": " + j.error());
        if (!c.works && !j.ok()) {
          EXPECT_EQ(j.error(), "сертификат 127.0.0.1:" + std::to_string(c.server.port()) + " не прошёл проверку");
        }
      }
    }
  }
  EXPECT_EQ(stranger.request_count(), 0u);
  EXPECT_GE(trusted.connection_count(), 6u);
}

TEST(TrustStore, AnAddedFileWithoutACertificateAddsNothing) {
  HttpsServer server;
  server.route("GET", "/n", [](const Request&) { return Reply::json("7"); });
  TempDir tmp;
  const fs::path junk = tmp / "junk.pem";
  write_file(junk, "not a certificate\n");
  ScopedEnv env(server);
  env.set("OSTREL_CA_FILE", junk.string());
  HttpClient plain = http_client().value();
  DownloadEngine engine(plain);
  for (const HttpClient* c : {static_cast<const HttpClient*>(&plain), &engine.client()}) {
    auto j = get_json(*c, server.url() + "/n");
    ASSERT_FALSE(j.ok());
    EXPECT_EQ(j.error(), "сертификат 127.0.0.1:" + std::to_string(server.port()) + " не прошёл проверку");
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(StreamWindow, HalvesOnResetsAndGrowsBackAfterCleanAnswers) {
  StreamWindow w;
  EXPECT_EQ(w.size(), kMaxTransfers);  // until a connection is seen to multiplex
  w.stream_failed();
  EXPECT_EQ(w.size(), kMaxTransfers);
  w.multiplexed_answer();
  EXPECT_EQ(w.size(), kMaxStreams);
  w.multiplexed_answer();
  EXPECT_EQ(w.size(), kMaxStreams);  // never past it
  for (size_t expected : {kMaxStreams / 2, kMaxStreams / 4, kMaxTransfers, kMaxTransfers}) {
    w.stream_failed();
    EXPECT_EQ(w.size(), expected);
  }
  // A reset partway through the answers that would grow it starts the count again.
  for (size_t i = 0; i + 1 < kMaxTransfers; ++i) w.multiplexed_answer();
  w.stream_failed();
  EXPECT_EQ(w.size(), kMaxTransfers);
  for (size_t i = 0; i < kMaxTransfers; ++i) w.multiplexed_answer();
  EXPECT_EQ(w.size(), kMaxTransfers + 1);
  size_t answers = 0;
  while (w.size() < kMaxStreams && answers < 10000) {
    w.multiplexed_answer();
    ++answers;
  }
  // Back within a few thousand files' answers, as one batch of objects has,
  // but not at once: a server that resets under load is not flooded again.
  EXPECT_EQ(w.size(), kMaxStreams);
  EXPECT_LE(answers, 2000u);
  EXPECT_GE(answers, 10 * kMaxTransfers);
}
