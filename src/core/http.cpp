/*
 * Sends HTTPS requests through libcurl and turns the outcome into a status with a body, or an
 * error with a text for the user. The request methods end in Impl::perform, which borrows a handle
 * for each hop and follows redirects itself, so that RequestPolicy sees each new address and
 * private headers can be dropped. A Transfer carries the state between perform and the libcurl
 * callbacks, which decide what becomes of the body. Copies of a client share one Impl with its
 * idle handles and its DNS and TLS session caches. http_get_bytes and get_json add repeated tries
 * under one deadline and use the client's DownloadEngine when it has one.
 */
#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/authorities.h"
#include "core/download_engine.h"
#include "core/fs_util.h"
#include "core/http_transfer.h"
#include "core/log.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

void global_init() {
  static std::once_flag once;
  // Threads that arrive during the first call wait for it, so none of them uses libcurl half set
  // up.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "host:port" of an address, lower-case; nothing when it does not parse.
std::optional<std::string> origin_of(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's port, so an HTTPS address with ":443" and one
    // without give the same origin.
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      out = lower_ascii(host) + ":" + port;
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// A list of what may pass, not of what is secret: a header missing here is dropped when a redirect
// leaves the first origin, new ones included.
bool header_travels(std::string_view name) {
  auto n = lower_ascii(name);
  return n == "accept" || n == "accept-language" || n == "content-type";
}

}  // namespace

// Other 3xx codes, such as 304, are not followed and reach the caller as the final status.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

// Returning less than len makes libcurl end the transfer with a write error. The flag set before
// each such return tells perform that the stop came from here and why.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &status);
  if (is_redirect(status)) return len;  // the next hop's body is what counts
  if (status < 200 || status > 299) {
    t->bad_status = status;
    if (!t->keep_error_body || !t->collect) return 0;
    // What an error page says is enough in its first part.
    const uint64_t kept = t->collect->size();
    // Cuts the last piece to fit. With a limit of 64 bytes, 60 kept and 10 arriving, 4 are added
    // and the transfer ends.
    if (kept + len > kMaxErrorBody) {
      t->collect->append(data, static_cast<size_t>(kMaxErrorBody - kept));
      return 0;
    }
    t->collect->append(data, len);
    return len;
  }
  if (t->collect) {
    // Tested before the append, so the collected body does not grow past max_body. A body of
    // exactly that size passes.
    if (t->received + len > t->max_body) {
      t->too_large = true;
      return 0;
    }
    t->collect->append(data, len);
    t->received += len;
    return len;
  }
  // Stays negative when the server gave no length; the sink then gets no total.
  curl_off_t cl = -1;
  curl_easy_getinfo(t->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
  std::optional<uint64_t> total;
  if (cl >= 0) total = static_cast<uint64_t>(cl);
  t->received += len;
  // Reached only for 2xx answers, so a sink that writes to a file does not receive an error page
  // or a redirect's body.
  if (!(*t->sink)(std::string_view(data, len), total)) {
    t->stopped_by_sink = true;
    return 0;
  }
  return len;
}

// libcurl calls this once for each header line, the status line and the closing blank line
// included. The blank line has no colon and is passed over.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    t->headers.clear();  // a new answer (after 100 Continue or a redirect)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Names are stored in lower case, which HttpResponse::header relies on. Repeated headers stay
    // separate entries in the order they came.
    t->headers.emplace_back(lower_ascii(line.substr(0, colon)), trim_ascii(line.substr(colon + 1)));
  }
  return len;
}

}  // namespace

// Needed again for each hop, because give_back resets the handle. libcurl keeps the pointers to
// this object and its error buffer, so the Transfer must not move or die while the handle is
// working.
void Transfer::attach(CURL* handle) {
  h = handle;
  errbuf[0] = '\0';
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  if (keep_headers) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  }
}

// Made for messages: an address that does not parse comes back whole instead of failing.
std::string host_of(std::string_view url) {
  std::string out(url);
  CURLU* u = curl_url();
  if (!u) return out;
  const std::string text(url);
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      out = lower_ascii(host);
      // Without CURLU_DEFAULT_PORT a port is returned only when the address spells it out, so an
      // ordinary address shows just the host.
      if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) out += std::string(":") + port;
    }
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

