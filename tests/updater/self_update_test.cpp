/*
 * Runs the update check and installation against a local HTTPS server that serves a feed and a
 * package signed with a key made for the test. A check that finds a newer version keeps it in
 * UpdateState, and an installation takes it from there, so the tests check again before each new
 * attempt. Even a good package ends in an error here: the verified file stays in the "updates"
 * folder and the text asks for it to be installed by hand. The last test runs the commands through
 * the launcher binary.
 */
#include "updater/self_update.h"

#include <gtest/gtest.h>

#include "core/body_judge.h"
#include "core/digest.h"
#include "minisign_writer.h"
#include "core/http.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;
using ostrel::test::HttpsServer;
using ostrel::test::MinisignSigner;
using ostrel::test::Reply;
using ostrel::test::Request;
using ostrel::test::ScopedEnv;
using ostrel::test::TempDir;

namespace {

// An application whose configuration folder is a temporary one; events are kept.
struct Host : MainLoop, EventSink {
  TempDir config;
  std::mutex mu;
  std::vector<Json> progress;
  // Declared last so that it is destroyed first, while the folder, the mutex and the progress list
  // it may still use exist.
  std::unique_ptr<App> app;
  Host() {
    App::Parts p;
    p.loop = this;
    p.events = this;
    p.config_dir = config.path();
    p.version = "0.2.0";
    app = std::make_unique<App>(std::move(p));
  }
  void post(std::function<void()> fn) override { fn(); }
  void deliver(const std::string& event, const std::string& payload) override {
    std::lock_guard lk(mu);
    // Other events are ignored. A progress payload that is not JSON throws here.
    if (event == "update-progress") progress.push_back(Json::parse(payload));
  }
};

// The Windows entry has another address and the signature "x", so choosing the wrong platform
// would show. `size` goes into the Linux entry only, and without it the feed names no length.
std::string feed_json(const std::string& version, const std::string& url, const std::string& signature,
                      const std::string& notes = "Что нового", std::optional<uint64_t> size = std::nullopt) {
  Json f = {{"version", version}, {"notes", notes}, {"pub_date", "2026-02-03T04:05:06Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}},
                           {"windows-x86_64", {{"url", url + ".exe"}, {"signature", "x"}}}}}};
  if (size) f["platforms"]["linux-x86_64"]["size"] = *size;
  return f.dump();
}

struct SelfUpdateTest : ::testing::Test {
  HttpsServer server;
  // Built from `server`, which therefore has to be declared above it.
  ScopedEnv env{server};
  MinisignSigner signer;
  Host host;
  UpdateState state;
  // 300003 bytes in all.
  std::string package = std::string(300000, 'p') + "end";
  std::string feed;  // what /feed.json answers

  void SetUp() override {
    env.set("OSTREL_UPDATE_URL", server.url() + "/feed.json");
    env.set("OSTREL_UPDATE_PUBKEY", base64_encode(signer.key_file()));
    // The handler reads `feed` when a request comes, so a test changes the answer by assigning the
    // member, with no new route. The same holds for `package` below.
    server.route("GET", "/feed.json", [this](const Request&) { return Reply::json(feed); });
    server.route("GET", "/dl/(.*)", [this](const Request&) { return Reply::text(package); });
    // The default is a good release: the signature fits `package`, and its comment names the file
    // and the version.
    publish("0.3.0", signer.signature_file(package, "timestamp:1\tfile:ostrel_0.3.0_amd64.AppImage\tversion:0.3.0"));
  }
  // Changes only the feed, never the bytes served. The signature file goes in as base64 of its
  // whole text.
  void publish(const std::string& version, const std::string& sig_file, std::optional<uint64_t> size = std::nullopt) {
    feed = feed_json(version, package_url(version), base64_encode(sig_file), "Что нового", size);
  }
  // The last part of this address is the file name the trusted comment has to carry and the name
  // the kept package gets.
  std::string package_url(const std::string& version) const {
    return server.url() + "/dl/ostrel_" + version + "_amd64.AppImage";
  }
  fs::path updates() const { return host.config.path() / "updates"; }
};

