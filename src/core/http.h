// HTTP on libcurl: a client per operation with the launcher's identity and time
// limits, plain requests and JSON documents (files: download_engine.h).
// Only HTTPS is spoken; every address is first moved to its service's setting
// (services.h), and redirects are followed by hand so that a redirect may not
// leave HTTPS and a secret header never travels to another host.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/body_judge.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

class DownloadEngine;

inline constexpr const char* kUserAgent = "DeduriViruroze/0.2.0";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
  long connect_timeout_s = 20;
  long timeout_s = 180;       // each whole request, redirects and body included
  // A file download has no whole-request limit: a large one on a slow line
  // takes long. It ends once fewer than stall_bytes_per_s arrive for stall_s.
  long stall_bytes_per_s = 1024;
  long stall_s = 30;
  // A small document (a GET answered whole: a manifest, a version JSON, an
  // index, a catalogue answer) has one deadline across all its tries, and each
  // try ends once fewer than stall_bytes_per_s arrive for document_stall_s: a
  // dead or stalled service is told within about a minute.
  long document_deadline_ms = 60'000;
  long document_stall_s = 15;
  bool user_agent = true;     // send "DeduriViruroze/0.2.0"
  int max_redirects = 10;
};

// Bodies collected whole (send, http_get_bytes) stop here unless a request says
// otherwise; the body of an answer outside 200..299 is kept to its first 64 KiB.
inline constexpr uint64_t kMaxCollectedBody = 64ull << 20;
inline constexpr uint64_t kMaxErrorBody = 64ull << 10;

// What bounds the time of a request: the whole-request limit (small
// answers), the stall rule (files, which may be large), or a small
// document's deadline and its stall rule.
enum class TimeLimit { Whole, Stall, Document };

// Whether an address may be fetched; asked of the first address and of every
// address a redirect leads to.
using UrlCheck = std::function<bool(std::string_view url)>;

// Where a request may go, for every way a request is made: at most
// max_redirects hops, each to HTTPS, and with `allow` only to addresses it
// accepts. Refusals are errors of kind Refused.
struct RequestPolicy {
  int max_redirects = 10;
  UrlCheck allow{};
  // The address a request goes to: moved once to its service's setting
  // (rebase_url), before `allow` is asked of it.
  static std::string address(std::string_view url);
  // "адрес вне разрешённых сайтов: {address}"
  std::optional<Error> refuse_first(std::string_view url) const;
  // After `hops_done` redirects, one more to `next`: "слишком много
  // переадресаций", "переадресация на адрес без HTTPS запрещена: {address}",
  // "переадресация вне разрешённых сайтов: {address}".
  std::optional<Error> refuse_hop(int hops_done, std::string_view next) const;
};

// The host of an address, with its port when the address names one; the
// address itself when it does not parse.
std::string host_of(std::string_view url);
// "сервер {host} ответил ошибкой {status}", of kind Network; the whole
// address goes to the log.
Error status_failure(std::string_view url, long status);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // On a redirect to another host only Accept, Accept-Language and Content-Type
  // go along; every other header (keys, tokens) stays with the first host.
  HttpHeaders headers;
  std::optional<std::string> body;
  // Refused addresses end the request with "адрес вне разрешённых сайтов: {address}".
  UrlCheck allow{};
  uint64_t max_body = kMaxCollectedBody;  // a longer 2xx body fails the request
  // A GET with the whole limit is a small document (HttpOptions).
  TimeLimit time_limit = TimeLimit::Whole;
  // When set, the request ends by then at the latest: the deadline that the
  // tries of one document share.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  HttpHeaders headers;  // of the final answer; names lower-case
  std::string url;      // the final address after redirects
  // Only from send_keeping_status: the transport's words when the body broke off
  // after the status had arrived (`body` then holds what came).
  std::optional<std::string> body_error;
  std::optional<std::string> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

// What a streamed request ended with.
struct HttpStreamEnd {
  long status = 0;
  uint64_t received = 0;  // body bytes handed to the sink (0 for a non-2xx answer)
};

// How far a streamed body may go: its expected size when one is known, else a
// cap. Each chunk is counted as it arrives; once the count passes the bound
// nothing more of the body may be kept and the transfer should stop.
class BodyBound {
 public:
  BodyBound(std::optional<uint64_t> expected, uint64_t cap) : limit_(expected.value_or(cap)) {}
  // False when this chunk takes the body past the bound.
  bool admit(size_t chunk) {
    received_ += chunk;
    if (received_ > limit_) over_ = true;
    return !over_;
  }
  bool over() const { return over_; }
  uint64_t received() const { return received_; }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t received_ = 0;
  bool over_ = false;
};