Error status_failure(std::string_view url, long status) {
  // The host that answered: the address as the request moved it.
  const std::string asked = RequestPolicy::address(url);
  // The longer address goes to diag, while the user's text names only the host and the status.
  diag("HTTP " + std::to_string(status) + ": " + clipped(asked, 400));
  return fail(ErrorKind::Network, "сервер " + host_of(asked) + " ответил ошибкой " + std::to_string(status));
}

// Must run before the handle is given back: it reads the handle's timing, and a reset would clear
// that.
Error network_failure(CURL* h, CURLcode rc, const char* errbuf, TimeLimit limit, const HttpOptions& opts,
                      std::string_view url) {
  diag("сеть: " + clipped(url, 400) + ": " + (errbuf && errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc)));
  const std::string host = host_of(url);
  auto net = [](std::string text) { return fail(ErrorKind::Network, std::move(text)); };
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: {
      if (limit == TimeLimit::Stall) {
        // Without a whole limit a timeout past the connection can only be the stall rule.
        curl_off_t started = 0;
        // This time stays zero until the connection and the TLS handshake are done, so zero here
        // means the server was not reached, and the general timeout text applies.
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &started);
        if (started > 0)
          return net("загрузка остановилась: меньше " + bytes_genitive_ru(opts.stall_bytes_per_s) + "/с дольше " +
                     std::to_string(opts.stall_s) + " с");
      }
      return net("сервер " + host + " не ответил вовремя");
    }
    case CURLE_COULDNT_RESOLVE_HOST: return net("сервер " + host + " не найден");
    case CURLE_COULDNT_RESOLVE_PROXY: return net("прокси-сервер не найден");
    case CURLE_COULDNT_CONNECT: return net("нет соединения с " + host);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return net("сертификат " + host + " не прошёл проверку");
    case CURLE_SSL_CONNECT_ERROR: return net("не удалось установить защищённое соединение с " + host);
    case CURLE_GOT_NOTHING: return net("сервер " + host + " закрыл соединение, не ответив");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return net("соединение с " + host + " прервалось");
    // Follows from apply_common, which leaves libcurl with "https" as its one protocol.
    case CURLE_UNSUPPORTED_PROTOCOL: return fail(ErrorKind::Refused, "адрес без HTTPS запрещён: " + clipped(url, 200));
    case CURLE_URL_MALFORMAT: return fail("неверный адрес: " + clipped(url, 200));
    case CURLE_TOO_MANY_REDIRECTS: return fail(ErrorKind::Refused, "слишком много переадресаций");
    default: return net("ошибка сети при обращении к " + host);
  }
}

std::string RequestPolicy::address(std::string_view url) { return rebase_url(url); }

// Without an allow function any host passes. The scheme of a first address is left to libcurl's
// protocol list.
std::optional<Error> RequestPolicy::refuse_first(std::string_view url) const {
  if (allow && !allow(url)) return fail(ErrorKind::Refused, "адрес вне разрешённых сайтов: " + clipped(url, 200));
  return std::nullopt;
}

std::optional<Error> RequestPolicy::refuse_hop(int hops_done, std::string_view next) const {
  // hops_done counts the redirects already followed. With a limit of 5, the values 0 to 4 pass and
  // a sixth redirect is refused; a limit of 0 refuses the first.
  if (hops_done >= max_redirects) return fail(ErrorKind::Refused, "слишком много переадресаций");
  if (!starts_with_ci_ascii(next, "https://"))
    return fail(ErrorKind::Refused, "переадресация на адрес без HTTPS запрещена: " + clipped(next, 200));
  if (allow && !allow(next))
    return fail(ErrorKind::Refused, "переадресация вне разрешённых сайтов: " + clipped(next, 200));
  return std::nullopt;
}

