/*
 * Drives resolve_offline_skin against a local HTTPS server and checks which source answers, what
 * the skin holds and which error text comes back. The fixture points the Mojang and community
 * addresses at that server, and a test shapes an outcome by assigning the handlers before it makes
 * the call. A Mojang lookup goes through the name, session and image routes in turn; the community
 * route comes in when Mojang yields no skin. The address rules are tested last, without a server,
 * by handing texture records straight to skin_url_from_textures.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/digest.h"
#include "core/png.h"
#include "offline_skin/lookup.h"
#include "core/http.h"
#include "support/https_server.h"

namespace ostrel {
namespace {

using test::Reply;
using test::Request;

constexpr const char* kUuid = "069a79f444e94726a5befca90e38aaf5";

// A 64×h skin whose face is black and whose hat is clear.
std::string skin_png(uint32_t width = 64, uint32_t height = 64) {
  Image img;
  img.width = width;
  img.height = height;
  img.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // The face is the 8×8 square from (8, 8) to (15, 15). Only alpha is raised here, so its pixels
  // become opaque while their colour stays zero.
  for (uint32_t y = 8; y < 16; ++y)
    for (uint32_t x = 8; x < 16; ++x) img.at(x, y)[3] = 255;
  img.at(8, 8)[0] = 0xab;  // the face's first pixel
  return *encode_png(img);
}

std::string textures_value(const std::string& url, bool slim) {
  Json skin = {{"url", url}};
  // The model is written only for slim skins, so a wide skin is one whose record has no metadata
  // at all.
  if (slim) skin["metadata"] = {{"model", "slim"}};
  return base64_encode(dump_compact(Json{{"textures", {{"SKIN", skin}}}}));
}

// Mojang's lookup, session and texture hosts and the community service, all on
// one local server; each answer can be replaced per case.
class SkinServices : public ::testing::Test {
 protected:
  SkinServices() {
    // The routes call pick on each request, not once at registration, so a handler assigned later
    // in a test takes effect without registering the route again.
    server_.route("GET", "/users/profiles/minecraft/(.*)", [this](const Request& r) { return pick(lookup)(r); });
    server_.route("GET", "/session/minecraft/profile/(.*)", [this](const Request& r) { return pick(session)(r); });
    server_.route("GET", "/textures/(.*)", [this](const Request& r) { return pick(community)(r); });
    // The slash after "texture" keeps image requests apart from the community route, whose path
    // begins with /textures/.
    server_.route("GET", "/texture/.*", [this](const Request& r) { return pick(image)(r); });
  }

  test::Handler pick(const test::Handler& h) {
    // The lock covers only the copying of the handler; the copy itself runs after pick has
    // returned.
    std::lock_guard lk(mu_);
    return h;
  }
  static test::Handler answer(int status, std::string body = "") {
    return [=](const Request&) { return Reply::json(body, status); };
  }
  // Sets the two answers that belong together: the name gives an id, and the profile for that id
  // carries the texture address. A test may then replace one of them to fail that step alone.
  void mojang_has(const std::string& url, bool slim) {
    lookup = answer(200, std::string(R"({"id":")") + kUuid + R"(","name":"Steve_1"})");
    session = answer(200, dump_compact(Json{{"id", kUuid},
                                            {"name", "Steve_1"},
                                            {"properties", {{{"name", "textures"}, {"value", textures_value(url, slim)}}}}}));
  }
  // Port 1 on the loopback address stands for a connection that fails, as opposed to a server that
  // answers with an error status. Only the name lookup is moved; the other services stay on the
  // local server.
  void mojang_unreachable() { env_.set("OSTREL_MOJANG_API_URL", "https://127.0.0.1:1"); }

  // Must be declared before env_, which is built from it; members are also destroyed in reverse,
  // so the overrides go before the server does.
  test::HttpsServer server_;
  test::ScopedEnv env_{server_,
                       {Service::MojangApi, Service::MojangSession, Service::MojangTextures, Service::ElyBy,
                        Service::ElyBySkinSystem}};
  std::mutex mu_;
  // By default nobody has a skin, so a test states only the answers that differ from "not found".
  test::Handler lookup = answer(404);
  test::Handler session = answer(404);
  test::Handler community = answer(404);
  test::Handler image = [](const Request&) {
    Reply r;
    r.body = skin_png();
    return r;
  };
};

TEST_F(SkinServices, MojangFirstThenTheCommunityService) {
  mojang_has("http://textures.minecraft.net/texture/abc", true);
  auto skin = resolve_offline_skin("  Steve_1  ");
  ASSERT_TRUE(skin.ok()) << skin.error();
  ASSERT_TRUE(skin->has_value());
  const OfflineSkin& s = **skin;
  EXPECT_EQ(s.source, "mojang");
  EXPECT_TRUE(s.slim);
  EXPECT_EQ(s.skin, "data:image/png;base64," + base64_encode(skin_png()));
  // One colour for each of the 8×8 face pixels. The first is the marked pixel from skin_png, red
  // 0xab, hence #ab0000.
  ASSERT_EQ(s.face.size(), 64u);
  EXPECT_EQ(s.face[0], "#ab0000");
  EXPECT_EQ(s.face[1], "#000000");
  // The trimmed name was asked for, the http address fetched over https, and
  // the community service was not asked.
  EXPECT_EQ(server_.requests_to("/users/profiles/minecraft/Steve_1").size(), 1u);
  EXPECT_EQ(server_.requests_to("/texture/abc").size(), 1u);
  EXPECT_TRUE(server_.requests_to("/textures/Steve_1").empty());
  auto text = dump_compact(s.to_json());
  // Thirty characters reach just into the data address, which pins the order of the first keys
  // without comparing the whole encoded image.
  EXPECT_EQ(text.substr(0, 30), R"({"source":"mojang","skin":"dat)");
  EXPECT_NE(text.find(R"(","slim":true,"face":["#ab0000",)"), std::string::npos);

  // Not at Mojang: the community service's record decides.
  lookup = answer(404);
  community = answer(200, dump_compact(Json{{"SKIN", {{"url", "https://ely.by/texture/e.png"}}}}));
  skin = resolve_offline_skin("Steve_1");
  ASSERT_TRUE(skin.ok()) << skin.error();
  ASSERT_TRUE(skin->has_value());
  EXPECT_EQ((*skin)->source, "elyby");
  EXPECT_FALSE((*skin)->slim);
}

// A Mojang failure alone is not reported: when the community service answers 404, the result is
// null. The error cases are those where both sources fail, and their text names both.
TEST_F(SkinServices, NotFoundAndFailureCombinations) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::optional<std::string> error;  // none: the answer is null
  };
  const std::vector<Case> cases = {
      {"404 and 204", [&] { community = answer(204); }, std::nullopt},
      {"id that is not a UUID", [&] { lookup = answer(200, R"({"id":"xyz"})"); }, std::nullopt},
      {"skin on another host",
       [&] { mojang_has("https://evil.example.com/texture/abc", false); }, std::nullopt},
      {"Mojang 500, community 404", [&] { lookup = answer(500); }, std::nullopt},
      {"unreachable and 404", [&] { mojang_unreachable(); }, std::nullopt},
      {"unreachable and 500",
       [&] {
         mojang_unreachable();
         community = answer(500);
       },
       "; Ely.by: сервер " + host_of(server_.url()) + " ответил ошибкой 500"},
      {"both HTTP errors",
       [&] {
         lookup = answer(503);
         // A 200 whose body is not JSON counts as a failure of the source, not as "no skin".
         community = answer(200, "not json");
       },
       "Скин не получен: Mojang: сервер " + host_of(server_.url()) + " ответил ошибкой 503; Ely.by: ответ " +
           host_of(server_.url()) + " не похож на JSON"},
      {"session 500",
       [&] {
         // The name lookup succeeds here, so the failure comes from the second Mojang step.
         mojang_has("https://textures.minecraft.net/texture/abc", false);
         session = answer(500);
         community = answer(500);
       },
       "Скин не получен: Mojang: сервер " + host_of(server_.url()) + " ответил ошибкой 500; Ely.by: сервер " +
           host_of(server_.url()) + " ответил ошибкой 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lookup = answer(404);
    session = answer(404);
    community = answer(404);
    // Undoes mojang_unreachable, whose override would otherwise last into the cases that follow.
    env_.set("OSTREL_MOJANG_API_URL", server_.url());
    c.setup();
    auto r = resolve_offline_skin("Steve_1");
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind("Скин не получен: Mojang: ", 0), 0u) << r.error();
      // A search instead of equality, because the unreachable case lists only the community half
      // of the text; the wording of a connection failure is left open.
      EXPECT_NE(r.error().find(*c.error), std::string::npos) << r.error();
    }
  }
}

TEST_F(SkinServices, TheImageIsCheckedBeforeUse) {
  mojang_has("https://textures.minecraft.net/texture/abc", false);
  // Forty bytes hold the 8-byte signature and the 25-byte IHDR chunk, so the size can be read but
  // the pixels cannot.
  std::string broken = skin_png().substr(0, 40);  // a PNG header cut short
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::optional<std::string> error;
  };
  // Both 64×64 and the old 64×32 layout pass. The 23-byte case stops one byte short of the end of
  // the height field, which fills bytes 20 to 23 of a PNG.
  const std::vector<Case> cases = {
      {"64×32", skin_png(64, 32), 200, std::nullopt},
      {"cut after the header", broken, 200, std::nullopt},
      {"128×128", skin_png(128, 128), 200, "скин 128×128, а нужен 64×64"},
      {"not a PNG", std::string(100, 'x'), 200, "по ссылке не PNG-скин"},
      {"too short", skin_png().substr(0, 23), 200, "по ссылке не PNG-скин"},
      {"too long", skin_png() + std::string(262'145, '\0'), 200, "по ссылке не PNG-скин"},
      {"missing", "", 404, "скин не скачался: сервер " + host_of(server_.url()) + " ответил ошибкой 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    image = [body = c.body, status = c.status](const Request&) {
      Reply r;
      r.status = status;
      r.body = body;
      return r;
    };
    auto r = resolve_offline_skin("Steve_1");
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->has_value());
    // The data address carries the served bytes unchanged, even for the cut image; nothing is
    // encoded anew.
    EXPECT_EQ((*r)->skin, "data:image/png;base64," + base64_encode(c.body));
    // A skin whose picture cannot be decoded still comes, without a face.
    EXPECT_EQ((*r)->face.size(), c.body == broken ? 0u : 64u);
  }
}

// A body past a skin's limit ends the transfer where it passes the limit, not at
// its end, and gives no skin; a body of exactly the limit is still read.
TEST_F(SkinServices, AnOverlongImageIsCutOffAtTheLimit) {
  mojang_has("https://textures.minecraft.net/texture/abc", false);
  // Zeros after the end of the image bring the body to exactly kMaxSkinBytes while the picture
  // still decodes.
  const std::string at_limit = skin_png() + std::string(kMaxSkinBytes - skin_png().size(), '\0');
  const std::string huge = skin_png() + std::string(32u << 20, '\0');
  std::string body;
  // Captures body by reference, so assigning it below changes what the next request receives.
  image = [&](const Request&) {
    Reply r;
    r.body = body;
    return r;
  };
  // Sending in 16 KiB pieces lets the server count how much went out before the client stopped.
  server_.add_fault(test::Fault::drip("/texture/abc", 16 * 1024, std::chrono::milliseconds(0)));

  body = at_limit;
  auto kept = resolve_offline_skin("Steve_1");
  ASSERT_TRUE(kept.ok()) << kept.error();
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ((*kept)->skin, "data:image/png;base64," + base64_encode(at_limit));

  body = huge;
  // The first fetch asked for the same path; without clearing, the count below would include it.
  server_.clear_log();
  auto refused = resolve_offline_skin("Steve_1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "по ссылке не PNG-скин");
  EXPECT_EQ(server_.requests_to("/texture/abc").size(), 1u);
  // Half of the body, a little over 16 MiB, leaves room for bytes already sent into connection
  // buffers when the client stops reading.
  EXPECT_LT(server_.dripped_bytes("/texture/abc"), huge.size() / 2);
}

TEST_F(SkinServices, RedirectsStayOnTheSkinHosts) {
  mojang_has("https://textures.minecraft.net/texture/abc", false);
  // The target is the same server under the name localhost, so a redirect that was followed would
  // show up as a second request for /texture/abc.
  const std::string away = "https://localhost:" + std::to_string(server_.port()) + "/texture/abc";
  image = [&](const Request&) { return Reply::redirect(away); };
  auto r = resolve_offline_skin("Steve_1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "скин не скачался: переадресация вне разрешённых сайтов: " + away);
  EXPECT_EQ(server_.requests_to("/texture/abc").size(), 1u);
}

TEST_F(SkinServices, NicknamesAreCheckedBeforeAnyRequest) {
  // Two and 17 characters lie just outside the 3–16 range; the others have a fitting length but
  // hold forbidden characters, among them slashes that would change the request path.
  for (const char* name : {"ab", "abcdefghijklmnopq", "Стив", "a-b-c", "a b c", "x/../y"}) {
    SCOPED_TRACE(name);
    auto r = resolve_offline_skin(name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Никнейм: 3–16 символов, латиница, цифры и _");
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// The host must match as a whole: an allowed name used as a prefix of another domain or inside a
// query does not count. Plain http is rewritten to https, other schemes are refused, and "slim" is
// matched with its exact case.
TEST(SkinAddress, OnlyHttpsToTheAllowedHosts) {
  struct Case {
    Json value;
    std::optional<std::string> url;
    bool slim;
  };
  const std::vector<Case> cases = {
      {{{"url", "http://textures.minecraft.net/texture/a"}}, "https://textures.minecraft.net/texture/a", false},
      {{{"url", "https://ely.by/s.png"}, {"metadata", {{"model", "slim"}}}}, "https://ely.by/s.png", true},
      {{{"url", "https://skinsystem.ely.by/s.png"}, {"metadata", {{"model", "SLIM"}}}},
       "https://skinsystem.ely.by/s.png", false},
      {{{"url", "https://textures.minecraft.net.evil.com/a"}}, std::nullopt, false},
      {{{"url", "https://evil.com/?h=textures.minecraft.net"}}, std::nullopt, false},
      {{{"url", "ftp://textures.minecraft.net/a"}}, std::nullopt, false},
      {{{"url", 5}}, std::nullopt, false},
      {Json::array(), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_compact(c.value));
    auto a = skin_url_from_textures(&c.value);
    ASSERT_EQ(a.has_value(), c.url.has_value());
    if (!a) continue;
    EXPECT_EQ(a->url, *c.url);
    EXPECT_EQ(a->slim, c.slim);
  }
  EXPECT_FALSE(skin_url_from_textures(nullptr));
}

}  // namespace
}  // namespace ostrel
