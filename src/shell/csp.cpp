/*
 * Builds the page's policy text and extends it for a single HTML answer. complete_page swaps each
 * placeholder for a random nonce, collects the matching sources behind the script hashes and has
 * add_script_sources merge them into the policy, so page and policy must be sent together.
 */
#include "shell/csp.h"

#include "core/digest.h"
#include "core/services.h"
#include "platform/platform.h"

namespace ostrel::shell {

namespace {

// scheme://host[:port] of a base address.
std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

}  // namespace

std::string base_policy(const std::string& asset_origin) {
  std::string img = "'self' data: blob:";
  if (!asset_origin.empty()) img += " " + asset_origin;
  img += " " + origin_of(service_url(Service::ModrinthCdn));
  img += " " + origin_of(service_url(Service::ForgeCdnMedia));
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src " + img +
         "; media-src 'self' blob:; font-src 'self' data:; connect-src 'self'";
}

// Walks the policy from semicolon to semicolon and copies every directive unchanged but
// script-src. With 'nonce-x' as source, "script-src 'self'; img-src data:" becomes "script-src
// 'self' 'nonce-x'; img-src data:".
std::string add_script_sources(const std::string& policy, const std::vector<std::string>& sources) {
  if (sources.empty()) return policy;
  std::string out;
  bool found = false;
  size_t pos = 0;
  while (pos <= policy.size()) {
    size_t end = policy.find(';', pos);
    if (end == std::string::npos) end = policy.size();
    std::string dir = policy.substr(pos, end - pos);
    size_t lead = dir.find_first_not_of(' ');
    std::string name = lead == std::string::npos ? "" : dir.substr(lead, dir.find(' ', lead) - lead);
    if (name == "script-src") {
      found = true;
      // The added spaces make 'self' match as a whole word, also at the end of the directive.
      if ((" " + dir + " ").find(" 'self' ") == std::string::npos) dir += " 'self'";
      for (const auto& s : sources) dir += " " + s;
    }
    if (!out.empty() || pos > 0) out += ";";
    out += dir;
    pos = end + 1;
  }
  // Without a script-src of its own the policy gets one, as scripts would otherwise fall under
  // default-src.
  if (!found) {
    out += "; script-src 'self'";
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

CompletedPage complete_page(std::string html, const std::string& policy, const std::vector<std::string>& hashes) {
  std::vector<std::string> sources = hashes;
  const std::string placeholder = kNoncePlaceholder;
  for (size_t at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
    std::string nonce = base64_encode(platform::random_bytes(16));
    html.replace(at, placeholder.size(), nonce);
    // Goes on behind the inserted nonce, so its text is not searched again.
    at += nonce.size();
    sources.push_back("'nonce-" + nonce + "'");
  }
  return {std::move(html), add_script_sources(policy, sources)};
}

}  // namespace ostrel::shell
