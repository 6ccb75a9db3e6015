// Xbox Live, XSTS and the Minecraft services against local stand-ins; the face
// of a skin; the renewal before a launch.
#include <gtest/gtest.h>
#include <spng.h>

#include <functional>
#include <limits>

#include "auth/skin_face.h"
#include "auth/xbox_chain.h"
#include "auth_fixture.h"
#include "core/digest.h"

namespace ostrel::test {
namespace {

// The clock handed to the chain in place of the real one, in milliseconds. With it fixed, an
// expiry can be compared exactly: expires_in of -10 seconds must give kNow - 10'000.
constexpr int64_t kNow = 1'800'000'000'000;

// Runs the chain against fake_, whose handlers are plain members that a test may replace between
// runs. GoogleTest builds a new fixture for each test, so replaced handlers and logged requests do
// not pass from one test to the next, but they do stay from one loop step to the next inside a
// test.
class Chain : public AuthTest {
 protected:
  Chain() { use(fake_); }
  // Enters the chain after the OAuth step: the Microsoft answer is given as text, so no token
  // request is made. The earlier argument is the refresh token to fall back on when the answer
  // brings none.
  Result<StoredAccount> run(const std::string& ms_answer = kTokenAnswer,
                            std::optional<std::string> earlier = std::nullopt) {
    auto client = http_client();
    // EXPECT and not ASSERT, because the fatal macros return without a value and so do not compile
    // in a function that returns a Result.
    EXPECT_TRUE(client) << client.error();
    return xbox_live_authenticate(*client, Json::parse(ms_answer), earlier, [] { return kNow; });
  }
  // The services' host as a refusal names it.
  std::string host() const { return "127.0.0.1:" + std::to_string(fake_.server.port()); }
  // Declared as a member, so it is built before the constructor body passes it to use(). The
  // server in it logs requests, and requests_to() picks them out by path.
  FakeServices fake_;
};

// Follows one successful run twice over: first the account that comes out, then the request made
// at each hop. A hop sends what the one before it answered: the Microsoft token buys
// xbl-user-token, that buys xsts-token, and this with the hash uhs-42 buys mc-access-token.
TEST_F(Chain, FromTokenAnswerToAccount) {
  // This token already starts with d=, and the ticket checked below is the same text. Adding the
  // prefix without looking would send d=d=ms-access-token.
  auto acc = run(R"({"access_token":"d=ms-access-token","refresh_token":"ms-refresh-token"})");
  ASSERT_TRUE(acc) << acc.error();
  EXPECT_EQ(acc->uuid, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(acc->name, "Alex");
  EXPECT_TRUE(acc->slim);
  EXPECT_EQ(acc->skin, "data:image/png;base64," + base64_encode(fake_.skin_png));
  // A face is 8 by 8 colours, hence 64 entries.
  EXPECT_EQ(acc->face.size(), 64u);
  EXPECT_EQ(acc->refresh_token, "ms-refresh-token");
  EXPECT_EQ(acc->mc_token, "mc-access-token");
  // One hour of life, turned from seconds into milliseconds and added to the injected clock.
  EXPECT_EQ(acc->mc_expires_at, kNow + 3'600'000);

  auto ua = fake_.server.requests_to("/user/authenticate");
  ASSERT_EQ(ua.size(), 1u);
  // Both sides are parsed before they are compared, so key order and spacing do not matter here.
  // The login body further down is compared as raw text.
  EXPECT_EQ(Json::parse(ua[0].body),
            Json::parse(R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-access-token","SiteName":"user.auth.xboxlive.com"},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})"));
  auto xs = fake_.server.requests_to("/xsts/authorize");
  ASSERT_EQ(xs.size(), 1u);
  EXPECT_EQ(Json::parse(xs[0].body),
            Json::parse(R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-user-token"]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})"));
  auto login = fake_.server.requests_to("/authentication/login_with_xbox");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].body, R"({"identityToken":"XBL3.0 x=uhs-42;xsts-token"})");
  auto prof = fake_.server.requests_to("/minecraft/profile");
  ASSERT_EQ(prof.size(), 1u);
  EXPECT_EQ(prof[0].header("authorization"), "Bearer mc-access-token");
  // The skin address said http:// and named the public texture host.
  auto skin = fake_.server.requests_to("/texture/abc");
  ASSERT_EQ(skin.size(), 1u);
  // The bearer token belongs to the profile request above; the download from the texture host must
  // go without it.
  EXPECT_FALSE(skin[0].header("authorization"));
}

// Fixes the order of choice for the refresh token: the one in the answer, then the earlier one,
// then an empty string. The last two runs have no access token, and there the chain stops with an
// error whatever else the answer holds.
TEST_F(Chain, RefreshTokenKeptOrEmpty) {
  const std::string no_refresh = R"({"access_token":"ms-access-token"})";
  EXPECT_EQ(run(no_refresh, "earlier")->refresh_token, "earlier");
  EXPECT_EQ(run(no_refresh)->refresh_token, "");
  EXPECT_EQ(run(kTokenAnswer, "earlier")->refresh_token, "ms-refresh-token");
  EXPECT_EQ(run(R"({"refresh_token":"x"})").error(), "Microsoft не выдал токен");
  // Valid JSON that is not an object must end in the same error as a missing field, not in an
  // exception from the lookup.
  EXPECT_EQ(run(R"([1])").error(), "Microsoft не выдал токен");
}

// The token here has no prefix of its own. The first try is refused with 400, and the second must
// carry the same token behind t= instead.
TEST_F(Chain, UserAuthenticationRetriesOnceWithTheTTicket) {
  int calls = 0;
  // The counter is captured by reference, so the handler can tell the first request from the
  // second: call 1 gets the 400, later ones the good answer.
  fake_.user_auth = [&calls](const Request&) {
    return ++calls == 1 ? Reply::json("{}", 400)
                        : Reply::json(R"({"Token":"xbl-user-token","DisplayClaims":{"xui":[{"uhs":"uhs-42"}]}})");
  };
  ASSERT_TRUE(run());
  auto ua = fake_.server.requests_to("/user/authenticate");
  // Exactly two requests: one refusal brings one more try, and the accepted answer ends it.
  ASSERT_EQ(ua.size(), 2u);
  EXPECT_EQ(Json::parse(ua[1].body)["Properties"]["RpsTicket"], "t=ms-access-token");
}

// When both tickets are refused, the error starts with the service and status and ends with the
// answer's body, with the credentials taken out. The three cases differ in that body alone.
TEST_F(Chain, UserAuthenticationRefusedTwice) {
  struct Case {
    Reply reply;
    // The expected end of the error text, compared as a suffix, so the wording between the status
    // and the body is left free.
    std::string tail;
  };
  // An empty body and a JSON null are both reported as empty. In the third body two values are
  // masked for different reasons: leaked-user-token was not sent by the program and stands under
  // the key Token, while ms-access-token is the credential just sent and turns up in the middle of
  // an ordinary note.
  const Case cases[] = {
      {Reply::json("", 401), "пусто"},
      {Reply::json("null", 401), "пусто"},
      {Reply::json(R"({"Token":"leaked-user-token","note":"ms-access-token seen"})", 401),
       R"({"Token":"…","note":"… seen"})"},
  };
  for (const auto& c : cases) {
    fake_.user_auth = [&c](const Request&) { return c.reply; };
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Xbox Live 401.", 0), 0u) << r.error();
    // The error gives the length of the token, 15 characters for ms-access-token, so a truncated
    // or empty token can be noticed without showing it.
    EXPECT_NE(r.error().find(std::to_string(std::string("ms-access-token").size())), std::string::npos) << r.error();
    EXPECT_EQ(r.error().substr(r.error().size() - c.tail.size()), c.tail) << r.error();
    EXPECT_EQ(r.error().find("ms-access-token"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("leaked-user-token"), std::string::npos) << r.error();
  }
}

// Maps the refusals of the XSTS step to the texts a player sees. With status 401 the XErr number
// picks the text; other failures quote the server's answer, and a 200 without a token has its own
// text.
TEST_F(Chain, XstsRefusals) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // The codes are above 2147483647, so they do not fit a signed 32-bit integer. A code without a
  // text of its own is printed as a number, as 2148916234 shows. A body that is not JSON, a
  // negative number and a number written as a string are all read as code 0.
  const Case cases[] = {
      {401, R"({"XErr":2148916233})",
       "У этой учётной записи Microsoft нет профиля Xbox. Зайдите на xbox.com, создайте его и попробуйте снова."},
      {401, R"({"XErr":2148916235})", "Xbox Live недоступен в вашей стране."},
      {401, R"({"XErr":2148916236})", "Нужна верификация возраста на xbox.com."},
      {401, R"({"XErr":2148916237})", "Нужна верификация возраста на xbox.com."},
      {401, R"({"XErr":2148916238})", "Это детский аккаунт: взрослый должен добавить его в семейную группу Microsoft."},
      {401, R"({"XErr":2148916234})", "XSTS отклонил вход (код 2148916234)"},
      {401, "not json", "XSTS отклонил вход (код 0)"},
      {401, R"({"XErr":-5})", "XSTS отклонил вход (код 0)"},
      {401, R"({"XErr":"2148916233"})", "XSTS отклонил вход (код 0)"},
      {500, R"({"a":1})", "XSTS отклонил запрос: сервер " + host() + R"( ответил ошибкой 500. Ответ: {"a":1})"},
      {200, R"({"DisplayClaims":{}})", "XSTS не выдал токен"},
  };
  for (const auto& c : cases) {
    fake_.xsts = [&c](const Request&) { return Reply::json(c.body, c.status); };
    EXPECT_EQ(run().error(), c.text) << c.body;
  }
}

// The token is looked for before the hash: the first answer lacks both and the error speaks of the
// token. The second has a token and an xui entry without uhs, which leads to the other error.
TEST_F(Chain, UserAuthenticationAnswerWithoutTokenOrHash) {
  fake_.user_auth = [](const Request&) { return Reply::json(R"({"DisplayClaims":{}})"); };
  EXPECT_EQ(run().error(), R"(Xbox Live не выдал токен. Ответ: {"DisplayClaims":{}})");
  fake_.user_auth = [](const Request&) { return Reply::json(R"({"Token":"t","DisplayClaims":{"xui":[{}]}})"); };
  EXPECT_EQ(run().error(), "Xbox Live не прислал userhash");
}

// The answer repeats the identity token and then runs on for 5000 more characters. The error must
// still name the server and status, drop the token and stay short.
TEST_F(Chain, LongFailedAnswersAreCutAndHoldNoToken) {
  fake_.mc_login = [](const Request&) {
    return Reply::json(R"({"echo":"XBL3.0 x=uhs-42;xsts-token","pad":")" + std::string(5000, 'z') + R"("})", 500);
  };
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Minecraft отклонил вход: сервер " + host() + " ответил ошибкой 500. Ответ: ", 0), 0u);
  EXPECT_EQ(r.error().find("xsts-token"), std::string::npos) << r.error();
  // size() counts bytes, and a Cyrillic letter takes two in UTF-8, so the visible text is shorter
  // than this limit suggests.
  EXPECT_LT(r.error().size(), 400u);
}

// Services that answer without the token, echoing what they were sent: the
// error quotes the answer, never a credential, and never at length.
TEST_F(Chain, AnswersQuotedInErrorsCarryNoSecrets) {
  // A token of 277 characters that the program neither sent nor received before, so it cannot be
  // found by comparing with known values and has to be recognised by its shape.
  const std::string jwt = "eyJ" + std::string(180, 'Q') + ".eyJ" + std::string(90, 'R');
  // Builds a handler that returns the request body inside an object. The body goes in without
  // quotes, which keeps the answer valid JSON because the requests of these steps are JSON
  // themselves. The status is captured by value, since the inner lambda outlives the call that
  // made it.
  auto echo = [](int status) { return [status](const Request& r) { return Reply::json(R"({"echo":)" + r.body + "}", status); }; };
  struct Case {
    const char* name;
    // A function and not a ready handler: the case list is built first, and the change must be
    // made later, after the default handlers are put back.
    std::function<void()> set;
    std::string error_start;
    // Texts that must not occur in the error. For the long token it is the first 64 characters, so
    // a message cut in the middle of the token would still be caught.
    std::vector<std::string> secrets;
  };
  const Case cases[] = {
      {"user service 200 without Token", [&] { fake_.user_auth = echo(200); }, "Xbox Live не выдал токен. Ответ: ",
       {"ms-access-token"}},
      {"user service refuses twice", [&] { fake_.user_auth = echo(401); }, "Xbox Live 401.", {"ms-access-token"}},
      {"XSTS 200 without Token", [&] { fake_.xsts = echo(200); }, "XSTS не выдал токен",
       {"xbl-user-token", "ms-access-token"}},
      {"XSTS 500", [&] { fake_.xsts = echo(500); }, "XSTS отклонил запрос: сервер " + host() + " ответил ошибкой 500. Ответ: ", {"xbl-user-token"}},
      {"login 200 without access_token", [&] { fake_.mc_login = echo(200); }, "Minecraft не выдал токен",
       {"xsts-token", "ms-access-token"}},
      {"an unknown token echoed",
       [&] { fake_.mc_login = [&](const Request&) { return Reply::json(R"({"hint":"use )" + jwt + R"( next time"})", 500); }; },
       "Minecraft отклонил вход: сервер " + host() + " ответил ошибкой 500. Ответ: ", {jwt.substr(0, 64)}},
  };
  // Copies of the default handlers, taken before any case replaces one. Without them a case on the
  // login step would run into the user service broken by the first case and fail too early.
  const Handler user_auth = fake_.user_auth, xsts = fake_.xsts, mc_login = fake_.mc_login;
  for (const auto& c : cases) {
    // Handlers of the earlier case do not linger.
    fake_.user_auth = user_auth;
    fake_.xsts = xsts;
    fake_.mc_login = mc_login;
    c.set();
    auto r = run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << c.name << ": " << r.error();
    for (const auto& secret : c.secrets) EXPECT_EQ(r.error().find(secret), std::string::npos) << c.name << ": " << r.error();
    EXPECT_LT(r.error().size(), 500u) << c.name;
  }
}

// Covers the last two hops: which login answers are accepted, how the expiry is worked out, and
// which profile answers still make an account.
TEST_F(Chain, MinecraftLoginAndProfileAnswers) {
  struct Case {
    const char* name;
    Reply login;
    Reply profile;
    std::string error;  // empty: an account
    // Compared on success alone; the cases that expect an error leave it at 0.
    int64_t expires_at = 0;
  };
  const std::string profile = fake_.profile_json();
  // Without expires_in a day is assumed: 86'400 seconds, or 86'400'000 ms. The fraction 3600.5 is
  // not a whole number and gets the same day, while -10 is taken as it is and gives a time 10'000
  // ms in the past. The largest 64-bit value would overflow when multiplied by 1000, so the result
  // stops at the maximum. A usable profile is accepted even with status 500: its body counts here.
  const Case cases[] = {
      {"403", Reply::json("{}", 403), Reply::json(profile), "Minecraft отклонил вход (403 Forbidden)"},
      {"no token", Reply::json(R"({"expires_in":5})"), Reply::json(profile), "Minecraft не выдал токен"},
      {"no expires_in", Reply::json(R"({"access_token":"m"})"), Reply::json(profile), "", kNow + 86'400'000},
      {"negative expires_in", Reply::json(R"({"access_token":"m","expires_in":-10})"), Reply::json(profile), "",
       kNow - 10'000},
      {"fractional expires_in", Reply::json(R"({"access_token":"m","expires_in":3600.5})"), Reply::json(profile), "",
       kNow + 86'400'000},
      {"huge expires_in", Reply::json(R"({"access_token":"m","expires_in":9223372036854775807})"),
       Reply::json(profile), "", std::numeric_limits<int64_t>::max()},
      {"no game", Reply::json(R"({"access_token":"m"})"), Reply::json(R"({"error":"NOT_FOUND"})", 404),
       "На этом аккаунте нет Minecraft: Java Edition"},
      {"profile 500 with a profile", Reply::json(R"({"access_token":"m"})"), Reply::json(profile, 500), "",
       kNow + 86'400'000},
      {"profile not JSON", Reply::json(R"({"access_token":"m"})"), Reply::text("oops", 500), "профиль Minecraft: "},
      {"no id", Reply::json(R"({"access_token":"m"})"), Reply::json(R"({"name":"Alex"})"), "в профиле нет UUID"},
      {"no name", Reply::json(R"({"access_token":"m"})"), Reply::json(R"({"id":"x"})"), "в профиле нет никнейма"},
  };
  for (const auto& c : cases) {
    fake_.mc_login = [&c](const Request&) { return c.login; };
    fake_.profile = [&c](const Request&) { return c.profile; };
    auto r = run();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->mc_expires_at, c.expires_at) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      // Compared as a prefix, because the error for a profile that is not JSON goes on after the
      // text given in the case.
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.name << ": " << r.error();
    }
  }
}