TEST_F(SelfUpdateTest, CheckThenInstallKeepsTheVerifiedPackage) {
  auto check = updater::check_vizovide_update(*host.app, state);
  ASSERT_TRUE(check.ok()) << check.error();
  // Compares text rather than parsed JSON, so the order of the fields is fixed as well.
  EXPECT_EQ(dump_compact(*check),
            R"({"configured":true,"available":true,"current":"0.2.0","version":"0.3.0","notes":"Что нового","date":"2026-02-03"})");

  auto installed = updater::install_vizovide_update(*host.app, state);
  // The good outcome is an error too: the launcher does not replace itself here, and the text
  // gives the path of the kept file.
  ASSERT_FALSE(installed.ok());
  fs::path kept = updates() / "ostrel_0.3.0_amd64.AppImage";
  EXPECT_EQ(installed.error(), "Обновление не установилось: версия 0.3.0 скачана и проверена, но установить её "
                               "нужно вручную: " + kept.string());
  EXPECT_EQ(test::read_file(kept), package);
  // The package's side file, named with ".part", has to be gone once the package is kept.
  EXPECT_FALSE(fs::exists(kept.string() + ".part"));
  EXPECT_EQ(std::distance(fs::directory_iterator(updates()), fs::directory_iterator()), 1);  // no side file left
  {
    // deliver() takes the same mutex, so the lock ends with this block, before the next
    // installation is tried.
    std::lock_guard lk(host.mu);
    ASSERT_FALSE(host.progress.empty());
    // The feed named no size, yet the last event knows the total: both numbers are 300003.
    EXPECT_EQ(host.progress.back(), Json({{"downloaded", package.size()}, {"total", package.size()}}));
    EXPECT_EQ(host.progress.front().begin().key(), "downloaded");
  }
  // The update was taken: another attempt needs a new check.
  EXPECT_EQ(updater::install_vizovide_update(*host.app, state).error(), "Сначала проверьте обновления");
}

TEST_F(SelfUpdateTest, RefusesPackagesThatAreNotTheAnnouncedRelease) {
  // `error` is only the beginning of the expected text, because some messages go on with a random
  // key id or the whole comment.
  struct Case { std::string name, sig_file, served, error; };
  std::string other_id(8, '\x11');
  // The signatures are made over the right package while the table is built. Only the first row
  // serves other bytes; the second differs in the key id, and from the third on the signature
  // itself is good, so the refusal rests on the comment alone.
  for (const Case& c : std::vector<Case>{
           {"tampered", signer.signature_file(package, "file:ostrel_0.3.0_amd64.AppImage\tversion:0.3.0"),
            package + "x", "Обновление не установилось: " + package_url("0.3.0") + ": подпись пакета не сходится"},
           {"another key",
            signer.signature_file(package, "file:ostrel_0.3.0_amd64.AppImage\tversion:0.3.0", true, other_id), package,
            "Обновление не установилось: пакет подписан другим ключом (1111111111111111 вместо "},
           {"another version", signer.signature_file(package, "file:ostrel_0.2.9_amd64.AppImage\tversion:0.2.9"),
            package,
            "Обновление не установилось: подпись сделана не для файла ostrel_0.3.0_amd64.AppImage (версия 0.3.0, "
            "доверенный комментарий: file:ostrel_0.2.9_amd64.AppImage\tversion:0.2.9)"},
           // The version in another field only: the release must be signed again with its version.
           {"no version field", signer.signature_file(package, "timestamp:1\tfile:ostrel_0.3.0_amd64.AppImage"),
            package,
            "Обновление не установилось: подпись сделана не для файла ostrel_0.3.0_amd64.AppImage (версия 0.3.0, "
            "доверенный комментарий: timestamp:1\tfile:ostrel_0.3.0_amd64.AppImage)"},
           // Signed by the trusted key, but for another file, a version not
           // the announced text, or a second version field after the announced one.
           {"another file", signer.signature_file(package, "file:ostrel_0.3.0_arm64.AppImage\tversion:0.3.0"),
            package, "Обновление не установилось: подпись сделана не для файла ostrel_0.3.0_amd64.AppImage"},
           {"v9.9.9", signer.signature_file(package, "file:ostrel_0.3.0_amd64.AppImage\tversion:v9.9.9"), package,
            "Обновление не установилось: подпись сделана не для файла"},
           {"blanks", signer.signature_file(package, "file:ostrel_0.3.0_amd64.AppImage\tversion: 0.3.0 "), package,
            "Обновление не установилось: подпись сделана не для файла"},
           {"two versions",
            signer.signature_file(package, "file:ostrel_0.3.0_amd64.AppImage\tversion:0.3.0\tversion:9.9.9"), package,
            "Обновление не установилось: подпись сделана не для файла"},
       }) {
    // Has to come before the check, which reads the feed and keeps this signature for the
    // installation.
    publish("0.3.0", c.sig_file);
    // The served bytes are swapped for the check and the installation only, and put back before an
    // assertion can leave the test.
    std::string good = package;
    package = c.served;
    ASSERT_TRUE(updater::check_vizovide_update(*host.app, state).ok()) << c.name;
    auto r = updater::install_vizovide_update(*host.app, state);
    package = good;
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.name << ": " << r.error();
    // A missing folder counts as well as an empty one, since a refusal need not have come after
    // the folder was made.
    EXPECT_TRUE(!fs::exists(updates()) || fs::is_empty(updates())) << c.name;
  }
}

