// A local HTTPS server on 127.0.0.1 for network tests: a certificate authority
// and a server certificate made for the run, routes per test, a log of what
// arrived and faults on demand. Point the launcher at it with point_at() or,
// for the real program, with env().
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/services.h"

namespace ostrel::test {

struct Request {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw text after '?', empty when none
  std::map<std::string, std::string> params;   // decoded query parameters
  std::multimap<std::string, std::string> headers;  // names lower-case
  std::string body;
  std::vector<std::string> captures;  // groups of the route's pattern
  int peer_port = -1;  // the client's end of the connection it came on
  std::chrono::steady_clock::time_point received{};
  std::optional<std::string> header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  std::multimap<std::string, std::string> headers{};

  static Reply text(std::string body, int status = 200);
  static Reply json(std::string body, int status = 200);
  static Reply redirect(std::string location, int status = 302);
};

using Handler = std::function<Reply(const Request&)>;

// A fault for requests whose path matches `path_pattern` (a regular expression over
// the path; empty: every path).
struct Fault {
  std::string path_pattern;
  int first_n = -1;                   // applies to the first N matching requests; -1: all
  std::optional<int> status;          // answer this status with an empty body
  std::optional<size_t> cut_at;       // send only this many body bytes, announce the full length, close
  bool unannounced = false;           // with cut_at: no length announced, the close ends the body
  std::chrono::milliseconds delay{0}; // wait before answering
  // Send the body in pieces of this many bytes with `pause` between them, and
  // without announcing its length (chunked).
  size_t piece = 0;
  std::chrono::milliseconds pause{0};
  // Announce this length and send the body over and over until the client
  // stops reading (counted as dripped bytes): an endless answer.
  std::optional<uint64_t> endless{};

  static Fault answer(const std::string& path_pattern, int status, int first_n = -1);
  static Fault cut(const std::string& path_pattern, size_t at, int first_n = -1);
  // A body that ends early as if whole: no length, no chunks, the connection closed.
  static Fault cut_unannounced(const std::string& path_pattern, size_t at, int first_n = -1);
  static Fault slow(const std::string& path_pattern, std::chrono::milliseconds delay, int first_n = -1);
  static Fault drip(const std::string& path_pattern, size_t piece, std::chrono::milliseconds pause,
                    int first_n = -1);
  static Fault endless_body(const std::string& path_pattern, uint64_t announced, int first_n = -1);
};

class HttpsServer {
 public:
  // Starts at once on a free port of 127.0.0.1.
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>"
  std::string url() const;
  // The PEM file of the run's certificate authority.
  const std::filesystem::path& ca_file() const;

  // `path_pattern` is a regular expression matched against the whole path.
  void route(const std::string& method, const std::string& path_pattern, Handler h);
  // Files under `folder` answered for GET <url_prefix><relative path>.
  void serve_folder(const std::string& url_prefix, const std::filesystem::path& folder);
  void add_fault(Fault f);
  void clear_faults();

  // Every request received so far, in arrival order.
  std::vector<Request> requests() const;
  // Those whose path equals `path`.
  std::vector<Request> requests_to(const std::string& path) const;
  size_t request_count() const;
  // Body bytes of dripped answers (Fault::drip) to `path` that went out before
  // the client stopped reading: shows where a client broke a transfer off.
  uint64_t dripped_bytes(const std::string& path) const;
  // Connections the logged requests came on (each client port once).
  size_t connection_count() const;
  void clear_log();

  // OSTREL_CA_FILE and the given services' OSTREL_<KEY>_URL for `invoke`.
  std::map<std::string, std::optional<std::string>> env(std::initializer_list<Service> services = {}) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Sets OSTREL_CA_FILE and the services' variables to the server for this process,
// restoring the earlier values when it goes out of scope.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const HttpsServer& server, std::initializer_list<Service> services = {});
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace ostrel::test
