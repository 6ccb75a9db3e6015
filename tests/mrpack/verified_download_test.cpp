// Downloads checked against their digests before they reach the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/digest.h"
#include "core/http.h"
#include "core/verified_download.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using test::Fault;
using test::Reply;
using test::Request;

class VerifiedDownload : public ::testing::Test {
 protected:
  // The order of the members matters: the environment is built from the running server, and the
  // client is created after both. The address and the target likewise use members declared before
  // them.
  test::HttpsServer server;
  test::ScopedEnv env{server};
  test::TempDir tmp;
  HttpClient client = must(http_client());
  std::string body = "mod content";
  std::string url = server.url() + "/a.jar";
  fs::path target = tmp / "mods/deep/a.jar";

  // ASSERT macros return from the enclosing function and cannot be used in a member initialiser,
  // so a failed client is turned into an exception, which fails the test.
  static HttpClient must(Result<HttpClient> c) {
    if (!c) throw std::runtime_error(c.error());
    return std::move(c).value();
  }
  void SetUp() override {
    // The handler captures `this` and reads `body` at each request, so a test can change the
    // answer later without a new route.
    server.route("GET", "/a.jar", [this](const Request&) { return Reply{200, body}; });
  }
  size_t hits() const { return server.requests_to("/a.jar").size(); }
};

TEST_F(VerifiedDownload, PutsTheFileInPlaceThroughAPartFile) {
  auto s = download_one(client, {body.size(), url, target, sha1_hex(body), sha512_hex(body)}, published_file_options());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(test::read_file(target), body);
  EXPECT_FALSE(fs::exists(tmp / "mods/deep/a.jar.part"));
  // Already in place: no request, whatever the server would say.
  server.add_fault(Fault::answer("/a.jar", 500));
  s = download_one(client, {std::nullopt, url, target, sha1_hex(body)}, published_file_options());
  ASSERT_TRUE(s) << s.error();
  // The count is still 1 although the server would now answer 500: a file at the target with the
  // right digest ends the download early.
  EXPECT_EQ(hits(), 1u);
}

TEST_F(VerifiedDownload, MismatchesNeverReachTheDisk) {
  // The body has 11 bytes, so the two middle cases expect 10 and 12. The right SHA-1 does not make
  // up for a wrong size or a wrong SHA-512.
  struct Case {
    std::string sha1;
    std::optional<uint64_t> size;
    std::optional<std::string> sha512;
  } cases[] = {
      {sha1_hex("other"), std::nullopt, std::nullopt},
      {sha1_hex(body), body.size() - 1, std::nullopt},
      {sha1_hex(body), body.size() + 1, std::nullopt},
      {sha1_hex(body), std::nullopt, sha512_hex("other")},
  };
  std::string upper = sha1_hex(body);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& c : cases) {
    // The log is cleared for each case, so the three requests below belong to one download. A
    // mismatch is retried like a network failure.
    server.clear_log();
    auto s = download_one(client, {c.size, url, target, c.sha1, c.sha512}, published_file_options());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "не скачался (файл не совпал с контрольной суммой)");
    EXPECT_EQ(s.kind(), ErrorKind::Integrity);
    EXPECT_EQ(hits(), 3u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(tmp / "mods/deep/a.jar.part"));
  }
  // Hexadecimal digits in either case name the same digest.
  auto s = download_one(client, {std::nullopt, url, target, upper}, published_file_options());
  EXPECT_TRUE(s) << s.error();
}

TEST_F(VerifiedDownload, AttemptsAndTheirCauses) {
  server.add_fault(Fault::answer("/a.jar", 500));
  auto s = download_one(client, {std::nullopt, url, target, sha1_hex(body)}, published_file_options());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "не скачался (сервер 127.0.0.1:" + std::to_string(server.port()) + " ответил ошибкой 500)");
  EXPECT_EQ(s.kind(), ErrorKind::Network);
  EXPECT_EQ(hits(), 3u);
  // The folder is made even though no file arrived.
  EXPECT_TRUE(fs::is_directory(target.parent_path()));

  server.clear_faults();
  server.clear_log();
  // The connection is cut after 2 bytes, once. The second attempt gets the whole body, hence two
  // requests.
  server.add_fault(Fault::cut("/a.jar", 2, 1));
  s = download_one(client, {body.size(), url, target, sha1_hex(body)}, published_file_options());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(hits(), 2u);

  body.clear();
  // A new target is needed, since a.jar is already in place. An empty body with a matching digest
  // is a valid download and leaves a file of 0 bytes.
  fs::path empty = tmp / "empty.bin";
  s = download_one(client, {std::nullopt, url, empty, sha1_hex("")}, published_file_options());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(fs::file_size(empty), 0u);
}

}  // namespace
}  // namespace ostrel
