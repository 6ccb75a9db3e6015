#include "core/authorities.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fs_util.h"

namespace ostrel {

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The bundle the library reads by default, when it names one.
std::string default_bundle() {
  std::string path;
  if (CURL* probe = curl_easy_init()) {
    char* def = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &def) == CURLE_OK && def) path = def;
    curl_easy_cleanup(probe);
  }
  return path;
}

// Whether the library speaks TLS through the OpenSSL this program is linked
// with, so that its contexts may be handed to that OpenSSL's functions.
bool library_shares_our_openssl() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  if (!v || !v->ssl_version) return false;
  const std::string_view ours = OpenSSL_version(OPENSSL_VERSION);  // "OpenSSL 3.0.19 30 Jan 2026"
  const size_t space = ours.find(' ', 8);
  return ours.rfind("OpenSSL ", 0) == 0 && std::string_view(v->ssl_version) == "OpenSSL/" + std::string(ours.substr(8, space - 8));
}

std::vector<X509*> certificates_of(const std::string& pem) {
  std::vector<X509*> out;
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!in) return out;
  while (X509* c = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) out.push_back(c);
  BIO_free(in);
  ERR_clear_error();  // the end of the text reads as an error
  return out;
}

}  // namespace

struct Authorities::Loaded {
  // The library keeps the store it read from a bundle file for the
  // connections that follow, unless a folder of authorities is named too; a
  // bundle holds the whole store, so the folder is not named beside it and
  // each connection no longer parses the whole bundle again.
  bool bundle_alone = false;
  // Added authorities put into each connection's store, parsed once.
  std::vector<X509*> added;
  // Where the library's contexts cannot be reached: the system's bundle and
  // the added authorities as one text, parsed by each connection.
  std::string blob;

  ~Loaded() {
    for (X509* c : added) X509_free(c);
  }

  static CURLcode add_to_context(CURL*, void* ssl_ctx, void* self) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // A store the library keeps between connections has them already; adding
    // one again leaves one.
    for (X509* c : static_cast<const Loaded*>(self)->added) X509_STORE_add_cert(store, c);
    ERR_clear_error();
    return CURLE_OK;
  }
};

Authorities::Authorities(std::optional<std::string> added) : added_(std::move(added)) {}

Authorities::~Authorities() = default;

const Authorities::Loaded& Authorities::loaded() const {
  std::call_once(once_, [this] {
    auto l = std::make_unique<Loaded>();
    const std::string bundle = default_bundle();
    std::error_code ec;
    l->bundle_alone = !bundle.empty() && std::filesystem::is_regular_file(bundle, ec);
    if (added_) {
      if (library_shares_our_openssl()) l->added = certificates_of(*added_);
      // A file with no certificate in it is handed to the library as it is,
      // which refuses it as before.
      if (l->added.empty()) {
        if (auto system = read_file(bundle.empty() ? kSystemBundle : bundle)) l->blob = *system + "\n";
        l->blob += *added_;
      }
    }
    loaded_ = std::move(l);
  });
  return *loaded_;
}

void Authorities::apply(void* curl_easy) const {
  CURL* h = static_cast<CURL*>(curl_easy);
  const Loaded& l = loaded();
  if (!l.blob.empty()) {
    // Not copied into each handle: an engine keeps dozens, and the text lives
    // as long as this client.
    curl_blob blob{const_cast<char*>(l.blob.data()), l.blob.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    return;
  }
  if (l.bundle_alone) curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  if (!l.added.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Loaded::add_to_context);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<Loaded*>(&l));
  }
}

}  // namespace ostrel
