// Failures reach the player as sentences: a command that meets a refused
// connection, an unknown host, an untrusted certificate, an error status, a
// broken JSON answer or a file that is not an archive answers with plain words
// naming the host or the file, never the libraries' English; the technical
// detail goes to the log (standard error of `ostrel invoke`).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/http.h"
#include "core/services.h"
#include "core/zip_util.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"
#include "support/zip_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::test;

namespace {

// A port of 127.0.0.1 that nothing listens on.
int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  const int port = ntohs(a.sin_port);
  close(s);
  return port;
}

// The words of the libraries that must never reach the player.
// util-linux's unshare, for the cases that need a namespace of their own.
const char* const kUnshare = "/usr/bin/unshare";

const char* const kLibraryWords[] = {"Failed to connect", "Could not resolve", "timed out", "SSL",
                                     "certificate problem", "json.exception", "parse_error", "Not a zip",
                                     "HTTP 404", "HTTP 503", "OSTREL_"};

void expect_plain(const std::string& text) {
  for (const char* w : kLibraryWords) EXPECT_EQ(text.find(w), std::string::npos) << "\"" << w << "\" in: " << text;
}

}  // namespace

TEST(PlainCauses, NetworkFailuresThroughTheProgram) {
  HttpsServer server;
  HttpsServer stranger;  // its authority is not the trusted one below
  server.route("GET", "/broken/mc/game/version_manifest_v2.json",
               [](const Request&) { return Reply::json(R"({"latest":{"release":"1.21")"); });
  server.add_fault(Fault::answer("/missing/.*", 404));
  server.add_fault(Fault::answer("/busy/.*", 503));
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string dead = "127.0.0.1:" + std::to_string(closed_port());

  struct Case {
    std::string name;
    std::string base;     // the version service's address
    bool trusted = true;  // the test servers' authority is trusted
    bool offline = false; // in a network namespace of its own: no name resolves
    std::string phrase;   // what the answer must say
    std::string logged;   // what standard error must hold
  };
  const Case cases[] = {
      {"refused connection", "https://" + dead, true, false, "нет соединения с " + dead, dead},
      {"untrusted certificate", stranger.url(), false, false,
       "сертификат 127.0.0.1:" + std::to_string(stranger.port()) + " не прошёл проверку", "127.0.0.1"},
      {"404", server.url() + "/missing", true, false, "сервер " + host + " ответил ошибкой 404",
       server.url() + "/missing/mc/game/version_manifest_v2.json"},
      {"503", server.url() + "/busy", true, false, "сервер " + host + " ответил ошибкой 503",
       server.url() + "/busy/mc/game/version_manifest_v2.json"},
      {"truncated JSON", server.url() + "/broken", true, false, "ответ " + host + " не похож на JSON",
       "parse_error"},
      // Last: without a namespace of its own (no unshare) the rest of the table has run.
      {"unknown host", "https://versions.invalid", true, true, "сервер versions.invalid не найден",
       "versions.invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    std::map<std::string, std::optional<std::string>> env = server.env();
    if (!c.trusted) env["OSTREL_CA_FILE"] = std::nullopt;
    env[service_env_var(Service::MojangMeta)] = c.base;
    env["APPDATA"] = home.path().string();
    ProcessResult r;
    if (c.offline) {
      // Its own network namespace: the name cannot be looked up, and no query leaves the machine.
      if (!fs::exists(kUnshare)) GTEST_SKIP() << "no " << kUnshare;
      r = run_process({kUnshare, "--net", OSTREL_BIN, "invoke", "list_versions"}, env);
      if (r.exit_code != 0 && r.err.find("unshare:") != std::string::npos) GTEST_SKIP() << r.err;
    } else {
      r = invoke("list_versions", std::nullopt, env);
    }
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    const Json answer = r.answer();
    ASSERT_TRUE(answer.is_string()) << r.out;
    const std::string text = answer.get<std::string>();
    EXPECT_NE(text.find(c.phrase), std::string::npos) << text;
    expect_plain(text);
    EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
  }
}

// The whole-request limit: a server that never answers is named in words.
TEST(PlainCauses, ASilentServerDidNotAnswerInTime) {
  HttpsServer server;
  ScopedEnv env(server);
  server.route("GET", "/slow", [](const Request&) { return Reply::text("late"); });
  server.add_fault(Fault::slow("/slow", std::chrono::milliseconds(3000)));
  HttpOptions opts;
  opts.timeout_s = 1;
  auto client = http_client(opts);
  ASSERT_TRUE(client.ok()) << client.error();
  auto r = http_get_bytes(*client, server.url() + "/slow");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.kind(), ErrorKind::Network);
  EXPECT_EQ(r.error(), "сервер 127.0.0.1:" + std::to_string(server.port()) + " не ответил вовремя");
}