// Used through const methods by several threads at once, hence the mutable members, each guarded
// by idle_mu or by the one-time set-up.
struct HttpClient::Impl {
  HttpOptions opts;
  std::unique_ptr<Authorities> authorities;  // the added ones read when the client is made
  // One mutex for each kind of shared data, indexed by curl_lock_data, so a DNS lookup does not
  // wait for a TLS session.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    // Handles go before the share: curl_easy_reset leaves a handle attached to its share, and
    // libcurl refuses to free a share still in use. The mutexes outlive both, since members are
    // destroyed after this body.
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share) curl_share_cleanup(share);
  }

  // Handles of finished requests keep their connections: the next request of
  // this client to the same server goes out on one of them, whatever its
  // method, headers or body. A handle serves one request at a time.
  static constexpr size_t kIdleHandles = 4;
  mutable std::mutex idle_mu;
  mutable std::vector<CURL*> idle;

  CURL* take_handle() const {
    {
      std::lock_guard lk(idle_mu);
      if (!idle.empty()) {
        // The handle returned last has the connection most likely to be still open. Whoever takes
        // one must end with give_back, or it leaks.
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void give_back(CURL* h) const {
    // Keeps live connections, forgets every option: nothing points at this
    // request's buffers any more.
    curl_easy_reset(h);
    {
      std::lock_guard lk(idle_mu);
      if (idle.size() < kIdleHandles) {
        idle.push_back(h);
        return;
      }
    }
    // With four handles idle a fifth is closed. This happens outside the lock, so that closing its
    // connections does not hold up other requests.
    curl_easy_cleanup(h);
  }

  // The network library is loaded and set up at the first request: a launch
  // that finds every file in place makes none. False when it cannot be had.
  bool prepare() const {
    std::call_once(prepared, [this] {
      global_init();
      share = curl_share_init();
      // The set-up still counts as done, so it is not tried again: share stays null and later
      // calls answer false.
      if (!share) return;
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &HttpClient::Impl::lock);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &HttpClient::Impl::unlock);
      curl_share_setopt(share, CURLSHOPT_USERDATA, const_cast<Impl*>(this));
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      // Not the connection cache: libcurl does not support sharing it between
      // threads, and the pack imports use one client from several at once.
    });
    return share != nullptr;
  }

  // Set once by prepare(), read only after it.
  mutable std::once_flag prepared;
  mutable CURLSH* share = nullptr;

  static void lock(CURL*, curl_lock_data d, curl_lock_access, void* user) {
    // The access kind is ignored, so readers exclude each other too. That is stricter than libcurl
    // asks but needs only a plain mutex.
    static_cast<Impl*>(user)->locks[d].lock();
  }
  static void unlock(CURL*, curl_lock_data d, void* user) {
    static_cast<Impl*>(user)->locks[d].unlock();
  }

  // What every handle of this client has: HTTPS only, identity, limits, authorities.
  void apply_common(CURL* h) const {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for its timeouts, which would not suit a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, opts.connect_timeout_s);
    if (opts.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    authorities->apply(h);
  }

  // A file may take as long as it keeps coming; anything else has its whole
  // limit, and a document stops sooner when it stalls.
  void apply_time_limit(CURL* h, TimeLimit limit, long whole_ms) const {
    // No total limit is set in this case: the transfer ends only when its speed stays below
    // stall_bytes_per_s for stall_s seconds.
    if (limit == TimeLimit::Stall) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, opts.stall_bytes_per_s);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, opts.stall_s);
      return;
    }
    // Zero would mean no limit at all.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(whole_ms, 1L));
    // A document has both limits, and whichever is hit first ends it.
    if (limit == TimeLimit::Document) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, opts.stall_bytes_per_s);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, opts.document_stall_s);
    }
  }

  std::chrono::steady_clock::time_point document_deadline() const {
    const auto now = std::chrono::steady_clock::now();
    // The nearer of the two limits wins: a timeout of 30 s with a document deadline of 20000 ms
    // gives 20 s from now.
    return std::min(now + std::chrono::seconds(opts.timeout_s), now + std::chrono::milliseconds(opts.document_deadline_ms));
  }

  // One request with redirects followed by hand. The status of the final
  // answer. With `body_error`, a body that breaks off after the status is told
  // there instead of failing the request.
  Result<long> perform(HttpRequest req, Transfer& t, std::string* final_url,
                       std::optional<std::string>* body_error = nullptr) const;
  Result<HttpResponse> exchange(const HttpRequest& req, bool keep_status) const;
};

