// One libcurl transfer's body and headers, whether the handle is driven alone
// (HttpClient) or in the download engine's multi handle. Inside core only.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "core/http.h"

namespace ostrel {

bool is_redirect(long status);

struct Transfer {
  CURL* h = nullptr;
  // Where the body of a 2xx answer goes: kept whole in `collect` (up to
  // max_body), or handed to `sink` chunk by chunk.
  std::string* collect = nullptr;
  const HttpSink* sink = nullptr;
  uint64_t max_body = kMaxCollectedBody;
  // The first kMaxErrorBody bytes of an answer outside 2xx are kept in
  // `collect`; otherwise such a body is not read at all.
  bool keep_error_body = false;
  bool keep_headers = false;

  // How the body ended, when it ended early.
  bool stopped_by_sink = false;
  bool too_large = false;  // a collected 2xx body passed max_body
  long bad_status = 0;     // the answer was outside 2xx: its body was not read (on)
  uint64_t received = 0;   // 2xx body bytes taken
  HttpHeaders headers;     // of the latest answer, when kept
  char errbuf[CURL_ERROR_SIZE] = {0};

  // Points the handle's body, header and error callbacks at this transfer.
  void attach(CURL* handle);
  // The body stopped because of the status, not a failure of the transfer.
  bool ended_for_status(CURLcode rc) const { return rc == CURLE_WRITE_ERROR && bad_status != 0; }
};

// The host (with its port, when the address gives one) for the player's text.
std::string host_of(std::string_view url);

// The player's words for a transport failure of this handle (the library's
// own text goes to the log): "нет соединения с {host}", "сервер {host} не
// ответил вовремя", "сертификат {host} не прошёл проверку", ...
Error network_failure(CURL* h, CURLcode rc, const char* errbuf, TimeLimit limit, const HttpOptions& opts,
                      std::string_view url);

}  // namespace ostrel
