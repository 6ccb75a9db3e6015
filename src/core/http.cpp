#include "core/http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <atomic>
#include <map>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/digest.h"
#include "core/download_engine.h"
#include "core/fs_util.h"
#include "core/side_file.h"
#include "core/path_lock.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "host:port" of an address, lower-case; nothing when it does not parse.
std::optional<std::string> origin_of(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      out = lower_ascii(host) + ":" + port;
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

bool header_travels(std::string_view name) {
  auto n = lower_ascii(name);
  return n == "accept" || n == "accept-language" || n == "content-type";
}

// The trusted authorities, read once per process for each set of them and
// shared by every TLS connection: reading a system bundle for each new
// connection was most of the launcher's work during an install.
std::atomic<size_t> g_trust_loads{0};

X509_STORE* shared_trust_store(const std::string& system_bundle, const std::optional<std::string>& extra_pem) {
  static std::mutex mu;
  // Lives as long as the process: TLS contexts hold references to them.
  static auto* stores = new std::map<std::string, X509_STORE*>();
  std::string key = system_bundle;
  key += '\0';
  if (extra_pem) key += *extra_pem;
  std::lock_guard lk(mu);
  if (auto it = stores->find(key); it != stores->end()) return it->second;
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  // A system without a bundle trusts only the added authorities.
  (void)X509_STORE_load_file(store, system_bundle.c_str());
  if (extra_pem) {
    if (BIO* bio = BIO_new_mem_buf(extra_pem->data(), static_cast<int>(extra_pem->size()))) {
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
      }
      BIO_free(bio);
    }
  }
  ERR_clear_error();
  ++g_trust_loads;
  stores->emplace(std::move(key), store);
  return store;
}

// The authorities are read when the first TLS handshake needs them, not when
// the network library is set up: a start without a network reads none.
struct LazyTrust {
  std::string system_bundle;
  std::optional<std::string> extra_pem;
  std::once_flag once;
  X509_STORE* store = nullptr;

  X509_STORE* get() {
    std::call_once(once, [this] { store = shared_trust_store(system_bundle, extra_pem); });
    return store;
  }
};

// Whether the TLS context libcurl hands over is OpenSSL's.
bool curl_on_openssl() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  return v && v->ssl_version && starts_with_ci_ascii(v->ssl_version, "OpenSSL");
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* trust) {
  X509_STORE* store = static_cast<LazyTrust*>(trust)->get();
  if (!store) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

struct Transfer {
  CURL* h = nullptr;
  bool streaming = false;
  std::string* collect = nullptr;
  const HttpSink* sink = nullptr;
  bool stopped_by_sink = false;
  bool stopped_for_status = false;
  bool keep_status = false;               // a body that breaks off is reported beside the status
  std::optional<std::string> body_error;
  bool too_large = false;  // a collected 2xx body passed max_body
  uint64_t max_body = kMaxCollectedBody;
  uint64_t received = 0;
  HttpHeaders headers;
};

long status_of(CURL* h) {
  long s = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &s);
  return s;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  long status = status_of(t->h);
  if (is_redirect(status)) return len;  // the next hop's body is what counts
  if (!t->streaming) {
    const bool success = status >= 200 && status <= 299;
    const uint64_t cap = success ? t->max_body : kMaxErrorBody;
    if (t->received + len > cap) {
      if (success) {
        t->too_large = true;
      } else {
        // What an error page says is enough in its first part.
        t->collect->append(data, static_cast<size_t>(cap - t->received));
        t->received = cap;
        t->stopped_for_status = true;
      }
      return 0;
    }
    t->collect->append(data, len);
    t->received += len;
    return len;
  }
  if (status < 200 || status > 299) {
    t->stopped_for_status = true;
    return 0;
  }
  curl_off_t cl = -1;
  curl_easy_getinfo(t->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
  std::optional<uint64_t> total;
  if (cl >= 0) total = static_cast<uint64_t>(cl);
  t->received += len;
  if (!(*t->sink)(std::string_view(data, len), total)) {
    t->stopped_by_sink = true;
    return 0;
  }
  return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    t->headers.clear();  // a new answer (after 100 Continue or a redirect)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->headers.emplace_back(lower_ascii(line.substr(0, colon)),
                            trim_ascii(line.substr(colon + 1)));
  }
  return len;
}

}  // namespace

