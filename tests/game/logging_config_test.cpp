// The log configuration of a version: where its file goes, its checked
// download and the argument that names it.
#include <gtest/gtest.h>

#include "core/http.h"
#include "game/logging_config.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;

TEST(LoggingConfig, TheFileNameFromOutsideStaysInItsFolder) {
  test::TempDir g;
  // The id must be a single file name: "a/b.xml" would stay inside the folder and is refused as
  // well. An empty id is refused too, since it would name the folder itself.
  for (const char* id : {"../x.xml", "a/b.xml", "..", "", "a\\b.xml", "/etc/passwd"}) {
    auto p = logging_config_path(g.path(), LoggingConfig{"-D=${path}", id, "https://x/l", std::nullopt, std::nullopt});
    ASSERT_FALSE(p.ok()) << id;
    EXPECT_EQ(p.error(), std::string("Недопустимый путь: ") + id);
  }
  auto ok = logging_config_path(g.path(), {"", "client-1.12.xml", "", std::nullopt, std::nullopt});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, g.path() / "assets/log_configs/client-1.12.xml");
}

class LoggingDownload : public ::testing::Test, public test::NetFixture {
 protected:
  test::TempDir g_;
  // The size is that of the served file whatever digest is passed, so a wrong digest comes with a
  // right size and only the digest check can catch it.
  VersionProfile with(const test::Served& file, std::optional<std::string> sha1) {
    VersionProfile p;
    p.logging = LoggingConfig{"-Dlog4j.configurationFile=${path}", "client-1.12.xml",
                              // Published on Mojang's data host: moved to the local server.
                              "https://piston-data.mojang.com" + file.path, std::move(sha1), file.size};
    return p;
  }
};

TEST_F(LoggingDownload, CheckedOnceThenNamedInTheArgument) {
  auto file = srv_.serve("/v1/objects/bd65/client-1.12.xml", "<Configuration/>\n");
  const fs::path dest = g_.path() / "assets/log_configs/client-1.12.xml";
  auto arg = install_logging_config(g_.path(), with(file, file.sha1), client);
  ASSERT_TRUE(arg.ok()) << arg.error();
  // `${path}` is replaced by the full path of the installed file.
  EXPECT_EQ(*arg, "-Dlog4j.configurationFile=" + dest.string());
  EXPECT_EQ(test::read_file(dest), file.content);
  ASSERT_TRUE(install_logging_config(g_.path(), with(file, file.sha1), client).ok());
  EXPECT_EQ(srv_.hits(file.path), 1u) << "an installed file makes no request";

  // A file whose digest is wrong never lands.
  fs::remove(dest);
  // Forty zeros have the length of a SHA-1 in hex, so the value fails by comparison and not by its
  // form.
  auto bad = install_logging_config(g_.path(), with(file, std::string(40, '0')), client);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(fs::path(dest).concat(".part")));

  // A profile without a log configuration is a success with no argument, not an error.
  auto none = install_logging_config(g_.path(), VersionProfile{}, client);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
}

TEST_F(LoggingDownload, QueuedBesideOtherStagesAndItsFailureEndsThem) {
  auto file = srv_.serve("/v1/objects/bd65/client-1.12.xml", "<Configuration/>\n");
  const fs::path dest = g_.path() / "assets/log_configs/client-1.12.xml";
  {
    DownloadEngine engine(client);
    const VersionProfile profile = with(file, file.sha1);
    LoggingConfigStage stage(g_.path(), profile, engine);
    // finish() gives the argument once the file is in place, so the file can be read right after
    // it.
    auto arg = stage.finish();
    ASSERT_TRUE(arg.ok()) << arg.error();
    EXPECT_EQ(*arg, "-Dlog4j.configurationFile=" + dest.string());
    EXPECT_EQ(test::read_file(dest), file.content);
    EXPECT_EQ(srv_.hits(file.path), 1u);
  }
  fs::remove(dest);
  auto slow = srv_.serve("/slow.bin", std::string(1 << 16, 'x'));
  // Holds the other download back for three seconds, so that it is still unfinished when the log
  // file fails.
  srv_.server().add_fault(test::Fault::slow("/slow.bin", std::chrono::milliseconds(3000)));
  DownloadEngine engine(client);
  // Submitted to the same engine as the log stage: that shared engine is what carries the failure
  // from one to the other.
  auto other = engine.submit({DownloadJob{slow.size, slow.url, g_.path() / "slow.bin", slow.sha1}});
  const VersionProfile profile = with(file, std::string(40, '0'));
  // The digest is wrong and the file was removed above, so this stage has to download and then
  // fail.
  LoggingConfigStage stage(g_.path(), profile, engine);
  auto bad = stage.finish();
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("client-1.12.xml"), std::string::npos) << bad.error();
  // The stage still downloading ends with the same text, long before its answer.
  Status rest = engine.wait(*other);
  ASSERT_FALSE(rest.ok());
  // Equal texts show that the waiting stage reports the first failure and not a cancellation of
  // its own.
  EXPECT_EQ(rest.error(), bad.error());
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(fs::path(dest).concat(".part")));
}

}  // namespace
}  // namespace ostrel::game
