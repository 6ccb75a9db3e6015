// The authorities every TLS connection of the process trusts: the system's
// bundle and the added ones, read into one store that all connections share.
// The HTTP client hands it to libcurl when libcurl runs on OpenSSL.
#pragma once
#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <string>

typedef struct x509_store_st X509_STORE;

namespace ostrel {

// The store is read when the first TLS handshake needs it, not when the
// network library is set up: a start without a network reads none.
struct LazyTrust {
  std::string system_bundle;
  std::optional<std::string> extra_pem;
  std::once_flag once;
  X509_STORE* store = nullptr;

  X509_STORE* get();
};

// Whether the TLS context libcurl hands over is OpenSSL's.
bool curl_on_openssl();

// CURLOPT_SSL_CTX_FUNCTION with a LazyTrust as its data.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* trust);

}  // namespace ostrel