// Trouble with the skin must not cost the player the sign-in, so an account comes out of each
// case. The three results are judged apart: slim comes from the profile, skin from the download,
// and face from decoding the image.
TEST_F(Chain, SkinVariants) {
  struct Case {
    const char* name;
    std::string profile;
    Reply skin;
    // has_skin says whether a data address is stored at all; face below is the number of colours,
    // 64 or 0.
    bool slim, has_skin;
    size_t face;
  };
  Reply png;
  png.body = fake_.skin_png;
  Reply tiny;
  // A valid PNG of 16 by 16 opaque white pixels, 1024 bytes of RGBA. It decodes, so what rules out
  // a face is its size and not its format.
  Image small;
  small.width = small.height = 16;
  small.rgba.assign(16 * 16 * 4, 255);
  tiny.body = *encode_png(small);
  // Both SLIM and ACTIVE are matched in exact case: slim counts as classic, and a skin in state
  // active is passed over. A failed download or a missing url leaves slim as the profile says but
  // stores no skin. Bytes that are no image are stored all the same, with an empty face.
  const Case cases[] = {
      {"slim", fake_.profile_json("SLIM"), png, true, true, 64},
      {"slim in lower case", fake_.profile_json("slim"), png, false, true, 64},
      {"classic", fake_.profile_json("CLASSIC"), png, false, true, 64},
      {"skin download fails", fake_.profile_json("SLIM"), Reply::text("", 404), true, false, 0},
      {"image too small", fake_.profile_json("SLIM"), tiny, true, true, 0},
      {"not an image", fake_.profile_json("SLIM"), Reply::text("hello"), true, true, 0},
      {"no active skin", R"({"id":"i","name":"n","skins":[{"state":"active","url":"x","variant":"SLIM"}]})", png,
       false, false, 0},
      {"skins not a list", R"({"id":"i","name":"n","skins":{}})", png, false, false, 0},
      {"active skin without url", R"({"id":"i","name":"n","skins":[{"state":"ACTIVE","variant":"SLIM"}]})", png, true,
       false, 0},
  };
  for (const auto& c : cases) {
    fake_.profile = [&c](const Request&) { return Reply::json(c.profile); };
    fake_.skin = [&c](const Request&) { return c.skin; };
    auto r = run();
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->slim, c.slim) << c.name;
    EXPECT_EQ(r->skin.has_value(), c.has_skin) << c.name;
    if (c.has_skin) {
      // The skin is kept byte for byte as downloaded, without being decoded and encoded again.
      EXPECT_EQ(*r->skin, "data:image/png;base64," + base64_encode(c.skin.body)) << c.name;
    }
    EXPECT_EQ(r->face.size(), c.face) << c.name;
  }
}