struct HttpClient::Impl {
  HttpOptions opts;
  std::optional<std::string> extra_ca;  // added authorities, read when the client is made
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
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
    curl_easy_cleanup(h);
  }

  // The network library is loaded and set up at the first request: a launch
  // that finds every file in place makes none. False when it cannot be had.
  bool prepare() const {
    std::call_once(prepared, [this] {
      global_init();
      std::string system_path = kSystemBundle;
      bool own_store = false;
      if (CURL* probe = curl_easy_init()) {
        char* def = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &def) == CURLE_OK && def) system_path = def;
        // Only a library on OpenSSL takes a store of ours.
        own_store = curl_on_openssl() && curl_easy_setopt(probe, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx) == CURLE_OK;
        curl_easy_cleanup(probe);
      }
      if (own_store) {
        trust = std::make_unique<LazyTrust>();
        trust->system_bundle = system_path;
        trust->extra_pem = extra_ca;
      } else if (extra_ca) {
        if (auto system = read_file(system_path)) ca_bundle = *system + "\n";
        ca_bundle += *extra_ca;
      }
      share = curl_share_init();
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
  mutable std::unique_ptr<LazyTrust> trust;  // the process's store; else ca_bundle
  mutable std::string ca_bundle;  // empty: the library's default store
  mutable CURLSH* share = nullptr;

  static void lock(CURL*, curl_lock_data d, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[d].lock();
  }
  static void unlock(CURL*, curl_lock_data d, void* user) {
    static_cast<Impl*>(user)->locks[d].unlock();
  }

  // What every handle of this client has: HTTPS only, identity, limits, authorities.
  void apply_common(CURL* h, curl_blob* blob) const {
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, opts.connect_timeout_s);
    if (opts.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    if (trust) {
      // Nothing for the library to read per connection: the store comes in whole.
      curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
      curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, trust.get());
    } else if (!ca_bundle.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, blob);
    }
  }

  // A file may take as long as it keeps coming; anything else has its whole limit.
  void apply_time_limit(CURL* h, TimeLimit limit, long whole_ms) const {
    if (limit == TimeLimit::Stall) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, opts.stall_bytes_per_s);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, opts.stall_s);
    } else {
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, whole_ms);
    }
  }

  // One request with redirects followed by hand. The status of the final answer.
  Result<long> perform(HttpRequest req, Transfer& t, std::string* final_url) const;
  Result<HttpResponse> exchange(const HttpRequest& req, bool keep_status) const;

  std::string transfer_error(CURL* h, CURLcode rc, const char* errbuf, TimeLimit limit) const {
    if (limit == TimeLimit::Stall && rc == CURLE_OPERATION_TIMEDOUT) {
      // Without a whole limit a timeout past the connection can only be the stall rule.
      curl_off_t started = 0;
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &started);
      if (started > 0)
        return "загрузка остановилась: меньше " + std::to_string(opts.stall_bytes_per_s) + " байт/с дольше " +
               std::to_string(opts.stall_s) + " с";
    }
    return errbuf && errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
  }
};

Result<long> HttpClient::Impl::perform(HttpRequest req, Transfer& t, std::string* final_url) const {
  if (!prepare()) return fail("не удалось создать HTTP-клиент");
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(opts.timeout_s);
  const auto first_origin = origin_of(req.url);
  bool headers_dropped = false;
  t.max_body = req.max_body;
  if (req.allow && !req.allow(req.url)) return fail("адрес вне разрешённых сайтов: " + clipped(req.url, 200));

  const bool whole = req.time_limit == TimeLimit::Whole;
  for (int hop = 0;; ++hop) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (whole && left.count() <= 0) return fail("время ожидания истекло");

    CURL* h = take_handle();
    if (!h) return fail("не удалось создать HTTP-запрос");
    t.h = h;
    t.headers.clear();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* hdrs = nullptr;
    for (const auto& [k, v] : req.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
    hdrs = curl_slist_append(hdrs, "Expect:");

    curl_blob blob{const_cast<char*>(ca_bundle.data()), ca_bundle.size(), CURL_BLOB_NOCOPY};
    apply_common(h, &blob);
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    apply_time_limit(h, req.time_limit, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

    if (req.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      static const std::string kNoBody;
      const std::string& b = req.body ? *req.body : kNoBody;
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, b.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
      if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    CURLcode rc = curl_easy_perform(h);
    long status = status_of(h);
    char* redirect = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
    std::string next = redirect ? redirect : "";
    curl_slist_free_all(hdrs);

    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stopped_for_status)) {
      std::string text = transfer_error(h, rc, errbuf, req.time_limit);
      give_back(h);
      t.h = nullptr;
      if (t.stopped_by_sink) return fail("stopped");
      if (t.too_large) return fail("ответ больше " + std::to_string(t.max_body) + " байт");
      if (t.keep_status && status != 0 && !is_redirect(status)) {
        t.body_error = text;
        if (final_url) *final_url = req.url;
        return status;
      }
      return fail(text);
    }
    give_back(h);
    t.h = nullptr;

    if (!is_redirect(status) || next.empty()) {
      if (final_url) *final_url = req.url;
      return status;
    }
    if (hop >= opts.max_redirects) return fail("слишком много переадресаций");
    if (!starts_with_ci_ascii(next, "https://"))
      return fail("переадресация на адрес без HTTPS запрещена: " + clipped(next, 200));
    if (req.allow && !req.allow(next))
      return fail("переадресация вне разрешённых сайтов: " + clipped(next, 200));
    if (!headers_dropped && origin_of(next) != first_origin) {
      // Keys and tokens belong to the host they were meant for.
      std::erase_if(req.headers, [](const auto& kv) { return !header_travels(kv.first); });
      headers_dropped = true;
    }
    if (status == 303 || ((status == 301 || status == 302) && req.method == "POST")) {
      req.method = "GET";
      req.body.reset();
      std::erase_if(req.headers, [](const auto& kv) { return iequals_ascii(kv.first, "content-type"); });
    }
    req.url = next;
  }
}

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

