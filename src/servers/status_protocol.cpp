/*
 * Asks a Minecraft server for its status over TCP and turns the answer into a ServerStatus.
 * ping_server_blocking resolves, connects, sends the handshake and status request together, reads
 * one packet holding JSON, then times a ping on the same connection. Packets are a VarInt length
 * and a body, and one deadline is passed to both packet reads. A failure before the JSON is
 * accepted ends in an offline status with a text for the user; a failed ping after it only changes
 * how latency is measured.
 */
#include "servers/status_protocol.h"

#include <chrono>
#include <cstdint>

#include "core/instance_json.h"
#include "core/json_record.h"
#include "core/text.h"
#include "platform/tcp.h"

namespace ostrel::servers {

using platform::TcpFailure;
using platform::TcpStatus;

namespace {

OrderedJson opt(const std::optional<int64_t>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); }
OrderedJson opt(const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); }

// An unsigned value above INT64_MAX gives nothing instead of wrapping to a negative count.
// Fractions and strings give nothing as well.
std::optional<int64_t> int_at(const Json& doc, std::string_view pointer) {
  const Json* v = json_at(doc, pointer);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned())
    return v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX) ? std::optional<int64_t>(v->get<int64_t>()) : std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

// A timeout may come from one slow step or from the limit on the whole exchange; comparing the
// clock with the deadline picks the message.
std::string read_error_text(const TcpStatus& st, std::chrono::steady_clock::time_point deadline) {
  switch (st.failure) {
    case TcpFailure::TimedOut:
      // The socket's wait is rounded to whole milliseconds and may wake just before the deadline.
      if (std::chrono::steady_clock::now() + std::chrono::milliseconds(100) >= deadline)
        return "Сервер отвечал слишком долго (больше 10 с)";
      return "Сервер не ответил на запрос статуса";
    case TcpFailure::Closed: return "Сервер закрыл соединение (возможно, это не сервер Minecraft)";
    default: return "Ошибка чтения ответа: " + st.text;
  }
}

const char* kTooLong = "Слишком длинное число в ответе сервера";
const char* kNotMinecraft = "Сервер ответил не по протоколу Minecraft";
const char* kCut = "Ответ сервера обрезан";

// One VarInt from the body at `pos`; the error is the user's text.
Result<int32_t> body_varint(const std::string& body, size_t& pos) {
  // Seven bits per byte, lowest group first, the top bit meaning "more follows". DD C7 01 is 93 +
  // 71 * 128 + 1 * 16384 = 25565. pos is left after the last byte read, ready for the next field.
  uint32_t v = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= body.size()) return fail(kCut);
    auto b = static_cast<unsigned char>(body[pos++]);
    v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return static_cast<int32_t>(v);
  }
  return fail(kTooLong);
}

// One whole packet's body, its length bounded before anything is allocated.
Result<std::string> read_packet(platform::TcpStream& s, std::chrono::steady_clock::time_point deadline) {
  // The length is read a byte at a time because its own size is unknown until a byte without the
  // top bit arrives; reading ahead would take bytes of the body.
  uint32_t len = 0;
  bool done = false;
  for (int i = 0; i < 5 && !done; ++i) {
    unsigned char b = 0;
    auto st = s.read_exact(&b, 1);
    if (!st.ok()) return fail(read_error_text(st, deadline));
    len |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    done = !(b & 0x80);
  }
  if (!done) return fail(kTooLong);
  if (len < 1 || len > kMaxPacketLength) return fail(kNotMinecraft);
  std::string body(len, '\0');
  auto st = s.read_exact(body.data(), body.size());
  if (!st.ok()) return fail(read_error_text(st, deadline));
  return body;
}

// Rounds down to whole milliseconds but never below 1, so a reply in 0.4 ms shows as 1 and not 0.
int64_t whole_ms(std::chrono::steady_clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 1 ? 1 : ms;
}

}  // namespace

ServerStatus ServerStatus::offline(std::string error, std::optional<std::string> resolved) {
  ServerStatus s;
  s.error = std::move(error);
  s.resolved = std::move(resolved);
  return s;
}