// The request is taken by value because the loop rewrites its address, method, headers and body
// from hop to hop. A status such as 404 is a successful result here; judging it is left to the
// callers.
Result<long> HttpClient::Impl::perform(HttpRequest req, Transfer& t, std::string* final_url,
                                       std::optional<std::string>* body_error) const {
  if (!prepare()) return fail("не удалось создать HTTP-клиент");
  req.url = RequestPolicy::address(req.url);
  using clock = std::chrono::steady_clock;
  // A GET with the Whole limit is treated as a document, so it also stops when it stalls.
  if (req.method == "GET" && req.time_limit == TimeLimit::Whole) req.time_limit = TimeLimit::Document;
  const bool document = req.time_limit == TimeLimit::Document;
  // Fixed once before the loop, so all hops share it: if 30 s are allowed and the first hop takes
  // 12, the next has 18. The request's own deadline can only shorten this.
  auto deadline = document ? document_deadline() : clock::now() + std::chrono::seconds(opts.timeout_s);
  if (req.deadline) deadline = std::min(deadline, *req.deadline);
  const auto first_origin = origin_of(req.url);
  bool headers_dropped = false;
  t.max_body = req.max_body;
  const RequestPolicy policy{opts.max_redirects, req.allow};
  if (auto refused = policy.refuse_first(req.url)) return *refused;

  // A Stall request has no total limit, so the deadline is computed but not enforced for it.
  const bool whole = req.time_limit != TimeLimit::Stall;
  for (int hop = 0;; ++hop) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (whole && left.count() <= 0) return fail(ErrorKind::Network, "сервер " + host_of(req.url) + " не ответил вовремя");

    CURL* h = take_handle();
    if (!h) return fail("не удалось создать HTTP-запрос");
    t.headers.clear();
    curl_slist* hdrs = nullptr;
    for (const auto& [k, v] : req.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
    // A header with no value removes the one libcurl may add itself for larger bodies, and with it
    // the wait for a "100 Continue".
    hdrs = curl_slist_append(hdrs, "Expect:");

    apply_common(h);
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    // If libcurl followed redirects itself, the next address would not pass refuse_hop, nor would
    // private headers be dropped by our rule.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    apply_time_limit(h, req.time_limit, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    t.attach(h);

    if (req.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      static const std::string kNoBody;
      const std::string& b = req.body ? *req.body : kNoBody;
      // libcurl does not copy this data, so it must live until the transfer is over. Both the
      // request's body and the static empty string do.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, b.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
      // Setting the post fields already makes the request a POST; for PUT and the like only the
      // method word is replaced, and the body is sent the same way.
      if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* redirect = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
    // The redirect string belongs to the handle, so it is copied before give_back resets it.
    std::string next = RequestPolicy::address(redirect ? redirect : "");
    curl_slist_free_all(hdrs);

    // An error rc can also come from our own callbacks. One that merely cut off an error page
    // counts as a finished answer and goes on below.
    if (rc != CURLE_OK && !t.ended_for_status(rc)) {
      if (t.stopped_by_sink || t.too_large) {
        give_back(h);
        t.h = nullptr;
        if (t.stopped_by_sink) return fail("stopped");
        return fail(ErrorKind::Integrity, "ответ больше " + bytes_genitive_ru(t.max_body));
      }
      Error e = network_failure(h, rc, t.errbuf, req.time_limit, opts, req.url);
      give_back(h);
      t.h = nullptr;
      // A nonzero status means the headers had arrived, so the caller still gets the status and
      // whatever part of the body was collected.
      if (body_error && status != 0 && !is_redirect(status)) {
        *body_error = std::move(e.message);
        if (final_url) *final_url = req.url;
        return status;
      }
      return e;
    }
    // Returned before the next hop begins, so that hop can take the same handle with its
    // connections. The pointer is cleared because another request may now own the handle.
    give_back(h);
    t.h = nullptr;

    // A redirect status without a target address ends the loop and is handed over as the final
    // answer.
    if (!is_redirect(status) || next.empty()) {
      if (final_url) *final_url = req.url;
      return status;
    }
    if (auto refused = policy.refuse_hop(hop, next)) return *refused;
    // Compared with the first origin, not the previous hop's. The headers are erased from the
    // request itself, so they do not come back even if a later hop returns to the first host.
    if (!headers_dropped && origin_of(next) != first_origin) {
      // Keys and tokens belong to the host they were meant for.
      std::erase_if(req.headers, [](const auto& kv) { return !header_travels(kv.first); });
      headers_dropped = true;
    }
    // 303 turns any method into GET, while 301 and 302 do so only for POST. 307 and 308 repeat the
    // method and the body unchanged.
    if (status == 303 || ((status == 301 || status == 302) && req.method == "POST")) {
      req.method = "GET";
      req.body.reset();
      std::erase_if(req.headers, [](const auto& kv) { return iequals_ascii(kv.first, "content-type"); });
    }
    req.url = next;
  }
}

// Any spelling of the name will do; of repeated headers the first one is returned.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  auto n = lower_ascii(name);
  for (const auto& [k, v] : headers)
    if (k == n) return v;
  return std::nullopt;
}

