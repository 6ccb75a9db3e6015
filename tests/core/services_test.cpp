/*
 * Checks how a service's base address is chosen, from its built-in default or from an environment
 * variable, and how the rest follows from that choice: the host, and the rewriting of full URLs
 * that start with the default address. The tests set the variables through ScopedEnv and then call
 * the lookup functions directly, with no server running.
 */
#include "core/services.h"

#include <gtest/gtest.h>

#include <set>

#include "support/https_server.h"

using namespace ostrel;
using ostrel::test::ScopedEnv;

TEST(Services, DefaultsAreHttpsRootsWithUniqueVariables) {
  std::set<std::string> vars;
  for (const auto& s : all_services()) {
    EXPECT_TRUE(vars.insert(service_env_var(s.service)).second) << s.key;
    EXPECT_EQ(s.default_url.substr(0, 8), "https://") << s.key;
    // Paths are joined with their own leading slash, so a root ending in one would double it.
    EXPECT_NE(s.default_url.back(), '/') << s.key;
    EXPECT_FALSE(https_host(s.default_url).empty()) << s.key;
  }
  EXPECT_EQ(service_env_var(Service::ModrinthApi), "OSTREL_MODRINTH_API_URL");
}

TEST(Services, OverrideHostAndRebase) {
  ScopedEnv env;
  env.set("OSTREL_MODRINTH_CDN_URL", std::nullopt);
  // The blanks and the final slash are dropped before use, as the expected address below shows.
  env.set("OSTREL_LIBRARIES_URL", " https://127.0.0.1:4443/libs/ ");
  // An empty variable counts as no override, so the default address stays in force.
  env.set("OSTREL_RESOURCES_URL", "");
  EXPECT_EQ(service_url(Service::ModrinthCdn), "https://cdn.modrinth.com");
  EXPECT_EQ(service_host(Service::ModrinthCdn), "cdn.modrinth.com");
  EXPECT_EQ(service_url(Service::Libraries), "https://127.0.0.1:4443/libs");
  EXPECT_EQ(service_host(Service::Libraries), "127.0.0.1:4443");
  EXPECT_EQ(service_url(Service::Resources), "https://resources.download.minecraft.net");
  EXPECT_EQ(service_override(Service::Resources), "");

  // Only a whole default root is replaced: it must be followed by a slash or the end, so a longer
  // host that merely begins with it stays as it is. The scheme must match too, and a service
  // without an override keeps its URLs.
  struct Case { const char* in; std::string out; } cases[] = {
      {"https://libraries.minecraft.net/org/lwjgl/lwjgl.jar", "https://127.0.0.1:4443/libs/org/lwjgl/lwjgl.jar"},
      {"https://libraries.minecraft.net", "https://127.0.0.1:4443/libs"},
      {"https://libraries.minecraft.net.evil.example/x", "https://libraries.minecraft.net.evil.example/x"},
      {"https://resources.download.minecraft.net/ab/abcd", "https://resources.download.minecraft.net/ab/abcd"},
      {"http://libraries.minecraft.net/x", "http://libraries.minecraft.net/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(rebase_url(c.in), c.out) << c.in;
}

TEST(Services, HttpsHostRule) {
  // The host ends at the first slash or question mark and keeps its port. An empty result means
  // the URL does not start with lowercase https.
  struct Case { const char* url; const char* host; } cases[] = {
      {"https://cdn.modrinth.com/data/x", "cdn.modrinth.com"},
      {"https://cdn.modrinth.com?x", "cdn.modrinth.com"},
      {"https://cdn.modrinth.com", "cdn.modrinth.com"},
      {"https://127.0.0.1:8443/#f", "127.0.0.1:8443"},
      {"http://cdn.modrinth.com/", ""},
      {"HTTPS://cdn.modrinth.com/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(https_host(c.url), c.host) << c.url;
}

TEST(Services, ExtraCaFile) {
  ScopedEnv env;
  // A value of blanks alone counts as unset.
  env.set("OSTREL_CA_FILE", "  ");
  EXPECT_EQ(extra_ca_file(), std::nullopt);
  env.set("OSTREL_CA_FILE", "/tmp/ca.pem");
  EXPECT_EQ(extra_ca_file(), std::filesystem::path("/tmp/ca.pem"));
}