TEST(Helpers, ForceHttpsAndActiveSkin) {
  EXPECT_EQ(force_https("http://a/http://b"), "https://a/http://b");
  EXPECT_EQ(force_https("https://a"), "https://a");
  Json skins = Json::parse(R"([1,{"state":"INACTIVE"},{"state":"ACTIVE","n":1},{"state":"ACTIVE","n":2}])");
  ASSERT_TRUE(active_skin(&skins));
  EXPECT_EQ((*active_skin(&skins))["n"], 1);
  EXPECT_FALSE(active_skin(nullptr));
}

// Signed overflow is undefined behaviour in C++, so these helpers stop at the ends of the range.
// 1000 ms plus 3600 s is 1000 + 3'600'000 = 3'601'000.
TEST(Helpers, ExpiryArithmeticSaturates) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(expiry_after(1000, 3600), 3'601'000);
  // A tenth of the maximum still fits as seconds, but times 1000 it is a hundred times too large.
  // The next check is the same thing at the lower end.
  EXPECT_EQ(expiry_after(1000, max / 10), max);
  EXPECT_EQ(expiry_after(-1000, min / 10), min);
  // Subtracting can leave the range at both ends: below the minimum with 5, above the maximum with
  // -5.
  EXPECT_EQ(saturating_sub(min, 5), min);
  EXPECT_EQ(saturating_sub(max, -5), max);
  EXPECT_EQ(saturating_sub(10, 3), 7);
}

