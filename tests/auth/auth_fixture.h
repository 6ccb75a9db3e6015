// Shared by the account tests: a configuration folder of its own, no keyring,
// and local stand-ins for Microsoft, Xbox Live, XSTS and the Minecraft services.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "auth/login_state.h"
#include "auth/store.h"
#include "core/app.h"
#include "core/game_dir.h"
#include "core/png.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace ostrel::test {

inline constexpr const char* kClientId = "000000004c12ae6f";

// 64×32 skin: face pixel (x, y) = (30x, 30y, 100); hat row 0 clear, row 1
// opaque (200, 10, 20), rows 2..7 the same colour at alpha 128.
inline Image known_skin() {
  Image img;
  img.width = 64;
  img.height = 32;
  img.rgba.assign(64 * 32 * 4, 0);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      uint8_t* f = img.at(8 + x, 8 + y);
      f[0] = static_cast<uint8_t>(30 * x);
      f[1] = static_cast<uint8_t>(30 * y);
      f[2] = 100;
      f[3] = 255;
      uint8_t* h = img.at(40 + x, 8 + y);
      h[0] = 200;
      h[1] = 10;
      h[2] = 20;
      h[3] = y == 0 ? 0 : (y == 1 ? 255 : 128);
    }
  }
  return img;
}

inline StoredAccount sample_account(const std::string& uuid, const std::string& name = "Steve") {
  StoredAccount a;
  a.uuid = uuid;
  a.name = name;
  a.refresh_token = "refresh-" + uuid;
  a.mc_token = "mc-" + uuid;
  a.mc_expires_at = 1'700'000'000'000;
  return a;
}

// The four services and a skin host on one local HTTPS server. Each answer
// is a member the test may replace before the flow runs.
class FakeServices {
 public:
  FakeServices() {
    skin_png = *encode_png(known_skin());
    server.route("POST", "/oauth20_connect.srf", [this](const Request& r) { return call(device_code, r); });
    server.route("POST", "/oauth20_token.srf", [this](const Request&) { return next_token(); });
    server.route("POST", "/user/authenticate", [this](const Request& r) { return call(user_auth, r); });
    server.route("POST", "/xsts/authorize", [this](const Request& r) { return call(xsts, r); });
    server.route("POST", "/authentication/login_with_xbox", [this](const Request& r) { return call(mc_login, r); });
    server.route("GET", "/minecraft/profile", [this](const Request& r) { return call(profile, r); });
    server.route("GET", "/texture/.*", [this](const Request& r) { return call(skin, r); });
  }

  // Token endpoint answers, one a request; the last one repeats.
  void set_tokens(std::deque<std::string> answers) {
    std::lock_guard lk(mu_);
    tokens_ = std::move(answers);
  }

  std::string profile_json(const std::string& variant = "SLIM",
                           const std::string& url = "http://textures.minecraft.net/texture/abc") const {
    return R"({"id":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","name":"Alex","skins":[{"id":"s0","state":"INACTIVE","url":"x","variant":"CLASSIC"},{"id":"s1","state":"ACTIVE","url":")" +
           url + R"(","variant":")" + variant + R"("}],"capes":[]})";
  }

  std::string skin_png;
  Handler device_code = [](const Request&) {
    return Reply::json(R"({"user_code":"ABCD-1234","device_code":"dev-code-1","verification_uri":"https://www.microsoft.com/link","expires_in":900,"interval":5})");
  };
  Handler user_auth = [](const Request&) {
    return Reply::json(R"({"Token":"xbl-user-token","DisplayClaims":{"xui":[{"uhs":"uhs-42"}]}})");
  };
  Handler xsts = [](const Request&) {
    return Reply::json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"uhs-42"}]}})");
  };
  Handler mc_login = [](const Request&) {
    return Reply::json(R"({"username":"x","access_token":"mc-access-token","token_type":"Bearer","expires_in":3600})");
  };
  Handler profile = [this](const Request&) { return Reply::json(profile_json()); };
  Handler skin = [this](const Request&) {
    Reply r;
    r.body = skin_png;
    r.content_type = "image/png";
    return r;
  };

 private:
  Reply call(const Handler& h, const Request& r) {
    Handler copy;
    {
      std::lock_guard lk(mu_);
      copy = h;
    }
    return copy(r);
  }
  Reply next_token() {
    std::lock_guard lk(mu_);
    if (tokens_.empty()) return Reply::json(R"({"error":"authorization_pending"})");
    std::string body = tokens_.front();
    if (tokens_.size() > 1) tokens_.pop_front();
    return Reply::json(body);
  }
  std::mutex mu_;
  std::deque<std::string> tokens_;

 public:
  // Declared last so it stops, its handler threads with it, before the
  // members those handlers read are destroyed.
  HttpsServer server;
};

inline const char* kTokenAnswer =
    R"({"token_type":"bearer","expires_in":86400,"scope":"service::user.auth.xboxlive.com::MBI_SSL","access_token":"ms-access-token","refresh_token":"ms-refresh-token","user_id":"u"})";

class AuthTest : public ::testing::Test {
 protected:
  AuthTest() {
    env_.set("HOME", tmp_.path().string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "cfg").string());
    // No keyring in tests: the key file is used.
    env_.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    env_.set("XDG_RUNTIME_DIR", (tmp_ / "run").string());
    env_.set("OSTREL_MS_CLIENT_ID", kClientId);
  }

  std::filesystem::path config_dir() const { return tmp_.path() / "cfg" / kAppIdentifier; }
  std::filesystem::path accounts_file() const { return config_dir() / "accounts.dat"; }

  App& app() {
    if (!app_) {
      App::Parts parts;
      parts.config_dir = config_dir();
      app_ = std::make_unique<App>(parts);
      login_ = std::make_shared<LoginState>();
      app_->manage(login_);
    }
    return *app_;
  }
  LoginState& login() {
    app();
    return *login_;
  }
  AccountStore store() const { return AccountStore(config_dir()); }

  // Points the sign-in and the chain at `fake`.
  void use(FakeServices& fake) {
    services_env_ = std::make_unique<ScopedEnv>(
        fake.server, std::initializer_list<Service>{Service::MicrosoftLogin, Service::XboxUserAuth, Service::Xsts,
                                                    Service::MinecraftServices, Service::MojangTextures});
  }

  TempDir tmp_;
  ScopedEnv env_;
  std::unique_ptr<ScopedEnv> services_env_;
  std::unique_ptr<App> app_;
  std::shared_ptr<LoginState> login_;
};

}  // namespace ostrel::test
