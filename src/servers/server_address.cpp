/*
 * Splits a typed address into host and port, and asks a DNS-over-HTTPS resolver for the Minecraft
 * SRV record of a host. parse_port serves both paths, so a typed port and a port in a record
 * follow the same rules. Bad input and failed lookups alike come back as an empty optional.
 */
#include "servers/server_address.h"

#include "core/http.h"
#include "core/json.h"
#include "core/services.h"
#include "core/text.h"

namespace ostrel::servers {

std::optional<uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so v is at most 65535 before the next multiplication and cannot
    // overflow, however long the text. Leading zeros are allowed: "0080" is 80.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

std::optional<ServerAddress> parse_server_address(std::string_view raw) {
  std::string text = trim_unicode(raw);
  if (text.empty()) return std::nullopt;
  for (char32_t cp : utf8_decode(text))
    if (is_white_space(cp) || cp == U'/' || cp < 0x20 || cp == 0x7F) return std::nullopt;
  ServerAddress out;
  if (text.front() == '[') {
    // "[::1]:25570" gives host "::1" and port 25570. After the bracket only nothing or a colon
    // with a valid port is accepted.
    auto close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = text.substr(1, close - 1);
    std::string_view rest = std::string_view(text).substr(close + 1);
    if (rest.empty()) return out;
    if (rest.front() != ':') return std::nullopt;
    out.port = parse_port(rest.substr(1));
    if (!out.port) return std::nullopt;
    return out;
  }
  auto colon = text.rfind(':');
  // Two or more colons without brackets are taken as a bare IPv6 literal, so "::1" is all host and
  // no port. With exactly one colon a valid port must follow: "host:" is refused, while ":25570"
  // gives an empty host.
  if (colon == std::string::npos || text.substr(0, colon).find(':') != std::string::npos) {
    out.host = text;
    return out;
  }
  out.host = text.substr(0, colon);
  out.port = parse_port(std::string_view(text).substr(colon + 1));
  if (!out.port) return std::nullopt;
  return out;
}

std::optional<SrvTarget> parse_srv_answer(std::string_view body) {
  auto doc = parse_json(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find("Answer");
  if (it == doc->end() || !it->is_array()) return std::nullopt;
  for (const auto& rec : *it) {
    if (!rec.is_object()) continue;
    auto data = rec.find("data");
    if (data == rec.end() || !data->is_string()) continue;
    auto words = split_white_space(data->get<std::string>());
    // SRV data reads priority, weight, port, target: "0 5 25570 play." gives port 25570 and host
    // "play", without the root dot. Unusable records are skipped, and priority and weight are not
    // compared.
    if (words.size() < 4) continue;
    auto port = parse_port(words[2]);
    std::string target = words[3];
    while (!target.empty() && target.back() == '.') target.pop_back();
    if (!port || target.empty()) continue;
    return SrvTarget{target, *port};
  }
  return std::nullopt;
}

std::optional<SrvTarget> lookup_srv(const std::string& host) {
  HttpOptions opts;
  opts.timeout_s = 4;
  opts.connect_timeout_s = 0;  // only the overall limit bounds it
  opts.user_agent = false;
  auto client = http_client(opts);
  if (!client) return std::nullopt;
  std::string url = service_url(Service::DnsOverHttps) + "/dns-query?" +
                    form_encode({{"name", "_minecraft._tcp." + host}, {"type", "SRV"}});
  HttpRequest req{"GET", url, {{"Accept", "application/dns-json"}}, std::nullopt};
  req.max_body = 64 << 10;  // a handful of records
  auto resp = client->send(req);
  if (!resp) return std::nullopt;
  return parse_srv_answer(resp->body);
}

}  // namespace ostrel::servers
