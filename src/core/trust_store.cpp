#include "core/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <map>

#include "core/http.h"
#include "core/text.h"

namespace ostrel {
namespace {

// The trusted authorities, read once per process for each set of them and
// shared by every TLS connection: a system bundle read for each new connection
// costs more than the transfer of a small file.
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

}  // namespace

X509_STORE* LazyTrust::get() {
  std::call_once(once, [this] { store = shared_trust_store(system_bundle, extra_pem); });
  return store;
}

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

size_t trust_store_loads() { return g_trust_loads.load(); }

}  // namespace ostrel