OrderedJson ServerStatus::to_json() const {
  return json_record({
      {"online", online},
      {"playersOnline", opt(players_online)},
      {"playersMax", opt(players_max)},
      {"latencyMs", opt(latency_ms)},
      {"motd", motd},
      {"version", opt(version)},
      {"protocol", opt(protocol)},
      {"favicon", opt(favicon)},
      {"resolved", opt(resolved)},
      {"error", opt(error)},
  });
}

void write_varint(std::string& out, int32_t value) {
  // Shifting must be unsigned: a negative value then runs out of bits after five bytes (-1 is FF
  // FF FF FF 0F), while a signed shift would keep it at -1 and never end. Zero still writes one
  // byte, thanks to the do loop.
  auto v = static_cast<uint32_t>(value);
  do {
    auto b = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
}

namespace {
void append_packet(std::string& out, const std::string& body) {
  write_varint(out, static_cast<int32_t>(body.size()));
  out += body;
}
}  // namespace

std::string status_request_bytes(std::string_view host, uint16_t port) {
  // The handshake body: packet id 0, protocol version -1, the host with its length in bytes, the
  // port high byte first (25565 is 63 DD), and 1 to ask for the status state. The second packet is
  // the status request itself, only an id, so it goes out as 01 00.
  std::string hs;
  write_varint(hs, 0x00);
  write_varint(hs, -1);
  write_varint(hs, static_cast<int32_t>(host.size()));
  hs.append(host);
  hs.push_back(static_cast<char>(port >> 8));
  hs.push_back(static_cast<char>(port & 0xFF));
  write_varint(hs, 1);
  std::string out;
  append_packet(out, hs);
  append_packet(out, std::string(1, '\0'));
  return out;
}

std::string chat_to_plain_text(const Json& root) {
  // An explicit stack: a server decides how deep its components nest.
  std::string out;
  std::vector<const Json*> todo{&root};
  while (!todo.empty()) {
    const Json* v = todo.back();
    todo.pop_back();
    if (v->is_string()) {
      out += v->get_ref<const std::string&>();
    } else if (v->is_array()) {
      // Pushed in reverse because the stack hands back the last one first; the parts come out in
      // document order.
      for (auto it = v->rbegin(); it != v->rend(); ++it) todo.push_back(&*it);
    } else if (v->is_object()) {
      // extra goes in before text so that text is popped first: {"text":"A","extra":["B","C"]}
      // gives "ABC". Numbers, booleans and nulls add nothing.
      if (auto e = v->find("extra"); e != v->end()) todo.push_back(&*e);
      if (auto t = v->find("text"); t != v->end()) todo.push_back(&*t);
    }
  }
  return out;
}

std::string strip_color_codes(std::string_view s) {
  std::u32string out;
  std::u32string cps = utf8_decode(s);
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\u00A7') {
      // Works on code points, so a code character of several bytes is dropped whole. A section
      // sign at the very end is simply dropped.
      ++i;  // the code character goes with it
      continue;
    }
    out.push_back(cps[i]);
  }
  return utf8_encode(out);
}

std::optional<std::string> clean_status_text(const std::optional<std::string>& s) {
  // Absent stays absent, but text made only of colour codes becomes an empty string.
  if (!s) return std::nullopt;
  return trim_unicode(strip_color_codes(*s));
}