// A failing answer is never read into the package's side file, and a body
// longer than the package's published size is cut off there: nothing stays.
TEST_F(SelfUpdateTest, ErrorAnswersAndOverlongPackagesLeaveNothing) {
  // This signature is good in every row, so each failure has to come from the download.
  const std::string sig = signer.signature_file(package, "file:ostrel_0.3.0_amd64.AppImage\tversion:0.3.0");
  const std::string url = package_url("0.3.0");
  const std::string page(1 << 20, 'e');
  // `size` is what the feed announces, which may differ from what the server sends; `fetched`
  // tells whether the server is asked for the package at all.
  struct Case {
    std::string name;
    std::optional<uint64_t> size;
    int status;
    std::string error;  // after "Обновление не установилось: {url}: "
    bool fetched;
  };
  // The package has 300003 bytes, so the second row announces 299003 and the third 300004. The
  // last announces 600 MiB, above the cap of 512, and is refused on the announced number alone.
  for (const Case& c : std::vector<Case>{
           {"error page of 1 MiB", std::nullopt, 500, "сервер " + host_of(server.url()) + " ответил ошибкой 500", true},
           {"body longer than its size", package.size() - 1000, 200, "получен", true},
           {"body shorter than its size", package.size() + 1, 200,
            size_mismatch_text(package.size(), package.size() + 1), true},
           {"size past the cap", 600ull << 20, 200, "пакет обновления больше 512 МБ", false},
       }) {
    server.route("GET", "/dl/(.*)", [&](const Request&) {
      return c.status == 200 ? Reply::text(package) : Reply::text(page, c.status);
    });
    // Starts the count of requests again, so that the three tries expected below belong to this
    // row.
    server.clear_log();
    {
      // Progress from the row before would spoil the checks at the end. The lock is let go before
      // the installation, whose events need it.
      std::lock_guard lk(host.mu);
      host.progress.clear();
    }
    publish("0.3.0", sig, c.size);
    ASSERT_TRUE(updater::check_vizovide_update(*host.app, state).ok()) << c.name;
    auto r = updater::install_vizovide_update(*host.app, state);
    ASSERT_FALSE(r.ok()) << c.name;
    const std::string head = "Обновление не установилось: " + url + ": ";
    EXPECT_EQ(r.error().substr(0, head.size() + c.error.size()), head + c.error) << c.name << ": " << r.error();
    EXPECT_TRUE(!fs::exists(updates()) || fs::is_empty(updates())) << c.name;
    // Tried three times, as every download is; a size past the cap is never asked for.
    EXPECT_EQ(server.requests_to("/dl/ostrel_0.3.0_amd64.AppImage").size(), c.fetched ? 3u : 0u) << c.name;
    std::lock_guard lk(host.mu);
    // With status 500 the list has to be empty, as any event at all fails the check. With a
    // published size no event may go past it: in the second row none above 299003, though 300003
    // bytes are on offer.
    for (const auto& p : host.progress) {
      EXPECT_NE(c.status, 500) << c.name << ": the error page reached the package";
      if (c.size) { EXPECT_LE(p["downloaded"].get<uint64_t>(), *c.size) << c.name; }
    }
  }
}