void HttpClient::configure_easy(void* curl_easy, TimeLimit limit) const {
  CURL* h = static_cast<CURL*>(curl_easy);
  impl_->prepare();
  const auto& ca = impl_->ca_bundle;
  curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
  impl_->apply_common(h, &blob);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(impl_->opts.max_redirects));
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  impl_->apply_time_limit(h, limit, impl_->opts.timeout_s * 1000);
  curl_easy_setopt(h, CURLOPT_SHARE, impl_->share);
}

std::string HttpClient::transfer_error(void* curl_easy, int curl_code, const char* errbuf, TimeLimit limit) const {
  return impl_->transfer_error(static_cast<CURL*>(curl_easy), static_cast<CURLcode>(curl_code), errbuf, limit);
}

HttpClient HttpClient::with_engine(DownloadEngine* engine) const {
  HttpClient c = *this;
  c.engine_ = engine;
  return c;
}

size_t trust_store_loads() { return g_trust_loads.load(); }

Result<HttpResponse> HttpClient::Impl::exchange(const HttpRequest& req, bool keep_status) const {
  HttpResponse resp;
  Transfer t;
  t.collect = &resp.body;
  t.keep_status = keep_status;
  OSTREL_TRY(resp.status, perform(req, t, &resp.url));
  resp.headers = std::move(t.headers);
  resp.body_error = std::move(t.body_error);
  return resp;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& req) const { return impl_->exchange(req, false); }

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

Result<HttpStreamEnd> HttpClient::stream(const HttpRequest& req, const HttpSink& sink) const {
  Transfer t;
  t.streaming = true;
  t.sink = &sink;
  HttpStreamEnd end;
  OSTREL_TRY(end.status, impl_->perform(req, t, nullptr));
  end.received = t.stopped_for_status ? 0 : t.received;
  return end;
}

Result<HttpClient> http_client() { return http_client(HttpOptions{}); }

Result<HttpClient> http_client(const HttpOptions& opts) {
  auto impl = std::make_shared<HttpClient::Impl>();
  impl->opts = opts;
  if (auto extra = extra_ca_file()) {
    auto added = read_file(*extra);
    if (!added) return fail(path_text(*extra) + ": " + added.error());
    impl->extra_ca = std::move(*added);
  }
  return HttpClient(std::move(impl));
}

std::string url_encode_component(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += url_encode_component(k);
    out += '=';
    out += url_encode_component(v);
  }
  return out;
}

Result<std::string> http_get_bytes(const HttpClient& client, std::string_view url) {
  if (DownloadEngine* engine = client.engine()) {
    auto answer = engine->fetch(std::string(url), kMaxCollectedBody);
    if (!answer) return fail("сеть: " + answer.error());
    if (answer->status < 200 || answer->status > 299) return fail("HTTP " + std::to_string(answer->status));
    return std::move(answer->body);
  }
  std::string body;
  BodyBound bound(std::nullopt, kMaxCollectedBody);
  auto end = client.stream(HttpRequest{"GET", std::string(url), {}, std::nullopt},
                           [&](std::string_view chunk, std::optional<uint64_t>) {
                             if (!bound.admit(chunk.size())) return false;
                             body.append(chunk);
                             return true;
                           });
  if (bound.over()) return fail("сеть: ответ больше " + std::to_string(kMaxCollectedBody) + " байт");
  if (!end) return fail("сеть: " + end.error());
  if (end->status < 200 || end->status > 299) return fail("HTTP " + std::to_string(end->status));
  return body;
}

