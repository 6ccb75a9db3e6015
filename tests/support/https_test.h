// What the network tests share: a local HTTPS server, the environment pointing
// at it (its authority trusted, the given services sent to it) and the
// launcher's client built after that.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/http.h"
#include "core/services.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace ostrel::test {

template <Service... Services>
struct ServerFixture : ::testing::Test {
  HttpsServer server;
  ScopedEnv env{server, {Services...}};
  HttpClient client = http_client().value();
  std::string at(const std::string& path) const { return server.url() + path; }
};

}  // namespace ostrel::test