// A package may take longer than a whole request may while it keeps coming;
// one that trickles below the stall floor fails with the stall text and leaves
// nothing behind.
TEST_F(SelfUpdateTest, ASlowPackageArrivesAStalledOneFails) {
  // One second for both limits keeps the test short; they are passed to the installation only, not
  // to the checks.
  HttpOptions limits;
  limits.timeout_s = 1;
  limits.stall_s = 1;
  const std::string url = package_url("0.3.0");

  // 512 bytes each second is half of the 1024 bytes/s floor named in the error. The 3 matches the
  // three tries a download gets.
  server.add_fault(test::Fault::drip("/dl/.*", 512, std::chrono::seconds(1), 3));
  ASSERT_TRUE(updater::check_vizovide_update(*host.app, state).ok());
  auto stalled = updater::install_vizovide_update(*host.app, state, limits);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error(),
            "Обновление не установилось: " + url + ": загрузка остановилась: меньше 1024 байт/с дольше 1 с");
  EXPECT_TRUE(!fs::exists(updates()) || fs::is_empty(updates()));

  // 300 kB at about 160 kB/s: twice the whole-request limit.
  server.add_fault(test::Fault::drip("/dl/.*", 16 * 1024, std::chrono::milliseconds(100), 1));
  // The stalled attempt used up the stored update, so it has to be found again.
  ASSERT_TRUE(updater::check_vizovide_update(*host.app, state).ok());
  auto slow = updater::install_vizovide_update(*host.app, state, limits);
  // The package needs 19 pieces of 16 KiB, 100 ms apart, so nearly two seconds against a limit of
  // one. It still arrives, because its speed stays far above the floor.
  ASSERT_FALSE(slow.ok());
  const fs::path kept = updates() / "ostrel_0.3.0_amd64.AppImage";
  EXPECT_EQ(slow.error(), "Обновление не установилось: версия 0.3.0 скачана и проверена, но установить её "
                          "нужно вручную: " + kept.string());
  EXPECT_EQ(test::read_file(kept), package);
  EXPECT_EQ(std::distance(fs::directory_iterator(updates()), fs::directory_iterator()), 1);  // no side file left
}

TEST_F(SelfUpdateTest, CheckAnswersAndFailures) {
  // The running version published: nothing to install.
  publish("0.2.0", "");
  // One `state` goes through the whole test, so the order of these steps matters: nothing is
  // stored yet, and this check must not store anything.
  auto same = updater::check_vizovide_update(*host.app, state);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(dump_compact(*same),
            R"({"configured":true,"available":false,"current":"0.2.0","version":null,"notes":null,"date":null})");
  // Shows that the check left no update behind, not only that it answered "available": false.
  EXPECT_EQ(updater::install_vizovide_update(*host.app, state).error(), "Сначала проверьте обновления");

  // A lower version is never offered: the feed cannot roll players back.
  feed = feed_json("0.1.0", server.url() + "/dl/p", "s");
  auto lower = updater::check_vizovide_update(*host.app, state);
  ASSERT_TRUE(lower.ok()) << lower.error();
  EXPECT_EQ(dump_compact(*lower),
            R"({"configured":true,"available":false,"current":"0.2.0","version":null,"notes":null,"date":null})");
  EXPECT_EQ(updater::install_vizovide_update(*host.app, state).error(), "Сначала проверьте обновления");

  // A newer one is; a failing check keeps it.
  feed = feed_json("0.10.0", server.url() + "/dl/p", "s", " \n ");
  // 0.10.0 is above 0.2.0 because the parts compare as numbers. This update stays in `state` until
  // the end of the test.
  auto newer = updater::check_vizovide_update(*host.app, state);
  ASSERT_TRUE(newer.ok()) << newer.error();
  EXPECT_EQ((*newer)["version"], "0.10.0");
  // Notes of blanks only are answered as null, not as an empty text.
  EXPECT_TRUE((*newer)["notes"].is_null());

  struct Case { std::optional<std::string> url, key; std::string error; };
  std::string key = base64_encode(signer.key_file());
  // Each row fails at another point: the server's answer, an address that cannot be read, an
  // address without https, and a key that does not parse. None of them may drop the stored 0.10.0.
  for (const Case& c : std::vector<Case>{
           {server.url() + "/missing.json", key,
            "Не удалось проверить обновления: сервер " + host_of(server.url()) + " ответил ошибкой 404"},
           {"https://[::1", key, "Некорректный адрес обновлений: "},
           {"http://127.0.0.1:9/u.json", key, "Адрес обновлений должен начинаться с https://: http://127.0.0.1:9/u.json"},
           {server.url() + "/feed.json", "bm90IGEga2V5", "Некорректный открытый ключ обновлений: "},
       }) {
    env.set("OSTREL_UPDATE_URL", c.url);
    env.set("OSTREL_UPDATE_PUBKEY", c.key);
    auto r = updater::check_vizovide_update(*host.app, state);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
  }
  feed = feed_json("0.3.0", server.url() + "/dl/p", "s");
  // A feed with a newer version but no package for this machine is an error of the check, although
  // parse_feed() accepts such a feed.
  server.route("GET", "/nolinux.json", [](const Request&) { return Reply::json(R"({"version":"0.3.0","platforms":{}})"); });
  env.set("OSTREL_UPDATE_URL", server.url() + "/nolinux.json");
  // The last row of the table left a bad key in the environment.
  env.set("OSTREL_UPDATE_PUBKEY", key);
  EXPECT_EQ(updater::check_vizovide_update(*host.app, state).error(),
            "Не удалось проверить обновления: в ленте обновлений нет пакета для linux-x86_64");

  // Not configured: no error, and the stored update stays.
  env.set("OSTREL_UPDATE_PUBKEY", std::nullopt);
  auto off = updater::check_vizovide_update(*host.app, state);
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(dump_compact(*off),
            R"({"configured":false,"available":false,"current":"0.2.0","version":null,"notes":null,"date":null})");
  // Getting 0.10.0 here proves that neither the failed checks nor the unconfigured one cleared or
  // replaced it.
  auto taken = state.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->version, "0.10.0");
}

