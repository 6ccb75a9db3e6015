// The page's content security policy and its completion for each HTML answer:
// script hashes and fresh nonces go to script-src only; style-src is never
// touched (a hash there would switch off 'unsafe-inline', which the interface's
// inline styles need).
#pragma once
#include <string>
#include <vector>

namespace ostrel::shell {

// Where the page stands a nonce; each occurrence gets a fresh one.
inline constexpr const char* kNoncePlaceholder = "%OSTREL_NONCE%";

// The seven directives. `asset_origin` is the local-file origin the page loads
// pictures from besides its own ("ostrel://asset" in the window; empty where
// the files are served from the page's own origin). The catalogue origins
// follow OSTREL_MODRINTH_CDN_URL and OSTREL_FORGECDN_MEDIA_URL.
std::string base_policy(const std::string& asset_origin);

// `sources` appended to script-src, with 'self' put first when it is missing.
std::string add_script_sources(const std::string& policy, const std::vector<std::string>& sources);

struct CompletedPage {
  std::string html;
  std::string policy;
};
// Replaces every nonce placeholder with a fresh random value and adds the
// hashes and nonces to the policy.
CompletedPage complete_page(std::string html, const std::string& policy, const std::vector<std::string>& hashes);

}  // namespace ostrel::shell
