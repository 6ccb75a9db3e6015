/*
 * Follows a typed server address all the way to a status result: parsing the address, reading SRV
 * answers, reading the status document, then whole exchanges over loopback sockets. Small helpers
 * build raw replies, and a script run by FakeGameServer plays them to the client, which connects
 * to that server's port. A script can also log what the client sent, so both directions are
 * compared as bytes. Tests of the SRV lookup put a local HTTPS server in the resolver's place and
 * count its requests. Error messages are compared as literal text, so rewording one in the client
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_game_server.h"
#include "servers/ping.h"
#include "servers/server_address.h"
#include "servers/status_protocol.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"

namespace ostrel {
namespace {

using namespace servers;
using test::Conn;
using test::FakeGameServer;

// Negative values are encoded too: -1 takes five bytes, ff ff ff ff 0f, which the broken-answer
// cases use as an impossible length.
std::string varint(int32_t v) {
  std::string out;
  write_varint(out, v);
  return out;
}
// The prefix counts the body alone, not itself.
std::string packet(const std::string& body) { return varint(static_cast<int32_t>(body.size())) + body; }
// The body is the packet id 0, the length of the JSON in bytes, then the JSON. For "{}" that makes
// 04 00 02 7b 7d: four bytes follow the prefix, two of them text.
std::string status_packet(const std::string& json) { return packet(std::string(1, '\0') + varint(static_cast<int32_t>(json.size())) + json); }

// Reads the handshake and the status request, answers `reply`, then echoes a ping.
FakeGameServer::Script answering(std::string reply, bool pong, FakeGameServer* log = nullptr) {
  // Captures by copy, because the script runs after this function has returned. The log pointer is
  // copied as well, so its value at the time of this call is what counts; a pointer set later is
  // not seen.
  return [=](Conn& c) {
    std::string hs = c.read_packet(), req = c.read_packet();
    // Both packets go into one note, which is why received() holds a single entry for each
    // connection.
    if (log) log->note(hs + req);
    c.send(reply);
    // Returning here ends the script without a pong, and the client has to cope with that.
    if (!pong) return;
    std::string ping = c.read_packet();
    if (!ping.empty()) c.send(ping);
  };
}

TEST(ServerAddress, ReadsTheFormsUsersType) {
  struct Case {
    const char* text;
    bool valid;
    std::string host;
    // Empty when the text names no port, which differs from port 0: "host:0" yields 0.
    std::optional<uint16_t> port;
  };
  // Surrounding blanks are dropped, but a blank inside is an error. Text with several colons and
  // no brackets, such as "::1", is a host as a whole, while after a closing bracket only a colon
  // with a number may follow. A plus sign before the digits is accepted, a minus sign is not, and
  // 65536 is one past the largest port.
  const std::vector<Case> cases = {
      {"  mc.example.org  ", true, "mc.example.org", {}},
      {"mc.example.org:25570", true, "mc.example.org", 25570},
      {"mc.example.org:+25", true, "mc.example.org", 25},
      {"host:0", true, "host", 0},
      {"[::1]:25566", true, "::1", 25566},
      {"[::1]", true, "::1", {}},
      {"[]", true, "", {}},
      {"::1", true, "::1", {}},
      {"", false, "", {}},
      {"   ", false, "", {}},
      {"mc example.org", false, "", {}},
      {"mc.example.org/x", false, "", {}},
      {"[::1", false, "", {}},
      {"[::1]x", false, "", {}},
      {"[::1]:", false, "", {}},
      {"host:65536", false, "", {}},
      {"host:-1", false, "", {}},
      {"host:", false, "", {}},
      {"host:+", false, "", {}},
      {"host:2a", false, "", {}},
  };
  for (const auto& c : cases) {
    auto a = parse_server_address(c.text);
    ASSERT_EQ(a.has_value(), c.valid) << c.text;
    // A rejected text has no host or port to compare.
    if (!a) continue;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
}

TEST(ServerAddress, FirstUsableSrvRecordWins) {
  // The records fail in turn: not an object, data that is not a string, no target, a port that is
  // not a number, a target of nothing but dots. The sixth is taken despite its extra blanks, and
  // loses its final dot. The last one has the lower priority number 0 but comes too late: position
  // decides, not priority.
  auto t = parse_srv_answer(R"({"Answer":[7,{"data":5},{"data":"0 5 25565"},{"data":"0 5 port x.org"},
                                         {"data":"0 5 25570 ..."},{"data":" 1  5 25571 mc.example.org. "},
                                         {"data":"0 5 1 first.org"}]})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->host, "mc.example.org");
  EXPECT_EQ(t->port, 25571);
  // Not JSON, not an object, an Answer that is not an array, and no Answer at all each give an
  // empty result instead of an exception.
  for (const char* body : {"not json", "[]", R"({"Answer":{}})", R"({"Status":3})"})
    EXPECT_FALSE(parse_srv_answer(body)) << body;
}

TEST(StatusDocument, DeepComponentsAreWalkedWithoutRecursion) {
  Json deep = "end";
  // Built from the inside out, moving the finished part into each new shell so that no level
  // copies what lies below it. Each round adds an object and an array, 200,000 levels in the end,
  // so a walk that called itself for each level would exhaust the stack.
  for (int i = 0; i < 100000; ++i) {
    Json next = Json::object();
    next["text"] = "";
    next["extra"] = Json::array();
    next["extra"].push_back(std::move(deep));
    deep = std::move(next);
  }
  EXPECT_EQ(chat_to_plain_text(deep), "end");
  EXPECT_TRUE(json_deeper_than(deep, kMaxOutsideJsonDepth));
  // Containers count as levels and plain values do not: the outer array is 1, the object 2, the
  // array in it 3. The depth is therefore exactly 3, which is not deeper than 3 but is deeper than
  // 2.
  EXPECT_FALSE(json_deeper_than(Json::parse(R"([[1],{"a":[2]}])"), 3));
  EXPECT_TRUE(json_deeper_than(Json::parse(R"([[1],{"a":[2]}])"), 2));
}

TEST(StatusDocument, FieldsReadByTheirRules) {
  std::string icon = "data:image/png;base64,AAAA\nBBBB\n";
  // A negative count is kept as sent, while 5.0 is dropped because it is not an integer. Colour
  // codes go before the name is trimmed, otherwise the blank ahead of "§a" would not be the only
  // one left at the edges. A lone "§" at the end of a text disappears too.
  Json doc = {{"players", {{"online", -1}, {"max", 5.0}}},
              {"version", {{"name", " §aPaper§r 1.21 "}, {"protocol", 767}}},
              {"description", {{"text", ""}, {"extra", {{{"text", "§lHello "}}, "world", {{"text", "!§"}}}}}},
              {"favicon", icon}};
  auto s = status_from_document(doc);
  EXPECT_EQ(s.players_online, -1);
  EXPECT_EQ(s.players_max, std::nullopt);
  EXPECT_EQ(s.protocol, 767);
  EXPECT_EQ(s.version, "Paper 1.21");
  EXPECT_EQ(s.motd, "Hello world!");
  EXPECT_EQ(s.favicon, "data:image/png;base64,AAAABBBB");

  // A document that is no object still counts as an online server, but its text is not taken for
  // the description.
  auto bare = status_from_document(Json("just text"));
  EXPECT_TRUE(bare.online);
  EXPECT_EQ(bare.motd, "");
  EXPECT_EQ(bare.players_online, std::nullopt);
  // This is the largest unsigned 64-bit number; it yields no value rather than wrapping round to
  // -1.
  EXPECT_EQ(status_from_document(Json{{"players", {{"online", 18446744073709551615ull}}}}).players_online, std::nullopt);

  EXPECT_EQ(strip_color_codes("§cRed §лletter§"), "Red letter");
  // A number, a boolean and null add nothing to the text, and they do not stop the walk before
  // "x".
  EXPECT_EQ(chat_to_plain_text(Json{{"text", 1}, {"extra", {true, nullptr, "x"}}}), "x");
  // The prefix is 22 characters long, so this icon has 199,999 in total and is accepted; one more
  // character reaches 200,000 and is refused.
  Json long_icon = "data:image/png;base64," + std::string(199999 - 22, 'A');
  EXPECT_TRUE(valid_favicon(&long_icon));
  Json too_long = "data:image/png;base64," + std::string(200000 - 22, 'A');
  Json jpeg = "data:image/jpeg;base64,AAAA";
  EXPECT_FALSE(valid_favicon(&too_long));
  EXPECT_FALSE(valid_favicon(&jpeg));
}

TEST(StatusQuery, OnlineServerAnswersStatusAndPong) {
  std::string json = R"({"version":{"name":"1.21","protocol":767},"players":{"max":20,"online":3},"description":"§eHi"})";
  FakeGameServer* self = nullptr;
  // The script reads self only when a client connects, by which time it points to the server.
  // Passing answering(...) straight to the constructor would copy the null pointer and log
  // nothing.
  FakeGameServer server([&](Conn& c) { answering(status_packet(json), true, self)(c); });
  self = &server;
  auto s = ping_server_blocking("typed.example.org", "127.0.0.1", server.port());
  // Latency and port differ from run to run, so they are spliced into the expected text. Comparing
  // the whole dump also fixes the order of the keys and that absent values appear as null.
  EXPECT_EQ(s.to_json().dump(),
            R"({"online":true,"playersOnline":3,"playersMax":20,"latencyMs":)" + std::to_string(*s.latency_ms) +
                R"(,"motd":"Hi","version":"1.21","protocol":767,"favicon":null,"resolved":"127.0.0.1:)" +
                std::to_string(server.port()) + R"(","error":null})");
  // Even an instant loopback answer is reported as at least 1 ms.
  EXPECT_GE(*s.latency_ms, 1);
  // The handshake names the typed host and the port connected to.
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0], status_request_bytes("typed.example.org", server.port()));
  // 0x0b announces 11 bytes: id 0, protocol -1 in five bytes, the host with its length, port 25565
  // as 63 dd with the high byte first, and next state 1. The request 01 00 follows. The literal is
  // split around "a" because \x01 would otherwise take that letter as a hex digit, and the length
  // 14 keeps the zero bytes.
  EXPECT_EQ(status_request_bytes("a", 25565), std::string("\x0b\x00\xff\xff\xff\xff\x0f\x01" "a" "\x63\xdd\x01\x01\x00", 14));
}

TEST(StatusQuery, StatusWithoutPongIsStillOnline) {
  FakeGameServer server(answering(status_packet("{}"), false));
  // The latency must be present although no pong arrives.
  auto s = ping_server_blocking("h", "127.0.0.1", server.port());
  EXPECT_TRUE(s.online);
  EXPECT_GE(*s.latency_ms, 1);
  EXPECT_EQ(s.error, std::nullopt);
}

TEST(StatusQuery, BrokenAnswersGiveTheirMessages) {
  // Announces a string of 100 bytes but carries two.
  std::string huge_string = std::string(1, '\0') + varint(100) + "{}";
  std::string max_body = std::string(1, '\0') + varint(2097152);
  // The body is exactly as long as a packet may be, so the frame is accepted. The id and the
  // four-byte length leave 2,097,147 bytes for a string said to have 2,097,152, so the fault shows
  // only when the string is read.
  max_body.resize(2097152, ' ');
  // In the HTTP reply the "H" is read as a length of 72, and the 100 blanks make sure that many
  // bytes arrive; the next "T" is then not packet id 0. Five ff bytes are a number that still has
  // not ended at its fifth byte, whereas a single 80 inside a packet is a number cut off by the
  // end of the body.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Сервер закрыл соединение (возможно, это не сервер Minecraft)"},
      {"HTTP/1.1 400 Bad Request\r\n\r\n" + std::string(100, ' '), "Сервер ответил не по протоколу Minecraft"},
      {varint(0), "Сервер ответил не по протоколу Minecraft"},
      {varint(2097153) + "x", "Сервер ответил не по протоколу Minecraft"},
      {varint(-1), "Сервер ответил не по протоколу Minecraft"},
      {std::string("\xff\xff\xff\xff\xff", 5), "Слишком длинное число в ответе сервера"},
      {varint(10) + "abc", "Сервер закрыл соединение (возможно, это не сервер Minecraft)"},
      {packet(std::string("\x80", 1)), "Ответ сервера обрезан"},
      {packet(std::string("\x01", 1)), "Сервер ответил не по протоколу Minecraft"},
      {packet(std::string("\x00\xff\xff\xff\xff\xff", 6)), "Слишком длинное число в ответе сервера"},
      {packet(huge_string), "Ответ сервера обрезан"},
      {packet(std::string(1, '\0') + varint(-1) + "{}"), "Ответ сервера обрезан"},
      {packet(max_body), "Ответ сервера обрезан"},
  };
  for (const auto& [reply, message] : cases) {
    FakeGameServer server(answering(reply, false));
    auto s = ping_server_blocking("h", "127.0.0.1", server.port());
    EXPECT_FALSE(s.online);
    // Only the first 16 bytes are printed, since one of the replies is 2 MB long.
    EXPECT_EQ(s.error, message) << testing::PrintToString(reply.substr(0, 16));
    EXPECT_EQ(s.resolved, "127.0.0.1:" + std::to_string(server.port()));
  }
  FakeGameServer bad_json(answering(status_packet("{nope"), false));
  auto s = ping_server_blocking("h", "127.0.0.1", bad_json.port());
  ASSERT_TRUE(s.error);
  // A search limited to position 0 tests for a prefix; the parser's own wording after it is left
  // open.
  EXPECT_EQ(s.error->rfind("Сервер прислал непонятный статус: ", 0), 0u) << *s.error;
}

TEST(StatusQuery, SilentServerRunsIntoTheReceiveLimit) {
  FakeGameServer server([](Conn& c) {
    std::string rest;
    // Reading on keeps the connection open. If the script returned instead, the client would see a
    // closed connection and give a different message.
    while (c.read_exact(rest, 1)) {}  // never answers; ends when the client gives up
  });
  auto s = ping_server_blocking("h", "127.0.0.1", server.port());
  EXPECT_EQ(s.error, "Сервер не ответил на запрос статуса");
}

TEST(StatusQuery, NoServerOrNoAddress) {
  // The port comes from a server that is destroyed at the end of its block, so nothing listens
  // there any more.
  uint16_t closed_port;
  { FakeGameServer gone([](Conn&) {}); closed_port = gone.port(); }
  auto s = ping_server_blocking("h", "127.0.0.1", closed_port);
  EXPECT_EQ(s.error, "Сервер выключен или порт закрыт");
  // The .invalid domain is reserved and never resolves.
  auto dns = ping_server_blocking("h", "no-such-host.invalid", 25565);
  EXPECT_EQ(dns.error, "Адрес не найден (DNS)");
  EXPECT_EQ(dns.resolved, "no-such-host.invalid:25565");
  // The delimiter x is needed because the text contains a parenthesis followed by a quote, after
  // "DNS", which would end a plain raw string.
  EXPECT_EQ(dns.to_json().dump(),
            R"x({"online":false,"playersOnline":null,"playersMax":null,"latencyMs":null,"motd":"","version":null,)x"
            R"x("protocol":null,"favicon":null,"resolved":"no-such-host.invalid:25565","error":"Адрес не найден (DNS)"})x");
}

class PingWithResolver : public ::testing::Test {
 protected:
  test::HttpsServer dns_;
  // Built from dns_, so it must be declared after it; it is also destroyed first.
  test::ScopedEnv env_{dns_, {Service::DnsOverHttps}};
};

TEST_F(PingWithResolver, SrvRecordRedirectsTheConnection) {
  FakeGameServer* self = nullptr;
  FakeGameServer game([&](Conn& c) { answering(status_packet("{}"), true, self)(c); });
  self = &game;
  std::string port = std::to_string(game.port());
  // An error status does not matter when the body holds records.
  dns_.route("GET", "/dns-query", [&](const test::Request&) {
    return test::Reply::json(R"({"Answer":[{"data":"0 5 )" + port + R"( 127.0.0.1."}]})", 500);
  });
  auto s = ping_server(" Play.Example.org ");
  EXPECT_TRUE(s.online) << s.error.value_or("");
  // The final dot of the record's target is gone, and the port is the one from the record.
  EXPECT_EQ(s.resolved, "127.0.0.1:" + port);
  auto reqs = dns_.requests_to("/dns-query");
  ASSERT_EQ(reqs.size(), 1u);
  // Blanks around the typed address are removed, but its capitals survive in the query and in the
  // handshake.
  EXPECT_EQ(reqs[0].params.at("name"), "_minecraft._tcp.Play.Example.org");
  EXPECT_EQ(reqs[0].params.at("type"), "SRV");
  EXPECT_EQ(reqs[0].header("accept"), "application/dns-json");
  EXPECT_EQ(reqs[0].header("user-agent"), std::nullopt);
  ASSERT_EQ(game.received().size(), 1u);
  // The handshake keeps the typed host although the connection went to the record's target; only
  // the port is taken from the record.
  EXPECT_EQ(game.received()[0], status_request_bytes("Play.Example.org", game.port()));
}

TEST_F(PingWithResolver, LiteralsPortsAndLocalhostSkipTheLookup) {
  dns_.route("GET", "/dns-query", [](const test::Request&) { return test::Reply::text("not json"); });
  FakeGameServer game(answering(status_packet("{}"), true));
  std::string port = std::to_string(game.port());
  EXPECT_TRUE(ping_server("127.0.0.1:" + port).online);
  EXPECT_TRUE(ping_server("[127.0.0.1]:" + port).online);  // brackets are taken off any host
  // The results are ignored, since whether anything listens on the default port of this machine is
  // unknown. What matters is that no lookup is made.
  for (const char* a : {"LocalHost", "127.0.0.2", "::1", "[::1]"}) (void)ping_server(a);
  EXPECT_EQ(dns_.request_count(), 0u);

  // Only the exact name is exempt; a failed lookup falls back to port 25565.
  auto s = ping_server("localhost.invalid");
  EXPECT_EQ(dns_.request_count(), 1u);
  EXPECT_EQ(s.resolved, "localhost.invalid:25565");

  // A rejected address stops before the lookup, so the count below stays at 1 and there is no
  // resolved target.
  auto bad = ping_server("mc.example.org:99999");
  EXPECT_EQ(bad.error, "Некорректный адрес");
  EXPECT_EQ(bad.resolved, std::nullopt);
  EXPECT_EQ(dns_.request_count(), 1u);
}

TEST(PingCommand, InvalidAddressThroughTheProgram) {
  // A NUL or another control character would cut or bend the name the system resolves.
  for (const char* address : {R"("a b")", R"("127.0.0.1\u0000.evil:25565")", R"("host\u0001")", R"("a\u007f")"}) {
    auto r = test::invoke("ping_server", std::string(R"({"address":)") + address + "}", {}, 30);
    // A bad address is an ordinary answer with an error field, so the program still exits with 0.
    ASSERT_EQ(r.exit_code, 0) << address << ": " << r.out << r.err;
    EXPECT_EQ(r.answer()["error"], "Некорректный адрес") << address;
    EXPECT_EQ(r.answer()["online"], false);
  }
}

// Servers that try to crash, stall or flood the query; each ends in its offline
// form (or online, where the answer is fine) within the whole-exchange limit.
TEST(StatusQuery, HostileServersEndCleanlyAndInTime) {
  // Repeats the opening and closing pieces in loops, so even the test data is built without
  // recursion.
  auto nested = [](size_t depth, const std::string& open, const std::string& close, const std::string& core) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open;
    s += core;
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  const std::string deep_arrays = R"({"description":)" + nested(60000, "[", "]", R"("x")") + "}";
  const std::string deep_extra = R"({"description":)" + nested(30000, R"({"extra":[)", "]}", R"("x")") + "}";
  // Each component adds an object and an array, so with the outer object and 200 components the
  // depth is 401, below the limit of 512. The same counting puts the 30,000 components above at
  // about 60,000.
  const std::string fine_depth = R"({"description":)" + nested(200, R"({"text":"a","extra":[)", "]}", R"("b")") + "}";
  // At 1.9 million bytes this fits into one packet, so it is the JSON parser that has to reject
  // it.
  const std::string long_junk = "{\"description\":\"" + std::string(1'900'000, 'j');  // never closed
  const std::string deep_error = "Сервер прислал непонятный статус: вложенность глубже 512 уровней";
  struct Case {
    const char* name;
    FakeGameServer::Script script;
    bool online;
    std::string error;       // exact, when not empty
    std::string motd_start;  // for an online answer
    StatusLimits limits = {};
  };
  const Case cases[] = {
      {"60,000 nested arrays", answering(status_packet(deep_arrays), true), false, deep_error, ""},
      {"30,000 nested components", answering(status_packet(deep_extra), true), false, deep_error, ""},
      {"200 nested components", answering(status_packet(fine_depth), true), true, "", "aaaa"},
      {"2 MB of junk", answering(status_packet(long_junk), true), false, "", ""},
      {"one byte at a time",
       [&](Conn& c) {
         std::string hs = c.read_packet(), req = c.read_packet();
         // Would take 20 s, well past the client's limit (1 s here); the stand-in keeps dripping
         // past that so a busy machine cannot turn the client's time-out into a closed connection.
         auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
         // The packet has 227 bytes, which at 90 ms each gives the 20 s. Every gap is short, so a
         // limit on a single wait would never strike; only the limit on the whole exchange can end
         // this.
         for (char b : status_packet(R"({"description":"slow"})" + std::string(200, ' '))) {
           if (std::chrono::steady_clock::now() > until) break;
           c.send(std::string(1, b));
           std::this_thread::sleep_for(std::chrono::milliseconds(90));
         }
       },
       false, "Сервер отвечал слишком долго (больше 10 с)", "",
       {std::chrono::milliseconds(5000), std::chrono::milliseconds(1000)}},
  };
  for (const auto& c : cases) {
    FakeGameServer server(c.script);
    auto started = std::chrono::steady_clock::now();
    auto s = ping_server_blocking("h", "127.0.0.1", server.port(), c.limits);
    auto took = std::chrono::steady_clock::now() - started;
    // Only a hang fails here; the exchange's own limit is 10 s.
    EXPECT_LT(took, std::chrono::seconds(19)) << c.name;
    EXPECT_EQ(s.online, c.online) << c.name << ": " << s.error.value_or("");
    if (!c.error.empty()) { EXPECT_EQ(s.error, c.error) << c.name; }
    // The size is in bytes, and Cyrillic letters take two each. The bound keeps a long reply from
    // being quoted in full in the message.
    if (s.error) { EXPECT_LE(s.error->size(), 420u) << c.name; }
    if (c.online) { EXPECT_EQ(s.motd.rfind(c.motd_start, 0), 0u) << c.name << ": " << s.motd.substr(0, 40); }
  }
}

}  // namespace
}  // namespace ostrel
