// Answers of the view's ostrel:// requests (what they hold: app_protocol.h).
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace ostrel::shell {

// Finishes the request with these bytes; a policy, when given, goes out as
// its Content-Security-Policy header.
void finish_scheme_request(WebKitURISchemeRequest* req, int status, const std::string& mime, std::string bytes,
                           const std::string& policy = {});

}  // namespace ostrel::shell
