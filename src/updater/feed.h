// Where the launcher looks for its updates, the version rule, and the feed
// document: {"version", "notes", "pub_date", "platforms": {"<os>-<arch>":
// {"url", "signature", "size"}}} (or "url", "signature" and "size" beside
// "version"); "size", the package's length in bytes, may be left out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace ostrel::updater {

// OSTREL_UPDATE_URL (unset: the built-in feed) when not blank; when set but
// blank, the latest-release asset latest.json of OSTREL_GITHUB_REPO
// ("owner/repository"); otherwise nothing.
std::optional<std::string> update_endpoints();

// The minisign key packages are checked against: OSTREL_UPDATE_PUBKEY, else the
// one built in; nothing when blank.
std::optional<std::string> update_public_key();

// A source and a key: without a key no package could be accepted.
bool updates_configured();

struct SemVer {
  std::string major, minor, patch, pre, build;
  bool operator==(const SemVer&) const = default;
};
// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", a leading "v" allowed.
std::optional<SemVer> parse_semver(std::string_view text);

// Semantic-version precedence: the dotted numbers compared as numbers, a
// pre-release below its release, build metadata not counted. Nothing when
// either text is not a semantic version.
std::optional<int> compare_semver(std::string_view a, std::string_view b);

// Only a greater published version is an update: whoever controls the feed
// must not be able to send players back to an older signed release.
bool update_is_newer(std::string_view running, std::string_view published);

struct FeedPackage {
  std::string url;
  std::string signature;  // the minisign signature file, usually Base64
  std::optional<uint64_t> size;
};

struct FeedRelease {
  std::string version;
  std::optional<std::string> notes;  // only when it holds a non-blank character
  std::optional<std::string> date;   // YYYY-MM-DD of pub_date
  std::optional<FeedPackage> package;  // for this machine
};

// "linux-x86_64", "windows-x86_64", ...
std::string feed_platform_key();

Result<FeedRelease> parse_feed(const Json& feed, std::string_view platform_key);

}  // namespace ostrel::updater