TEST(PlainCauses, AFileThatIsNotAnArchive) {
  TempDir home;
  const fs::path fake = home / "pack.mrpack";
  write_file(fake, "just some text, not an archive");
  auto r = invoke("import_modpack", Json{{"path", fake.string()}}.dump(), {{"APPDATA", home.path().string()}});
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  const std::string text = r.answer().get<std::string>();
  EXPECT_NE(text.find("это не архив ZIP"), std::string::npos) << text;
  expect_plain(text);
  EXPECT_NE(r.err.find("Not a zip archive"), std::string::npos) << r.err;
}

// An entry whose packed data is broken: the read says the archive is damaged,
// never libzip's English.
TEST(PlainCauses, ABrokenEntryOfAnArchive) {
  TempDir home;
  const fs::path jar = home / "mod.jar";
  write_zip(jar, {{"fabric.mod.json", std::string(4000, '{')}});
  std::string bytes = read_file(jar);
  ASSERT_GT(bytes.size(), 40u);
  auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
  ASSERT_EQ(u16(8), 8u) << "the entry is deflated";
  const size_t data = 30 + u16(26) + u16(28);
  // A deflate block of the reserved type: the packed data cannot be unpacked.
  for (size_t i = data; i < data + 4; ++i) bytes[i] = '\xff';
  write_file(jar, bytes);

  auto r = read_zip_entry(jar, "fabric.mod.json", 1 << 20);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "повреждён " + jar.string() + ": архив повреждён");
}

// A full disk, as a small file system of the test's own in a mount namespace
// of its own: the export says there is no room, naming the pack.
TEST(PlainCauses, AFullDiskWhileAPackIsWritten) {
  TempDir home;
  const fs::path inst = home / ".minecraft/instances/full";
  write_file(inst / "instance.json", R"({"id":"full","name":"Full","version":"Release 1.20.1"})");
  std::string noise(512 * 1024, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : noise) {  // incompressible: the pack cannot fit the small disk
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  write_file(inst / "config/big.bin", noise);
  const fs::path small = home / "small";
  fs::create_directories(small);
  const fs::path dest = small / "pack.mrpack";
  const std::string args = Json{{"instanceId", "full"},
                                {"dest", dest.string()},
                                {"meta", {{"name", "P"}, {"version", "1"}}},
                                {"include", Json::array({"config/big.bin"})}}
                               .dump();
  if (!fs::exists(kUnshare)) GTEST_SKIP() << "no " << kUnshare;
  auto r = run_process({kUnshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
                        "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 77; exec \"$1\" invoke export_mrpack \"$2\"",
                        small.string(), OSTREL_BIN, args},
                       {{"APPDATA", home.path().string()}});
  if (r.exit_code == 77 || r.err.find("unshare:") != std::string::npos) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  const std::string text = r.answer().get<std::string>();
  EXPECT_EQ(text, "Не удалось записать сборку: " + dest.string() + ": на диске нет места");
  expect_plain(text);
  EXPECT_EQ(text.find("No space"), std::string::npos) << text;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}