const HttpOptions& HttpClient::options() const { return impl_->opts; }

Status HttpClient::prepare() const {
  if (!impl_->prepare()) return fail("не удалось создать HTTP-клиент");
  return {};
}

std::chrono::steady_clock::time_point HttpClient::document_deadline() const { return impl_->document_deadline(); }

// Gives a handle owned by the caller the same protocol, redirect, time and sharing settings as
// perform's. The address, the callbacks and the checks on redirects stay with the caller. Without
// whole_ms the limit is timeout_s in milliseconds, so 30 becomes 30000.
void HttpClient::configure_easy(void* curl_easy, TimeLimit limit, std::optional<long> whole_ms) const {
  CURL* h = static_cast<CURL*>(curl_easy);
  impl_->prepare();
  impl_->apply_common(h);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  impl_->apply_time_limit(h, limit, whole_ms.value_or(impl_->opts.timeout_s * 1000));
  curl_easy_setopt(h, CURLOPT_SHARE, impl_->share);
}

// The copy shares this client's Impl, so connections and caches stay common. The engine is not
// owned by this call and must outlive its use through the copy.
HttpClient HttpClient::with_engine(DownloadEngine* engine) const {
  HttpClient c = *this;
  c.engine_ = engine;
  return c;
}

Result<HttpResponse> HttpClient::Impl::exchange(const HttpRequest& req, bool keep_status) const {
  HttpResponse resp;
  Transfer t;
  // The callbacks write straight into resp, so it has to stay alive until perform returns. Error
  // bodies are collected as well, which lets callers read what a failed request answered.
  t.collect = &resp.body;
  t.keep_error_body = true;
  t.keep_headers = true;
  OSTREL_TRY(resp.status, perform(req, t, &resp.url, keep_status ? &resp.body_error : nullptr));
  // Holds the final answer's headers only, since they are cleared at each hop.
  resp.headers = std::move(t.headers);
  return resp;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& req) const { return impl_->exchange(req, false); }

// Differs from send when the connection breaks after the status: send fails, while this returns
// the status, the part received and the reason in body_error.
Result<HttpResponse> HttpClient::send_keeping_status(const HttpRequest& req) const {
  return impl_->exchange(req, true);
}

Result<HttpResponse> HttpClient::get(std::string_view url, const HttpHeaders& headers) const {
  return send(HttpRequest{"GET", std::string(url), headers, std::nullopt});
}

Result<HttpResponse> HttpClient::post(std::string_view url, std::string body,
                                      const HttpHeaders& headers) const {
  return send(HttpRequest{"POST", std::string(url), headers, std::move(body)});
}

Result<HttpResponse> HttpClient::post_form(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& fields,
    const HttpHeaders& headers) const {
  HttpHeaders h = headers;
  // Added to the caller's headers and not swapped in, so callers should leave Content-Type out of
  // theirs.
  h.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return post(url, form_encode(fields), h);
}

HttpRequest json_post_request(std::string_view url, const Json& body, HttpHeaders headers) {
  headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("Accept", "application/json");
  return HttpRequest{"POST", std::string(url), std::move(headers), dump_compact(body)};
}

