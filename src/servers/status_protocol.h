// The game's server list ping over TCP: handshake, status request, status
// JSON, ping and pong, every step bounded in time and size. Failures become
// the offline form of the status with a message for the user.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ostrel::servers {

struct ServerStatus {
  bool online = false;
  std::optional<int64_t> players_online;
  std::optional<int64_t> players_max;
  std::optional<int64_t> latency_ms;
  std::string motd;
  std::optional<std::string> version;
  std::optional<int64_t> protocol;
  std::optional<std::string> favicon;
  std::optional<std::string> resolved;
  std::optional<std::string> error;

  static ServerStatus offline(std::string error, std::optional<std::string> resolved);
  OrderedJson to_json() const;
};

inline constexpr uint32_t kMaxPacketLength = 2 * 1024 * 1024;

void write_varint(std::string& out, int32_t value);
// Handshake (protocol -1, next state status) for `host` and `port`, then the status request.
std::string status_request_bytes(std::string_view host, uint16_t port);

std::string chat_to_plain_text(const Json& v);
std::string strip_color_codes(std::string_view s);
std::optional<std::string> clean_status_text(const std::optional<std::string>& s);
std::optional<std::string> valid_favicon(const Json* v);

// Online form from a parsed status document (latency and resolved left to the caller).
ServerStatus status_from_document(const Json& doc);

// How long a status query may take: the connection and each read or write,
// and the whole exchange, however slowly a server hands out its bytes.
struct StatusLimits {
  std::chrono::milliseconds step{5000};
  std::chrono::milliseconds whole{10000};
};

// Connects to `connect_host`:`port`, naming `handshake_host` in the handshake.
ServerStatus ping_server_blocking(const std::string& handshake_host, const std::string& connect_host, uint16_t port,
                                  const StatusLimits& limits = {});

}  // namespace ostrel::servers
