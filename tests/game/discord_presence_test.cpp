// Discord presence against a fake Discord client listening where the real one
// would: discord-ipc-N under $XDG_RUNTIME_DIR.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "game/discord.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

// Stands in for one Discord endpoint and serves one peer at a time. Its calls block, so the tests
// run accept() and the reads on a second thread while the presence code runs on the main one.
// accept() has to come before read_frame(), send() or read_rest(), because those work on the peer
// it stores.
class FakeDiscord {
 public:
  // The socket is already listening when the constructor returns, so a connect made before the
  // peer thread reaches accept() waits in the backlog and does not fail.
  FakeDiscord(const std::filesystem::path& dir, int index) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string p = (dir / ("discord-ipc-" + std::to_string(index))).string();
    // The struct is zeroed and one byte is held back from the copy, so sun_path stays
    // null-terminated.
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~FakeDiscord() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  void accept() { peer_ = ::accept(fd_, nullptr, nullptr); }
  // One whole frame as sent, header included.
  std::string read_frame() {
    // The header is the operation code in bytes 0 to 3 and the payload length in bytes 4 to 7,
    // both little-endian. A peer that closes early gives a short header, returned as it came.
    std::string h = read_n(8);
    if (h.size() < 8) return h;
    // The casts keep bytes of 0x80 and above from being sign-extended. Length bytes 2C 01 00 00
    // give 0x2C + (0x01 << 8) = 300.
    uint32_t len = static_cast<unsigned char>(h[4]) | static_cast<unsigned char>(h[5]) << 8 |
                   static_cast<unsigned char>(h[6]) << 16 | static_cast<unsigned char>(h[7]) << 24;
    return h + read_n(len);
  }
  void send(const std::string& bytes) { (void)::write(peer_, bytes.data(), bytes.size()); }
  void hang_up() {
    ::close(peer_);
    // Marks the peer as closed, so the destructor does not close the same descriptor number a
    // second time.
    peer_ = -1;
  }
  // Everything until the launcher closes its end.
  std::string read_rest() {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(peer_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  std::string read_n(size_t n) {
    std::string out;
    char buf[4096];
    // One read on a stream socket may return less than was asked for, so this loops until n bytes
    // are in. End of stream or an error ends it early with what has arrived.
    while (out.size() < n) {
      ssize_t r = ::read(peer_, buf, std::min(sizeof buf, n - out.size()));
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  int fd_ = -1, peer_ = -1;
};

// Builds the bytes the presence code is expected to send or receive. frame(1, "{}") is 01 00 00
// 00, then 02 00 00 00, then the two payload bytes.
std::string frame(uint32_t op, const std::string& payload) {
  std::string f;
  for (uint32_t v : {op, static_cast<uint32_t>(payload.size())})
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return f + payload;
}

// Points the endpoint search at an empty folder of its own. `old` is initialised before the
// constructor body runs, so it holds the value from before the override. The destructor clears the
// presence first, because the connection outlives a worker call and would otherwise carry over
// into the next test.
struct RuntimeDir {
  test::TempDir dir;
  std::optional<std::string> old = platform::env("XDG_RUNTIME_DIR");
  RuntimeDir() { platform::set_env("XDG_RUNTIME_DIR", dir.path().string()); }
  ~RuntimeDir() {
    clear_discord_presence();
    if (old) platform::set_env("XDG_RUNTIME_DIR", *old);
    else platform::unset_env("XDG_RUNTIME_DIR");
  }
};

TEST(DiscordPresence, AppIdFromEnvironment) {
  auto old = platform::env("OSTREL_DISCORD_APP_ID");
  // A value of blanks counts as no id, and blanks around a real one are trimmed.
  platform::set_env("OSTREL_DISCORD_APP_ID", "   ");
  EXPECT_EQ(discord_app_id(), std::nullopt);
  platform::set_env("OSTREL_DISCORD_APP_ID", " 1234567890 ");
  EXPECT_EQ(discord_app_id(), "1234567890");
  platform::unset_env("OSTREL_DISCORD_APP_ID");
  EXPECT_EQ(discord_app_id(), std::nullopt);
  if (old) platform::set_env("OSTREL_DISCORD_APP_ID", *old);
}

TEST(DiscordPresence, FramesByteForByteOnTheFirstOpenEndpoint) {
  RuntimeDir rt;
  FakeDiscord discord(rt.dir.path(), 3);  // 0 to 2 do not exist
  std::string hello, activity;
  // The worker waits for the answer to its hello, so the client has to run beside it. `hello` and
  // `activity` may be read once join() has returned.
  std::thread peer([&] {
    discord.accept();
    hello = discord.read_frame();
    discord.send(frame(1, R"({"cmd":"DISPATCH","evt":"READY"})"));
    activity = discord.read_frame();
  });
  discord_presence_worker("42", "Survival", "fabric-loader-0.16.9-1.21.1", 1700000000123);
  peer.join();
  EXPECT_TRUE(discord_connected());
  EXPECT_EQ(hello, frame(0, R"({"client_id":"42","v":1})"));

  // The nonce is random: take it from the frame, check its form, compare the rest.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(activity, m, std::regex(R"re("nonce":"([0-9a-f-]{36})")re")));
  std::string nonce = m[1];
  EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  std::string pid = std::to_string(platform::current_pid());
  // The keys stand in alphabetical order at each level, and the start time is passed on in the
  // unit it was given, without conversion.
  EXPECT_EQ(activity, frame(1, R"j({"args":{"activity":{"details":"В игре: Survival (fabric-loader-0.16.9-1.21.1)",)j"
                               R"j("state":"Ostrel Vizovide","timestamps":{"start":1700000000123}},"pid":)j" +
                                   pid + R"j(},"cmd":"SET_ACTIVITY","nonce":")j" + nonce + R"j("})j"));

  // A second game reuses the open connection without a handshake.
  std::thread again([&] { activity = discord.read_frame(); });
  // The peer thread neither accepts nor answers here. It reads one frame from the old connection,
  // and that frame has to be the activity itself.
  discord_presence_worker("42", "Other", "1.20.1", 5);
  again.join();
  EXPECT_NE(activity.find(R"j("details":"В игре: Other (1.20.1)")j"), std::string::npos);

  std::string rest;
  // read_rest() returns at end of stream, so the join below also shows that clearing closed the
  // socket.
  std::thread closing([&] { rest = discord.read_rest(); });
  clear_discord_presence();
  closing.join();
  EXPECT_FALSE(discord_connected());
  ASSERT_TRUE(std::regex_search(rest, m, std::regex(R"re("nonce":"([0-9a-f-]{36})")re")));
  // Clearing sends an activity of null with a fresh nonce, followed by a close frame with
  // operation code 2.
  EXPECT_EQ(rest, frame(1, R"j({"args":{"activity":null,"pid":)j" + pid + R"j(},"cmd":"SET_ACTIVITY","nonce":")j" +
                               std::string(m[1]) + R"("})") +
                      frame(2, "{}"));
}

TEST(DiscordPresence, SilentPeerNeverHoldsTheSlot) {
  RuntimeDir rt;
  FakeDiscord discord(rt.dir.path(), 0);
  std::string hello;
  std::thread peer([&] {
    discord.accept();
    hello = discord.read_frame();  // and never answers
  });
  // The fake keeps its end open, so it is the 200 ms limit that ends the wait and not a hang-up.
  discord_presence_worker("42", "Survival", "1.20.1", 1, std::chrono::milliseconds(200));
  peer.join();
  EXPECT_EQ(hello, frame(0, R"({"client_id":"42","v":1})"));
  EXPECT_FALSE(discord_connected());
}

TEST(DiscordPresence, AnswerThatIsNotJsonDropsTheConnection) {
  RuntimeDir rt;
  FakeDiscord discord(rt.dir.path(), 0);
  std::thread peer([&] {
    discord.accept();
    discord.read_frame();
    // The frame itself is well formed and only its payload cannot be parsed, so the rejection
    // comes from reading the answer.
    discord.send(frame(1, "not json"));
  });
  discord_presence_worker("42", "Survival", "1.20.1", 1);
  peer.join();
  EXPECT_FALSE(discord_connected());
}

TEST(DiscordPresence, PeerGoneMidwayIsSilent) {
  RuntimeDir rt;
  FakeDiscord discord(rt.dir.path(), 0);
  std::thread peer([&] {
    discord.accept();
    discord.read_frame();
    discord.send(frame(1, "{}"));
    discord.read_frame();
    discord.hang_up();
  });
  // The worker returns once the activity is written and does not wait for a reply. That is why the
  // hang-up is still unnoticed at the check below.
  discord_presence_worker("42", "Survival", "1.20.1", 1);
  peer.join();
  // The client restarted: writes fail without a signal that would end the launcher.
  EXPECT_TRUE(discord_connected());
  // The slot still holds the dead socket, so this call tries to use it and learns of the hang-up
  // from the failed send.
  discord_presence_worker("42", "Survival", "1.20.1", 1);
  EXPECT_FALSE(discord_connected());  // the failed send dropped the client
  // The next launch connects anew; the endpoint accepts but nobody answers.
  discord_presence_worker("42", "Survival", "1.20.1", 1, std::chrono::milliseconds(100));
  EXPECT_FALSE(discord_connected());
}

TEST(DiscordPresence, NoEndpointDoesNothing) {
  RuntimeDir rt;
  discord_presence_worker("42", "Survival", "1.20.1", 1, std::chrono::milliseconds(100));
  EXPECT_FALSE(discord_connected());
  clear_discord_presence();  // an empty slot: nothing to do
}

}  // namespace
}  // namespace ostrel::game