// The commands through the real program.
TEST(UpdaterCommands, InfoAndCheckThroughTheProgram) {
  // Each invoke() is a process of its own, so settings reach the launcher only through `env`, and
  // nothing kept in memory lasts from one command to the next.
  HttpsServer server;
  TempDir home;
  MinisignSigner signer;
  server.route("GET", "/owner/repo/releases/latest/download/latest.json", [](const Request&) {
    return Reply::json(R"({"version":"0.2.0","notes":"","pub_date":"2026-01-01T00:00:00Z"})");
  });
  auto env = server.env({Service::GitHub});
  env["XDG_CONFIG_HOME"] = home.path().string();
  // Blank rather than unset: an unset address would mean the built-in one, and the repository
  // below would not be used.
  env["OSTREL_UPDATE_URL"] = "  ";
  env["OSTREL_GITHUB_REPO"] = " /owner/repo/ ";
  env["OSTREL_UPDATE_PUBKEY"] = base64_encode(signer.key_file());

  auto info = test::invoke("vizovide_info", std::nullopt, env);
  EXPECT_EQ(info.exit_code, 0) << info.err;
  // The exact output is compared, with its line break; the other answers are compared as parsed
  // JSON.
  EXPECT_EQ(info.out, "{\"updatesConfigured\":true,\"version\":\"0.2.0\"}\n");

  auto check = test::invoke("check_vizovide_update", std::nullopt, env);
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.answer(), Json::parse(R"({"configured":true,"available":false,"current":"0.2.0",
                                            "version":null,"notes":null,"date":null})"));
  // The log covers both commands so far, so a count of one also shows that vizovide_info sent no
  // request here.
  EXPECT_EQ(server.requests_to("/owner/repo/releases/latest/download/latest.json").size(), 1u);

  // Fails with exit code 1, as this new process has no update stored. The error text is the answer
  // on standard output, as a JSON string.
  auto install = test::invoke("install_vizovide_update", std::nullopt, env);
  EXPECT_EQ(install.exit_code, 1);
  EXPECT_EQ(install.answer(), "Сначала проверьте обновления");

  // The address is still blank and the key still set, so the malformed repository alone turns
  // updates off.
  for (const char* repo : {"owner", "a/b/c", "own er/repo"}) {
    env["OSTREL_GITHUB_REPO"] = repo;
    auto off = test::invoke("vizovide_info", std::nullopt, env);
    EXPECT_EQ(off.answer(), Json::parse(R"({"updatesConfigured":false,"version":"0.2.0"})")) << repo;
  }
}

}  // namespace