// The colours are listed row by row, so the index is row * 8 + column. The three rows checked have
// a hat that is clear, opaque and half transparent, laid over the face.
TEST(Faces, KnownSkin) {
  auto face = face_colors(*encode_png(known_skin()));
  ASSERT_TRUE(face);
  ASSERT_EQ(face->size(), 64u);
  EXPECT_EQ((*face)[0], "#000064");       // row 0: the hat is clear, the face shows
  EXPECT_EQ((*face)[3], "#5a0064");
  EXPECT_EQ((*face)[8 + 0], "#c80a14");   // row 1: the opaque hat
  EXPECT_EQ((*face)[8 + 7], "#c80a14");
  // The division rounds down: red is 29410 / 255 = 115.3, which is 115 or 0x73.
  EXPECT_EQ((*face)[16 + 1], "#73223b");  // row 2: (200·128 + 30·127)/255 = 115, ...
}

// Encodes a grey image with libspng directly, as Image holds RGBA pixels and cannot describe one.
// Meant for the two grey colour types: whatever is not plain grey is counted as two bytes a pixel.
std::string grey_png(uint32_t w, uint32_t h, uint8_t color_type) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Set before encoding starts; without it the encoder has no output to write to, as no stream or
  // file is given.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = color_type;
  spng_set_ihdr(ctx, &ihdr);
  const size_t channels = color_type == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : 2;
  // SPNG_FMT_PNG takes the pixels in the image's own layout, so the length must match exactly:
  // 4096 bytes for a grey image of 64 by 64, 8192 with alpha.
  std::string pixels(w * h * channels, '\x80');
  EXPECT_EQ(spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  size_t len = 0;
  int err = 0;
  // The caller owns this buffer. It is copied into the string first and then released with free(),
  // apart from the context.
  void* buf = spng_get_png_buffer(ctx, &len, &err);
  std::string out(static_cast<const char*>(buf), len);
  free(buf);
  spng_ctx_free(ctx);
  return out;
}