std::optional<std::string> valid_favicon(const Json* v) {
  static constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (!v || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  // The size limit applies before line feeds are removed, so they count towards it.
  if (s.size() < kPrefix.size() || s.compare(0, kPrefix.size(), kPrefix) != 0 || s.size() > 199999) return std::nullopt;
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\n') out.push_back(c);
  return out;
}

ServerStatus status_from_document(const Json& doc) {
  // Reaching this point already means online; a field that is missing or of the wrong type is left
  // unset and does not fail the status.
  ServerStatus s;
  s.online = true;
  s.players_online = int_at(doc, "/players/online");
  s.players_max = int_at(doc, "/players/max");
  s.protocol = int_at(doc, "/version/protocol");
  if (const Json* name = json_at(doc, "/version/name"); name && name->is_string())
    s.version = clean_status_text(name->get<std::string>());
  if (doc.is_object()) {
    if (auto d = doc.find("description"); d != doc.end()) s.motd = trim_unicode(strip_color_codes(chat_to_plain_text(*d)));
    if (auto f = doc.find("favicon"); f != doc.end()) s.favicon = valid_favicon(&*f);
  }
  return s;
}

ServerStatus ping_server_blocking(const std::string& handshake_host, const std::string& connect_host, uint16_t port,
                                  const StatusLimits& limits) {
  std::string resolved = connect_host + ":" + std::to_string(port);
  auto endpoint = platform::resolve_tcp_first(connect_host, port);
  if (!endpoint) return ServerStatus::offline("Адрес не найден (DNS)", resolved);

  // Taken after name resolution, so DNS time counts neither against the deadline nor in the
  // latency.
  auto started = std::chrono::steady_clock::now();
  const auto deadline = started + limits.whole;
  platform::TcpStream sock;
  auto st = sock.connect(*endpoint, limits.step);
  if (!st.ok()) {
    switch (st.failure) {
      case TcpFailure::Refused: return ServerStatus::offline("Сервер выключен или порт закрыт", resolved);
      case TcpFailure::TimedOut: return ServerStatus::offline("Нет ответа (таймаут 5 с)", resolved);
      default: return ServerStatus::offline("Не удалось подключиться: " + st.text, resolved);
    }
  }
  // Kept as the latency to report if the ping below gets no reply.
  auto connect_time = std::chrono::steady_clock::now() - started;
  sock.tune(limits.step, limits.step);
  sock.set_deadline(deadline);

  std::string request = status_request_bytes(handshake_host, port);
  st = sock.send_all(request.data(), request.size());
  if (!st.ok()) return ServerStatus::offline("Сервер закрыл соединение: " + st.text, resolved);

  auto packet = read_packet(sock, deadline);
  if (!packet) return ServerStatus::offline(packet.error(), resolved);
  // The body holds the packet id, the JSON's length and the JSON; pos walks over them, so the
  // order of these reads matters.
  size_t pos = 0;
  auto id = body_varint(*packet, pos);
  if (!id) return ServerStatus::offline(id.error(), resolved);
  if (*id != 0) return ServerStatus::offline(kNotMinecraft, resolved);
  auto len = body_varint(*packet, pos);
  if (!len) return ServerStatus::offline(len.error(), resolved);
  // A negative length reads as huge and so as cut short.
  if (static_cast<uint64_t>(static_cast<int64_t>(*len)) > packet->size() - pos)
    return ServerStatus::offline(kCut, resolved);
  auto doc = parse_json(std::string_view(*packet).substr(pos, static_cast<size_t>(*len)));
  if (!doc)
    return ServerStatus::offline("Сервер прислал непонятный статус: " + clipped(doc.error(), kQuotedAnswerBytes),
                                 resolved);
  if (json_deeper_than(*doc, kMaxOutsideJsonDepth))
    return ServerStatus::offline("Сервер прислал непонятный статус: " + too_deep_text(kMaxOutsideJsonDepth),
                                 resolved);

  auto ping_started = std::chrono::steady_clock::now();
  std::string ping;
  // Length 9 is one id byte plus the eight bytes of the time, written high byte first.
  write_varint(ping, 9);
  ping.push_back(0x01);
  auto now = static_cast<int64_t>(now_ms());
  for (int shift = 56; shift >= 0; shift -= 8) ping.push_back(static_cast<char>((static_cast<uint64_t>(now) >> shift) & 0xFF));
  std::optional<std::chrono::steady_clock::duration> pong_time;
  // The status is already in hand, so a server that closes or stays silent here is still online.
  // Any whole packet counts as the reply; its content is not compared.
  if (sock.send_all(ping.data(), ping.size()).ok() && read_packet(sock, deadline).ok())
    pong_time = std::chrono::steady_clock::now() - ping_started;

  ServerStatus out = status_from_document(*doc);
  out.latency_ms = whole_ms(pong_time ? *pong_time : connect_time);
  out.resolved = resolved;
  sock.close();
  return out;
}

}  // namespace ostrel::servers
