/*
 * Runs an HTTPS server inside the test process. The constructor makes a throwaway authority and a
 * server certificate signed by it, binds a port and starts the listening thread; the destructor
 * stops and joins that thread. One catch-all handler sends each request to Impl::handle, which
 * logs it, picks at most one fault and one route, and builds the answer from the two. Tests change
 * routes and faults and read the log while requests arrive on other threads, so that shared state
 * is touched only under one mutex.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "support/https_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace ostrel::test {

namespace {

[[noreturn]] void die(const char* what) { throw std::runtime_error(std::string("https server: ") + what); }

// Frees the key at the end of the scope, also when die() throws halfway; freeing null does
// nothing. Pass it by pointer or reference: a copy would free the same key twice.
struct Key {
  EVP_PKEY* p = nullptr;
  ~Key() { EVP_PKEY_free(p); }
};
struct Cert {
  X509* p = nullptr;
  ~Cert() { X509_free(p); }
};

// The value is in OpenSSL's configuration syntax. The context carries issuer and subject because
// values such as "hash" and "keyid:always" are worked out from those certificates. X509_add_ext
// stores a copy, so the extension is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) die("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: its own name becomes the issuer and its own
// key signs. Otherwise the issuer must already be complete, as its name and key identifier are
// copied from it.
void make_cert(Cert& out, EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key,
               long serial, bool ca) {
  out.p = X509_new();
  X509* c = out.p;
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago until two days from now, which leaves room for a clock that is slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 2L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer ? issuer : c;
  add_ext(c, iss, NID_subject_key_identifier, "hash");
  if (ca) {
    add_ext(c, iss, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(c, iss, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c, iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(c, iss, NID_ext_key_usage, "serverAuth");
    // Clients check the host against these names, and url() uses the bare address, so the IP entry
    // is needed beside the DNS one.
    add_ext(c, iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(c, iss, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (!X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256())) die("sign");
}

// The pointer from BIO_get_mem_data leads into the BIO's own buffer, so the text is copied before
// the BIO is freed.
std::string cert_pem(X509* c) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// create_directory returns false for a folder that already exists, so a name in use leads to
// another random number instead of a shared folder. After 100 failures it throws.
fs::path fresh_folder() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto p = fs::temp_directory_path() / ("ostrel-https-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
  }
  die("temp folder");
}

std::string lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Route {
  std::string method;
  std::regex pattern;
  Handler handler;
};

// A fault with its pattern compiled once and the number of requests it was chosen for. No pattern
// means it fits every path.
struct FaultSlot {
  Fault fault;
  std::optional<std::regex> pattern;
  int used = 0;
};

}  // namespace

// Names are stored in lower case by handle(), so the lookup lowers its argument too. If a header
// was sent several times, one of its values is returned.
std::optional<std::string> Request::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

namespace {
Fault fault_on(const std::string& path_pattern, int first_n) {
  Fault f;
  f.path_pattern = path_pattern;
  f.first_n = first_n;
  return f;
}
}  // namespace

Fault Fault::answer(const std::string& path_pattern, int status, int first_n) {
  Fault f = fault_on(path_pattern, first_n);
  f.status = status;
  return f;
}

Fault Fault::cut(const std::string& path_pattern, size_t at, int first_n) {
  Fault f = fault_on(path_pattern, first_n);
  f.cut_at = at;
  return f;
}

// The flag only has an effect together with cut_at, so this builds on cut().
Fault Fault::cut_unannounced(const std::string& path_pattern, size_t at, int first_n) {
  Fault f = cut(path_pattern, at, first_n);
  f.unannounced = true;
  return f;
}

Fault Fault::slow(const std::string& path_pattern, std::chrono::milliseconds delay, int first_n) {
  Fault f = fault_on(path_pattern, first_n);
  f.delay = delay;
  return f;
}

Fault Fault::drip(const std::string& path_pattern, size_t piece, std::chrono::milliseconds pause, int first_n) {
  Fault f = fault_on(path_pattern, first_n);
  f.piece = piece;
  f.pause = pause;
  return f;
}

Fault Fault::endless_body(const std::string& path_pattern, uint64_t announced, int first_n) {
  Fault f = fault_on(path_pattern, first_n);
  f.endless = announced;
  return f;
}

namespace {
Reply reply_of(std::string body, int status, const char* content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = content_type;
  return r;
}
}  // namespace

Reply Reply::text(std::string body, int status) {
  return reply_of(std::move(body), status, "text/plain; charset=utf-8");
}

Reply Reply::json(std::string body, int status) {
  return reply_of(std::move(body), status, "application/json");
}

Reply Reply::redirect(std::string location, int status) {
  Reply r;
  r.status = status;
  r.headers.emplace("Location", std::move(location));
  return r;
}

struct HttpsServer::Impl {
  fs::path folder;
  fs::path ca_path;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  // Guards the four containers below. It is not held while a route's handler runs, so a handler
  // may itself call the server's methods.
  mutable std::mutex mu;
  std::vector<Route> routes;
  std::vector<FaultSlot> faults;
  std::vector<Request> log;
  std::map<std::string, uint64_t> dripped;  // path -> body bytes sent

  void handle(const httplib::Request& in, httplib::Response& out);
};

// A delay is served first and combines with any other effect. After it a status fault wins, then a
// cut, an endless body and a drip, in that order; a fault that sets several of these gets the
// first that applies.
void HttpsServer::Impl::handle(const httplib::Request& in, httplib::Response& out) {
  Request req;
  req.method = in.method;
  req.path = in.path;
  // The query comes from the raw target, undecoded: "/a?x=1" gives "x=1".
  if (auto q = in.target.find('?'); q != std::string::npos) req.query = in.target.substr(q + 1);
  // The map keeps the first value when a parameter is repeated; later ones are dropped.
  for (const auto& [k, v] : in.params) req.params.emplace(k, v);
  for (const auto& [k, v] : in.headers) req.headers.emplace(lower(k), v);
  req.body = in.body;
  req.peer_port = in.remote_port;
  req.received = std::chrono::steady_clock::now();

  std::optional<Fault> fault;
  Handler handler;
  {
    std::lock_guard lk(mu);
    // Logged before any fault or route is looked at, so failed and unrouted requests count too.
    // The logged copy has no captures, as they are filled in further down.
    log.push_back(req);
    for (auto& slot : faults) {
      if (slot.pattern && !std::regex_match(req.path, *slot.pattern)) continue;
      // With first_n 2 the slot takes two requests, and the third passes on to the next matching
      // slot. A negative first_n never runs out.
      if (slot.fault.first_n >= 0 && slot.used >= slot.fault.first_n) continue;
      ++slot.used;
      fault = slot.fault;
      // The first fitting slot ends the search, so faults added earlier take precedence and later
      // ones are not counted as used.
      break;
    }
    // Searched from the newest route back, so a test can override an earlier route by adding
    // another for the same path.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      std::smatch m;
      if (it->method != req.method || !std::regex_match(req.path, m, it->pattern)) continue;
      // Group 0 is the whole match, so captures start at group 1.
      for (size_t i = 1; i < m.size(); ++i) req.captures.push_back(m[i].str());
      handler = it->handler;
      break;
    }
  }

  // Sleeps with the mutex released, so only this request waits.
  if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
  // Returns before the handler is called, so a faulted request has none of the handler's side
  // effects.
  if (fault && fault->status) {
    out.status = *fault->status;
    return;
  }
  Reply reply = handler ? handler(req) : Reply::text("not found", 404);
  out.status = reply.status;
  for (const auto& [k, v] : reply.headers) out.set_header(k, v);
  // A cut at or past the end changes nothing: a 10-byte body with cut_at 10 is sent whole.
  if (fault && fault->cut_at && *fault->cut_at < reply.body.size()) {
    // httplib calls the content provider after this function has returned, so the provider must
    // share ownership of the body.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    size_t cut = *fault->cut_at;
    if (fault->unannounced) {
      out.set_content_provider(reply.content_type, [body, cut](size_t offset, httplib::DataSink& sink) {
        // The first call sends everything up to the cut. The next one arrives with offset equal to
        // cut and ends the body as if it were complete.
        if (offset < cut) return sink.write(body->data() + offset, cut - offset);
        sink.done();
        return true;
      });
      return;
    }
    // Announce the whole length, send part of it, then give up: the connection closes.
    out.set_content_provider(body->size(), reply.content_type,
                             [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                               // With a 100-byte body cut at 40, the call at offset 0 writes 40
                               // bytes and the call at offset 40 returns false, which makes
                               // httplib give up with 60 announced bytes unsent.
                               if (offset < cut) {
                                 sink.write(body->data() + offset, cut - offset);
                                 return true;
                               }
                               return false;
                             });
    return;
  }
  // An empty body is left out because repeating it would never get any nearer to the announced
  // length.
  if (fault && fault->endless && !reply.body.empty()) {
    auto body = std::make_shared<std::string>(std::move(reply.body));
    out.set_content_provider(*fault->endless, reply.content_type,
                             [this, body, path = req.path](size_t, size_t, httplib::DataSink& sink) {
                               // A failed write means the client has gone. Bytes are counted only
                               // after a successful write, and the lock is taken after it so that
                               // a slow reader doesn't hold up other requests.
                               if (!sink.write(body->data(), body->size())) return false;
                               std::lock_guard lk(mu);
                               dripped[path] += body->size();
                               return true;
                             });
    return;
  }
  if (fault && fault->piece > 0) {
    auto body = std::make_shared<std::string>(std::move(reply.body));
    const size_t piece = fault->piece;
    const auto pause = fault->pause;
    out.set_chunked_content_provider(reply.content_type, [this, body, piece, pause, path = req.path](
                                                              size_t offset, httplib::DataSink& sink) {
      // A 10-byte body in pieces of 4 goes out as 4, 4 and 2 bytes; the call at offset 10 then
      // sends the end of the chunked body.
      if (offset >= body->size()) {
        sink.done();
        return true;
      }
      // The pause comes between pieces, so the first one leaves at once.
      if (offset > 0) std::this_thread::sleep_for(pause);
      const size_t n = std::min(piece, body->size() - offset);
      if (!sink.write(body->data() + offset, n)) return false;
      std::lock_guard lk(mu);
      dripped[path] += n;
      return true;
    });
    return;
  }
  out.set_content(reply.body, reply.content_type);
}

HttpsServer::HttpsServer() : impl_(std::make_unique<Impl>()) {
  Key ca_key, server_key;
  ca_key.p = EVP_EC_gen("P-256");
  server_key.p = EVP_EC_gen("P-256");
  if (!ca_key.p || !server_key.p) die("key");
  Cert ca, cert;
  // The authority comes first because the server certificate is signed with its key. Both name it
  // as issuer, so their serial numbers must differ.
  make_cert(ca, ca_key.p, "Ostrel Test CA", nullptr, nullptr, 1, true);
  make_cert(cert, server_key.p, "localhost", ca.p, ca_key.p, 2, false);

  impl_->folder = fresh_folder();
  impl_->ca_path = impl_->folder / "ca.pem";
  {
    std::ofstream f(impl_->ca_path, std::ios::binary);
    f << cert_pem(ca.p);
    if (!f) die("write CA file");
  }

  // The TLS context keeps its own references to certificate and key, so the local owners may free
  // theirs when the constructor ends.
  impl_->server = std::make_unique<httplib::SSLServer>(cert.p, server_key.p);
  if (!impl_->server->is_valid()) die("TLS context");
  // One thread a connection: an HTTP/2 front keeps up to 64 connections to
  // this server alive, and a client beside it (the launcher, a yardstick) up
  // to 16 more; none waits for another's idle connection to time out.
  impl_->server->new_task_queue = [] { return new httplib::ThreadPool(128); };
  // Like a real file host: no Nagle delay behind each answer, and connections
  // that stay open for more than httplib's default five requests.
  impl_->server->set_tcp_nodelay(true);
  impl_->server->set_keep_alive_max_count(1000);
  // Impl lives on the heap and the destructor joins the thread before it is freed, so the handlers
  // can hold a plain pointer.
  auto* self = impl_.get();
  auto h = [self](const httplib::Request& in, httplib::Response& out) { self->handle(in, out); };
  impl_->server->Get(".*", h);
  impl_->server->Post(".*", h);
  impl_->server->Put(".*", h);
  impl_->server->Patch(".*", h);
  impl_->server->Delete(".*", h);
  impl_->server->Options(".*", h);
  int listening = -1;
  // This callback gives access to the listening socket, which the listen() call below needs. It
  // replaces httplib's default options, so they are applied here by hand, and it must be set
  // before binding, which is when it runs.
  impl_->server->set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) die("bind");
  // A full queue of connections waiting to be accepted, as a real server
  // keeps: with the library's 5 (built into the packaged library, whatever a
  // definition here says), a burst of connections waits out a SYN retry.
  if (listening < 0 || ::listen(listening, 1024) != 0) die("listen backlog");
  // The port is bound before the thread starts, so it is already known here; the wait then makes
  // sure the server is running before a test uses it.
  impl_->thread = std::thread([self] { self->server->listen_after_bind(); });
  if (!wait_until([&] { return impl_->server->is_running(); }, std::chrono::seconds(30))) die("listen");
}

// Stopping makes the listening thread return, and it must be joined before Impl goes because it
// uses it. Errors in removing the folder are ignored, as a destructor must not throw.
HttpsServer::~HttpsServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::error_code ec;
  fs::remove_all(impl_->folder, ec);
}

int HttpsServer::port() const { return impl_->port; }
std::string HttpsServer::url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }
const fs::path& HttpsServer::ca_file() const { return impl_->ca_path; }

void HttpsServer::route(const std::string& method, const std::string& path_pattern, Handler h) {
  std::lock_guard lk(impl_->mu);
  impl_->routes.push_back(Route{method, std::regex(path_pattern), std::move(h)});
}

void HttpsServer::serve_folder(const std::string& url_prefix, const fs::path& folder) {
  std::string prefix = url_prefix;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // Escapes the prefix so that it matches literally: "/v1.0" becomes "/v1\.0/(.+)", with the
  // relative path as the first capture.
  route("GET", std::regex_replace(prefix, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "(.+)",
        [folder](const Request& r) {
          // Normalising first brings any surplus ".." to the front: "a/../../b" becomes "../b" and
          // is refused, while "a/../b" becomes "b" and is looked up.
          fs::path rel = fs::path(r.captures.at(0)).lexically_normal();
          if (rel.is_absolute() || rel.empty() || *rel.begin() == "..") return Reply::text("bad path", 400);
          std::ifstream f(folder / rel, std::ios::binary);
          // On Linux a directory can be opened as a stream, so it needs a test of its own.
          if (!f || fs::is_directory(folder / rel)) return Reply::text("not found", 404);
          std::ostringstream ss;
          ss << f.rdbuf();
          Reply reply;
          reply.body = ss.str();
          return reply;
        });
}

void HttpsServer::add_fault(Fault f) {
  std::lock_guard lk(impl_->mu);
  // Each call makes a new slot counting from zero, even for a fault that was added before.
  FaultSlot slot{f, std::nullopt, 0};
  if (!f.path_pattern.empty()) slot.pattern = std::regex(f.path_pattern);
  impl_->faults.push_back(std::move(slot));
}

void HttpsServer::clear_faults() {
  std::lock_guard lk(impl_->mu);
  impl_->faults.clear();
}

// Returns a copy, so a test can walk through it while new requests are being logged.
std::vector<Request> HttpsServer::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->log;
}

std::vector<Request> HttpsServer::requests_to(const std::string& path) const {
  std::lock_guard lk(impl_->mu);
  std::vector<Request> out;
  for (const auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}

size_t HttpsServer::request_count() const {
  std::lock_guard lk(impl_->mu);
  return impl_->log.size();
}

// Counts distinct client ports since the last clear_log(). A connection that carried no request is
// not seen, and a port used again counts once.
size_t HttpsServer::connection_count() const {
  std::lock_guard lk(impl_->mu);
  std::set<int> ports;
  for (const auto& r : impl_->log) ports.insert(r.peer_port);
  return ports.size();
}

// Endless answers are counted here as well as dripped ones; a path with neither gives 0.
uint64_t HttpsServer::dripped_bytes(const std::string& path) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->dripped.find(path);
  return it == impl_->dripped.end() ? 0 : it->second;
}

// Faults keep their used counts, so one that has run out stays so after the log is cleared.
void HttpsServer::clear_log() {
  std::lock_guard lk(impl_->mu);
  impl_->log.clear();
  impl_->dripped.clear();
}

std::map<std::string, std::optional<std::string>> HttpsServer::env(
    std::initializer_list<Service> services) const {
  std::map<std::string, std::optional<std::string>> out;
  out["OSTREL_CA_FILE"] = ca_file().string();
  // All services share one address, so a test tells them apart by path.
  for (Service s : services) out[service_env_var(s)] = url();
  return out;
}

ScopedEnv::ScopedEnv(const HttpsServer& server, std::initializer_list<Service> services) {
  for (const auto& [k, v] : server.env(services)) set(k, v);
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  bool seen = false;
  for (const auto& s : saved_) seen = seen || s.first == name;
  // Only the value from before the first change is saved. Setting a name twice therefore still
  // restores what the process started with, and a variable that was unset then is unset again.
  if (!seen) saved_.emplace_back(name, platform::env(name));
  if (value)
    platform::set_env(name, *value);
  else
    platform::unset_env(name);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      platform::set_env(it->first, *it->second);
    else
      platform::unset_env(it->first);
  }
}

}  // namespace ostrel::test
