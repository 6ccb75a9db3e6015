/*
 * Turns typed text into a host, a port and a place to connect to. An SRV record is asked for only
 * when no port was typed and the host is neither an IP literal nor localhost.
 */
#include "servers/ping.h"

#include "core/text.h"
#include "platform/tcp.h"
#include "servers/server_address.h"

namespace ostrel::servers {

ServerStatus ping_server(std::string_view address) {
  auto parsed = parse_server_address(trim_unicode(address));
  if (!parsed) return ServerStatus::offline("Некорректный адрес", std::nullopt);
  std::string host = parsed->host;
  uint16_t port = 25565;
  std::string connect_host = host;
  if (parsed->port) {
    port = *parsed->port;
  } else if (!platform::is_ip_literal(host) && !iequals_ascii(host, "localhost")) {
    if (auto srv = lookup_srv(host)) {
      connect_host = srv->host;
      port = srv->port;
    }
  }
  // The handshake gets the typed host even when SRV redirects the connection.
  return ping_server_blocking(host, connect_host, port);
}

}  // namespace ostrel::servers
