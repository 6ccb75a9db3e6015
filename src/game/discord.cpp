/*
 * Shows the running game in the local Discord client and clears it afterwards, over one connection
 * kept in a process-wide slot. Starting and clearing each run on a detached thread and take the
 * slot's mutex, so their frames cannot mix. The first update connects, sends the handshake and
 * waits for its answer before any activity goes out; later ones reuse the connection. Clearing
 * empties the slot, so the next game connects anew.
 */
#include "game/discord.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/text.h"
#include "platform/local_socket.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace ostrel::game {
namespace {

struct DiscordClient {
  platform::LocalSocket socket;
  std::string app_id;
};

// The client is present only once its handshake has been answered, so whoever finds one may send
// commands at once.
struct Slot {
  std::mutex mu;  // held for a whole update or clearing, socket I/O included
  std::optional<DiscordClient> client;
};

Slot& slot() {
  static Slot s;
  return s;
}

// A reply larger than this is not a handshake answer.
constexpr uint32_t kMaxReply = 1 << 20;

// Reads the 8-byte header, then as many bytes as its second half says: 10 01 00 00 in hex is 272.
// The limit is given to each of the two reads, not to their sum.
bool read_reply(platform::LocalSocket& s, std::chrono::milliseconds limit) {
  auto header = s.read_exact(8, limit);
  if (!header) return false;
  const auto& h = *header;
  uint32_t len = static_cast<uint32_t>(h[4]) | static_cast<uint32_t>(h[5]) << 8 | static_cast<uint32_t>(h[6]) << 16 |
                 static_cast<uint32_t>(h[7]) << 24;
  // Checked before the body is read, so a wrong length cannot ask for a huge buffer.
  if (len > kMaxReply) return false;
  auto body = s.read_exact(len, limit);
  if (!body) return false;
  std::string text(body->begin(), body->end());
  return is_valid_utf8(text) && parse_json(text).ok();
}

// The thread outlives the caller, so the callable must own what it uses. Failing to start one ends
// the process.
template <class F>
void detach_thread(F&& f) {
  try {
    std::thread(std::forward<F>(f)).detach();
  } catch (...) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace

std::optional<std::string> discord_app_id() {
  auto v = platform::env("OSTREL_DISCORD_APP_ID");
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  std::string t = trim_unicode(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string discord_frame(uint32_t opcode, std::string_view payload) {
  std::string f(8, '\0');
  // Writes the low byte first: 300 becomes 2C 01 00 00 in hex.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, opcode);
  put(4, static_cast<uint32_t>(payload.size()));
  f.append(payload);
  return f;
}

std::string discord_handshake(const std::string& app_id) {
  Json j = Json::object();
  j["client_id"] = app_id;
  j["v"] = 1;
  return discord_frame(0, dump_compact(j));
}

Json discord_activity(const std::string& instance_name, const std::string& version_id, uint64_t start_ms) {
  Json a = Json::object();
  a["details"] = "В игре: " + instance_name + " (" + version_id + ")";
  a["state"] = "Ostrel Vizovide";
  a["timestamps"] = Json{{"start", start_ms}};
  return a;
}

std::string discord_set_activity(int pid, const std::optional<Json>& activity, const std::string& nonce) {
  Json j = Json::object();
  // The activity key is present even when clearing, with null as its value.
  j["args"] = Json{{"activity", activity ? *activity : Json(nullptr)}, {"pid", pid}};
  j["cmd"] = "SET_ACTIVITY";
  j["nonce"] = nonce;
  return discord_frame(1, dump_compact(j));
}

std::string random_uuid_v4() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // Only the nonce of one command depends on it; any distinct text serves.
    for (auto& c : b) c = static_cast<unsigned char>(std::rand());
  }
  // Sets the version and variant bits and keeps the other bits random: AB becomes 4B here, and FF
  // becomes BF in b[8].
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

void discord_presence_worker(const std::string& app_id, const std::string& instance_name,
                             const std::string& version_id, uint64_t start_ms, std::chrono::milliseconds reply_limit) {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.client) {
    std::optional<platform::LocalSocket> sock;
    // Tries the endpoints numbered 0 to 9 and keeps the first that connects.
    for (int i = 0; i < 10 && !sock; ++i)
      if (auto c = platform::connect_local("discord-ipc-" + std::to_string(i))) sock = std::move(*c);
    if (!sock) return;
    std::string hello = discord_handshake(app_id);
    // Returning here closes nothing in the slot, which is still empty, so the next call starts
    // again from connecting.
    if (!sock->write_all(hello.data(), hello.size()) || !read_reply(*sock, reply_limit)) return;
    s.client = DiscordClient{std::move(*sock), app_id};
  }
  std::string frame =
      discord_set_activity(platform::current_pid(), discord_activity(instance_name, version_id, start_ms), random_uuid_v4());
  // A failed write means the connection is gone. Dropping it lets the next update reconnect, while
  // this one is not repeated.
  if (!s.client->socket.write_all(frame.data(), frame.size())) s.client.reset();
}

void start_discord_presence(const std::string& instance_name, const std::string& version_id, uint64_t start_ms) {
  auto id = discord_app_id();
  if (!id) return;
  detach_thread([id = *id, instance_name, version_id, start_ms] {
    discord_presence_worker(id, instance_name, version_id, start_ms);
  });
}

void clear_discord_presence() {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.client) return;
  // Moved out first, so the slot is empty whatever the writes below give. Their results do not
  // matter, as the connection is closed either way.
  DiscordClient c = std::move(*s.client);
  s.client.reset();
  std::string clear = discord_set_activity(platform::current_pid(), std::nullopt, random_uuid_v4());
  std::string close = discord_frame(2, "{}");
  (void)c.socket.write_all(clear.data(), clear.size());
  (void)c.socket.write_all(close.data(), close.size());
  c.socket.close();
}

void start_clear_discord_presence() { detach_thread([] { clear_discord_presence(); }); }

// Waits for the mutex, so it can block while a handshake is under way.
bool discord_connected() {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  return s.client.has_value();
}

}  // namespace ostrel::game