// Receives body chunks of a 2xx answer; `total` is the announced length, when
// known. Returning false stops the transfer.
using HttpSink = std::function<bool(std::string_view chunk, std::optional<uint64_t> total)>;

class HttpClient {
 public:
  // The whole answer, whatever its status. The error is the transport's words.
  Result<HttpResponse> send(const HttpRequest& req) const;
  // The same, except that a failure while the body of an answer is read comes
  // back as `body_error` beside its status: for services whose texts tell "no
  // answer" from "an unreadable answer".
  Result<HttpResponse> send_keeping_status(const HttpRequest& req) const;
  Result<HttpResponse> get(std::string_view url, const HttpHeaders& headers = {}) const;
  Result<HttpResponse> post(std::string_view url, std::string body, const HttpHeaders& headers) const;
  // Body made by form_encode; Content-Type application/x-www-form-urlencoded.
  Result<HttpResponse> post_form(std::string_view url,
                                 const std::vector<std::pair<std::string, std::string>>& fields,
                                 const HttpHeaders& headers = {}) const;
  // Compact JSON body (keys in byte order); Content-Type and Accept application/json.
  Result<HttpResponse> post_json(std::string_view url, const Json& body,
                                 const HttpHeaders& headers = {}) const;
  // The body of a 2xx answer goes to the sink as it arrives; any other answer's
  // body is not read. The error is the transport's words ("stopped" when the sink
  // asked to stop: callers know why).
  Result<HttpStreamEnd> stream(const HttpRequest& req, const HttpSink& sink) const;

  const HttpOptions& options() const;

  // Gives a libcurl easy handle that the caller drives itself (a multi transfer)
  // this client's user agent, time limits, trusted authorities and HTTPS-only
  // rule. The handle follows no redirect: the caller takes each hop under
  // RequestPolicy, as every request of this client does. `whole_ms`: the
  // whole limit of this try, for Whole and Document (else the client's own).
  // The handle refers to the client's authorities, not a copy: it ends before
  // the last copy of the client does.
  void configure_easy(void* curl_easy, TimeLimit limit = TimeLimit::Whole,
                      std::optional<long> whole_ms = std::nullopt) const;
  // When a small document begun now must have ended, all its tries included.
  std::chrono::steady_clock::time_point document_deadline() const;
  // Loads and sets up the HTTP library, once; callers that drive their own
  // handles call it first. The error is "не удалось создать HTTP-клиент".
  Status prepare() const;

  // The same client with its downloads, byte fetches and JSON documents going
  // through a job's download engine (download_engine.h).
  HttpClient with_engine(DownloadEngine* engine) const;
  DownloadEngine* engine() const { return engine_; }

  struct Impl;

 private:
  friend Result<HttpClient> http_client(const HttpOptions& opts);
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
  DownloadEngine* engine_ = nullptr;
};

// A POST of the compact JSON body (keys in byte order) with Content-Type and
// Accept application/json after the given headers.
HttpRequest json_post_request(std::string_view url, const Json& body, HttpHeaders headers = {});

// The launcher's client: user agent, 20 s to connect, 180 s a request, a file
// download until it stalls below 1 KiB/s for 30 s. The HTTP
// library is loaded and set up at its first request; the error is only that of
// reading the added authorities (OSTREL_CA_FILE).
Result<HttpClient> http_client();
// For the few operations with limits of their own (news feed, DNS, chat).
Result<HttpClient> http_client(const HttpOptions& opts);

// Each byte of key and value: ASCII letters, digits and - . _ ~ stay, a blank
// becomes '+', the rest %XX (upper case); pairs "k=v" joined with '&' in order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string url_encode_component(std::string_view s);

// GET through the job's engine, when the client has one. The transport's
// words (kind Network), status_failure for a status outside 200..299; a body
// past kMaxCollectedBody fails too. A small document: with more than one
// try, the tries share its deadline (HttpOptions).
Result<std::string> http_get_bytes(const HttpClient& client, std::string_view url, int tries = 1);
// The cause of http_get_bytes, or "ответ {host} не похож на JSON" (kind
// Integrity) for a body the reader refuses; the address and the reader's text
// go to the log. Tries as http_get_bytes's, a body that is no JSON tried again.
Result<Json> get_json(const HttpClient& client, std::string_view url, int tries = 1);

// Where a file body stops when no size is known (download_engine.h fetches files).
inline constexpr uint64_t kMaxUnsizedDownload = 1ull << 30;

}  // namespace ostrel