// The sizes lie one pixel below 64 wide and 32 high, each with the other side large enough, so
// each limit is tested by itself. The 64 by 64 image filled the same way has a face, which shows
// that the white pixels are not the reason for the refusals.
TEST(Faces, UnusableImages) {
  Image narrow;
  narrow.width = 63;
  narrow.height = 64;
  narrow.rgba.assign(63 * 64 * 4, 255);
  Image low;
  low.width = 64;
  low.height = 31;
  low.rgba.assign(64 * 31 * 4, 255);
  Image square;
  square.width = square.height = 64;
  square.rgba.assign(64 * 64 * 4, 255);
  EXPECT_FALSE(face_colors(*encode_png(narrow)));
  EXPECT_FALSE(face_colors(*encode_png(low)));
  EXPECT_TRUE(face_colors(*encode_png(square)));
  EXPECT_FALSE(face_colors(grey_png(64, 64, SPNG_COLOR_TYPE_GRAYSCALE)));
  EXPECT_FALSE(face_colors(grey_png(64, 64, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA)));
  // Bytes that do not decode must give an empty result like the other refusals.
  EXPECT_FALSE(face_colors("not a png at all, not at all"));
}

// --- renewal before a launch -------------------------------------------------

class Renewal : public Chain {
 protected:
  // The token service answers with a good token unless a test sets another answer.
  void SetUp() override { fake_.set_tokens({kTokenAnswer}); }
  // The renewal stamps the new expiry with the real clock.
  const int64_t now_ = unix_time_ms();
  // A sample record with a chosen expiry. Its old tokens are made from the uuid, such as mc-first
  // and refresh-first, so a test can tell a record left alone from a renewed one.
  StoredAccount stored(const std::string& uuid, int64_t expires_at) {
    StoredAccount a = sample_account(uuid);
    a.mc_expires_at = expires_at;
    return a;
  }
};