Result<Json> get_json(const HttpClient& client, std::string_view url) {
  auto body = http_get_bytes(client, url);
  if (!body) return fail(std::string(url) + ": " + body.error());
  auto j = parse_json(*body);
  if (!j) return fail(std::string(url) + ": " + clipped(j.error(), kQuotedAnswerBytes));
  return std::move(j).value();
}

bool file_present(const fs::path& path, std::optional<uint64_t> expected) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  auto size = fs::file_size(path, ec);
  if (ec) return false;
  return expected ? size == *expected : size > 0;
}

namespace {

bool holds(const fs::path& dest, std::optional<uint64_t> expected, const std::optional<std::string>& sha1) {
  if (!file_present(dest, expected)) return false;
  if (!sha1) return true;
  auto have = sha1_file_hex(dest);
  return have && iequals_ascii(*have, *sha1);
}

Status fetch_to(const HttpClient& client, std::string_view url, const fs::path& dest,
                std::optional<uint64_t> expected, const std::optional<std::string>& sha1, const UrlCheck& allow,
                bool replacing) {
  if (!replacing && holds(dest, expected, sha1)) return {};
  if (DownloadEngine* engine = client.engine()) {
    DownloadEngine::BatchOptions opts;
    opts.replacing = replacing;
    opts.independent = true;  // the caller judges a failure of its own file
    opts.allow = allow;
    auto batch = engine->submit({DownloadJob{expected, std::string(url), dest, sha1}}, std::move(opts));
    return engine->wait(*batch);
  }
  auto lock = lock_for_path(dest);
  std::lock_guard held(*lock);
  // Another download to the same place may have finished while this one waited.
  if (!replacing && holds(dest, expected, sha1)) return {};

  if (dest.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(io_error_text(dest.parent_path(), ec));
  }
  remove_stale_side_files(dest);

  std::string cause;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SideFile side(dest);
    OSTREL_CHECK(side.open());
    DigestStream digest;
    bool write_failed = false;
    BodyBound bound(expected, kMaxUnsizedDownload);
    HttpRequest req{"GET", std::string(url), {}, std::nullopt};
    req.allow = allow;
    req.time_limit = TimeLimit::Stall;
    auto end = client.stream(
        req,
        [&](std::string_view chunk, std::optional<uint64_t>) {
          // Past its bound the body cannot be the file: stop reading it.
          if (!bound.admit(chunk.size())) return false;
          if (!side.write(chunk)) {
            write_failed = true;
            return false;
          }
          if (sha1) digest.update(chunk);
          return true;
        });
    if (write_failed) return fail(side.failure());
    const uint64_t received = bound.received();
    if (bound.over() && !expected) {
      cause = "файл больше " + std::to_string(kMaxUnsizedDownload) + " байт";
      continue;
    }
    if (!bound.over()) {
      if (!end) {
        cause = "сеть: " + end.error();
        continue;
      }
      if (end->status < 200 || end->status > 299) {
        cause = "HTTP " + std::to_string(end->status);
        continue;
      }
    }
    if (expected && received != *expected) {
      cause = "получено " + std::to_string(received) + " байт вместо " + std::to_string(*expected);
      continue;
    }
    if (sha1 && !iequals_ascii(digest.hex(), *sha1)) {
      cause = "файл не совпал с контрольной суммой";
      continue;
    }
    return side.commit([&](const fs::path& p) { return !replacing && holds(p, expected, sha1); });
  }
  return fail("Не удалось скачать " + clipped(url, kQuotedArgumentBytes) + ": " + cause);
}

}  // namespace

Status download_file(const HttpClient& client, std::string_view url, const fs::path& dest,
                     std::optional<uint64_t> expected, const std::optional<std::string>& sha1, const UrlCheck& allow) {
  return fetch_to(client, url, dest, expected, sha1, allow, false);
}

Status download_file_replacing(const HttpClient& client, std::string_view url, const fs::path& dest,
                               std::optional<uint64_t> expected, const std::optional<std::string>& sha1,
                               const UrlCheck& allow) {
  return fetch_to(client, url, dest, expected, sha1, allow, true);
}

}  // namespace ostrel
