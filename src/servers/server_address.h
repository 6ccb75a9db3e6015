// Reading the server address a user typed and finding where the game's
// service record points it, over DNS-over-HTTPS.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::servers {

struct ServerAddress {
  std::string host;  // an IPv6 literal without brackets; may be empty
  std::optional<uint16_t> port;
};

// Digits with at most one leading '+', 0 to 65535.
std::optional<uint16_t> parse_port(std::string_view text);
std::optional<ServerAddress> parse_server_address(std::string_view text);

struct SrvTarget {
  std::string host;
  uint16_t port = 0;
};

// The first usable record of the resolver's JSON answer body.
std::optional<SrvTarget> parse_srv_answer(std::string_view body);
// "_minecraft._tcp.<host>" asked of the resolver with a client of its own (4 s);
// nothing on any failure.
std::optional<SrvTarget> lookup_srv(const std::string& host);

}  // namespace ostrel::servers