// The limit is strict: with 600'000 ms left the stored token is used, with 599'999 it is renewed.
// Without a refresh token no renewal is possible, and even an expired record is returned as it
// stands and without an error.
TEST_F(Renewal, OnlyWhenTenMinutesOrLessAreLeft) {
  struct Case {
    const char* name;
    int64_t left_ms;
    std::string refresh_token;
    bool renewed;
  };
  const Case cases[] = {
      {"ten minutes and a millisecond", 600'001, "rt", false},
      {"exactly ten minutes", 600'000, "rt", false},
      {"599,999 ms", 599'999, "rt", true},
      {"expired", -5'000, "rt", true},
      {"expired, no refresh token", -5'000, "", false},
  };
  for (const auto& c : cases) {
    // The log would otherwise still hold the token request of the case before, and the count below
    // would be wrong.
    fake_.server.clear_log();
    StoredAccount a = stored("0f1e2d3c4b5a69788796a5b4c3d2e1f0", now_ + c.left_ms);
    a.refresh_token = c.refresh_token;
    ASSERT_TRUE(store().save({a}));
    auto r = refresh_account_if_needed(app(), a.uuid, now_);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->mc_token, c.renewed ? "mc-access-token" : a.mc_token) << c.name;
    EXPECT_EQ(fake_.server.requests_to("/oauth20_token.srf").size(), c.renewed ? 1u : 0u) << c.name;
    // What the caller gets and what the file holds must agree, renewed or not.
    EXPECT_EQ(store().load().at(0).mc_token, r->mc_token) << c.name;
    auto token = fake_.server.requests_to("/oauth20_token.srf");
    // The count was checked with EXPECT, which does not stop the test, so it is asked again before
    // token[0] is read.
    if (c.renewed && token.size() == 1) {
      EXPECT_EQ(token[0].body, std::string("client_id=") + kClientId + "&grant_type=refresh_token&refresh_token=rt");
      // At least and not equal: the expiry is reckoned from a later moment than now_.
      EXPECT_GE(r->mc_expires_at, now_ + 3'600'000) << c.name;
    }
  }
}

TEST_F(Renewal, KeepsTheAccountsPlaceAndFreshFields) {
  const std::string id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  // Three records with no time left, the wanted one in the middle. Just that one is renewed, and
  // it stays second; a fresh sign-in would put it first.
  ASSERT_TRUE(store().save({stored("first", now_), stored(id, now_), stored("last", now_)}));
  auto r = refresh_account_if_needed(app(), id, now_);
  ASSERT_TRUE(r) << r.error();
  auto list = store().load();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].uuid, "first");
  EXPECT_EQ(list[0].mc_token, "mc-first");
  EXPECT_EQ(list[1].uuid, id);
  EXPECT_EQ(list[1].name, "Alex");
  EXPECT_EQ(list[1].mc_token, "mc-access-token");
  EXPECT_EQ(list[1].refresh_token, "ms-refresh-token");
  EXPECT_EQ(list[1].face.size(), 64u);
  EXPECT_GE(list[1].mc_expires_at, now_ + 3'600'000);
  EXPECT_EQ(list[2].uuid, "last");
}

TEST_F(Renewal, RotatedRefreshTokenOrTheStoredOne) {
  const std::string id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  // The answer has no refresh token, so the stored one has to survive the renewal, or the next one
  // would have nothing to send.
  fake_.set_tokens({R"({"access_token":"ms-access-token"})"});
  ASSERT_TRUE(store().save({stored(id, now_)}));
  ASSERT_TRUE(refresh_account_if_needed(app(), id, now_));
  EXPECT_EQ(store().load().at(0).refresh_token, "refresh-" + id);
}

// A refusal in proper JSON is not an error for the caller: the stored record comes back although
// it ran out 1 ms ago. The file stays the same byte for byte, and the Xbox steps are not started.
TEST_F(Renewal, OAuthRefusalUsesTheStoredRecord) {
  const std::string id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  fake_.set_tokens({R"({"error":"invalid_grant","error_description":"gone"})"});
  ASSERT_TRUE(store().save({stored(id, now_ - 1)}));
  const std::string before = read_file(accounts_file());
  auto r = refresh_account_if_needed(app(), id, now_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->mc_token, "mc-" + id);
  EXPECT_EQ(read_file(accounts_file()), before);
  EXPECT_TRUE(fake_.server.requests_to("/user/authenticate").empty());
}

TEST_F(Renewal, Failures) {
  const std::string id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  ASSERT_TRUE(store().save({stored(id, now_)}));
  // The uuid is compared in exact case, so the upper-case form of a stored one is not found.
  EXPECT_EQ(refresh_account_if_needed(app(), "0F1E2D3C4B5A69788796A5B4C3D2E1F0", now_).error(),
            "Аккаунт Microsoft не найден — войдите заново");
  // Unlike a refusal in JSON, an answer that cannot be parsed makes the renewal fail, and the
  // error names the address it came from.
  fake_.set_tokens({"<html>"});
  auto r = refresh_account_if_needed(app(), id, now_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("некорректный ответ " + fake_.server.url() + "/oauth20_token.srf: ", 0), 0u) << r.error();
  // An answer that is no JSON but repeats the refresh token sent.
  fake_.set_tokens({"\"invalid_grant for refresh-" + id + " " + std::string(3000, 'p')});
  auto echoed = refresh_account_if_needed(app(), id, now_);
  ASSERT_FALSE(echoed);
  EXPECT_EQ(echoed.error().find("refresh-" + id), std::string::npos) << echoed.error();
  EXPECT_LT(echoed.error().size(), 500u);
  // A good token answer again, so that the renewal gets as far as XSTS and its own text reaches
  // the caller unchanged.
  fake_.set_tokens({kTokenAnswer});
  fake_.xsts = [](const Request&) { return Reply::json(R"({"XErr":2148916238})", 401); };
  EXPECT_EQ(refresh_account_if_needed(app(), id, now_).error(),
            "Это детский аккаунт: взрослый должен добавить его в семейную группу Microsoft.");
  // After the failures above the record still has its old token.
  EXPECT_EQ(store().load().at(0).mc_token, "mc-" + id);
}

TEST_F(Renewal, AnAccountRemovedMeanwhileIsNotBroughtBack) {
  const std::string id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  ASSERT_TRUE(store().save({stored("other", now_), stored(id, now_)}));
  // The profile request comes after the account was read and before the result is written, so the
  // removal falls exactly between the two.
  fake_.profile = [this](const Request&) {
    // The user removes the account while its renewal is under way.
    EXPECT_TRUE(store().update([](std::vector<StoredAccount>& l) -> Result<bool> {
      std::erase_if(l, [](const StoredAccount& a) { return a.uuid != "other"; });
      return true;
    }));
    return Reply::json(fake_.profile_json());
  };
  auto r = refresh_account_if_needed(app(), id, now_);
  ASSERT_TRUE(r) << r.error();
  // The caller still gets the renewed account; it is the list that must not receive it again.
  EXPECT_EQ(r->mc_token, "mc-access-token");
  auto list = store().load();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].uuid, "other");
}

}  // namespace
}  // namespace ostrel::test