Result<HttpResponse> HttpClient::post_json(std::string_view url, const Json& body,
                                           const HttpHeaders& headers) const {
  return send(json_post_request(url, body, headers));
}

// A status outside 2xx is not an error here and comes back with received 0, so callers must check
// it. max_body does not apply, as the limit is tested only for collected bodies.
Result<HttpStreamEnd> HttpClient::stream(const HttpRequest& req, const HttpSink& sink) const {
  Transfer t;
  t.sink = &sink;
  HttpStreamEnd end;
  OSTREL_TRY(end.status, impl_->perform(req, t, nullptr));
  end.received = t.bad_status ? 0 : t.received;
  return end;
}

Result<HttpClient> http_client() { return http_client(HttpOptions{}); }

Result<HttpClient> http_client(const HttpOptions& opts) {
  auto impl = std::make_shared<HttpClient::Impl>();
  impl->opts = opts;
  std::optional<std::string> added;
  if (auto extra = extra_ca_file()) {
    // An extra authorities file that cannot be read fails the whole client, instead of leaving a
    // client that would reject servers for no visible reason. libcurl itself is not touched until
    // the first request.
    auto text = read_file(*extra);
    if (!text) return text.prefixed(path_text(*extra) + ": ");
    added = std::move(*text);
  }
  impl->authorities = std::make_unique<Authorities>(std::move(added));
  return HttpClient(std::move(impl));
}

namespace {

Result<std::string> get_bytes_once(const HttpClient& client, std::string_view url,
                                   std::chrono::steady_clock::time_point deadline) {
  // Both routes keep one contract: a status outside 2xx becomes an error, and the body is bounded
  // by kMaxCollectedBody.
  if (DownloadEngine* engine = client.engine()) {
    OSTREL_TRY(DownloadEngine::Answer answer, engine->fetch(std::string(url), kMaxCollectedBody, deadline));
    if (answer.status < 200 || answer.status > 299) return status_failure(url, answer.status);
    return std::move(answer.body);
  }
  HttpRequest req{"GET", std::string(url), {}, std::nullopt};
  req.max_body = kMaxCollectedBody;
  req.deadline = deadline;
  OSTREL_TRY(HttpResponse resp, client.send(req));
  // Names the address after redirects, so the message points at the host that really answered.
  if (!resp.success()) return status_failure(resp.url, resp.status);
  return std::move(resp.body);
}

Result<Json> json_once(const HttpClient& client, std::string_view url, std::chrono::steady_clock::time_point deadline) {
  OSTREL_TRY(std::string body, get_bytes_once(client, url, deadline));
  // Parsing belongs to the repeated step, so a garbled answer is fetched again like a failed
  // request.
  auto j = parse_json(body);
  if (!j) {
    diag("JSON: " + clipped(url, 400) + ": " + clipped(j.error(), kQuotedAnswerBytes));
    return fail(ErrorKind::Integrity, "ответ " + host_of(url) + " не похож на JSON");
  }
  return std::move(j).value();
}

// Tries while the document's deadline lasts; the last failure stands.
template <typename T, typename Once>
Result<T> tried(const HttpClient& client, int tries, Once once) {
  // One deadline covers all tries: with 20 s allowed and a first failure after 15, the second try
  // has 5 left. The first try runs even when tries is 0 or less.
  const auto deadline = client.document_deadline();
  Result<T> got = once(deadline);
  for (int attempt = 1; attempt < tries && !got && std::chrono::steady_clock::now() < deadline; ++attempt)
    got = once(deadline);
  return got;
}

}  // namespace

// Moved before the tries, so that a failure names the host that was asked.
Result<std::string> http_get_bytes(const HttpClient& client, std::string_view url, int tries) {
  const std::string at = RequestPolicy::address(url);
  return tried<std::string>(client, tries, [&](auto deadline) { return get_bytes_once(client, at, deadline); });
}

Result<Json> get_json(const HttpClient& client, std::string_view url, int tries) {
  const std::string at = RequestPolicy::address(url);
  return tried<Json>(client, tries, [&](auto deadline) { return json_once(client, at, deadline); });
}

}  // namespace ostrel
