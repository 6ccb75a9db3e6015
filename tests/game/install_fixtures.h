// Small generated game files served by a local HTTPS server, with version JSONs,
// asset indexes and runtime manifests that carry their real sizes and SHA-1s.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/progress.h"
#include "support/https_server.h"
#include "support/zip_file.h"

namespace ostrel::test {

struct Served {
  std::string path;  // on the server
  std::string url;
  std::string content;
  std::string sha1;
  uint64_t size = 0;
};

// Every service points at one local server; files are looked up by path.
class FileServer {
 public:
  FileServer();
  Served serve(const std::string& path, const std::string& content);
  void serve_json(const std::string& path, const Json& j) { serve(path, dump_compact(j)); }
  void remove(const std::string& path);
  size_t hits(const std::string& path) const { return server_.requests_to(path).size(); }
  size_t total_hits() const { return server_.request_count(); }
  HttpsServer& server() { return server_; }
  std::string url(const std::string& path) const { return server_.url() + path; }

 private:
  HttpsServer server_;
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, std::string>> files_ = std::make_shared<std::map<std::string, std::string>>();
  ScopedEnv env_;
};

// The launcher's client (the test fails at once when it cannot be built) and a
// reporter that keeps every update it is given.
struct NetFixture {
  FileServer srv_;  // first: the client trusts the server's authority
  HttpClient client = must_client();
  std::vector<ProgressPayload> sent;
  // The verification's workers report at the same time.
  std::mutex sent_mu;
  ProgressReporter reporter{[this](const ProgressPayload& p) {
    std::lock_guard lk(sent_mu);
    sent.push_back(p);
  }};
  static HttpClient must_client();
};


// Deterministic bytes of the given length.
std::string bytes_of(size_t n, unsigned seed);

// {"name":..., "downloads":{"artifact":{path,url,sha1,size}}} for a served jar.
Json artifact_library(const std::string& name, const std::string& path, const Served& file);

void write_json(const std::filesystem::path& p, const Json& j);

// A shell script that answers `-version` with the banner on standard error.
void write_fake_java(const std::filesystem::path& p, const std::string& version_text);

}  // namespace ostrel::test
