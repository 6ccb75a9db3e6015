/*
 * Works out where updates come from and which key they need, reads the feed document and ranks
 * versions. The address and the key come from environment overrides or built-in values, and
 * updates count as configured only when both exist. parse_feed picks the package for one platform
 * key and accepts only a version that parse_semver can read, the same parser the comparison uses.
 * Version numbers stay text throughout, so long ones cannot overflow.
 */
#include "updater/feed.h"

#include <vector>

#include "core/services.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/target.h"

#ifndef OSTREL_UPDATE_PUBKEY
#define OSTREL_UPDATE_PUBKEY ""
#endif

namespace ostrel::updater {

namespace {

// A value that is not valid UTF-8 counts as unset, so callers go on to their own fallback.
std::optional<std::string> env_text(const std::string& name) {
  auto v = platform::env(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::string trim_slashes(std::string s) {
  size_t b = s.find_first_not_of('/');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of('/');
  return s.substr(b, e - b + 1);
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Takes "0" and "10" but not "01", as semantic versioning forbids leading zeros. compare_numbers
// depends on this when it ranks by length.
bool numeric_part(std::string_view s) { return is_digits(s) && (s.size() == 1 || s[0] != '0'); }

// Checks a dot-separated list; an empty part, as in "a..b" or "a.", fails it. With pre set, a
// numeric part such as "01" is refused too, while build metadata may hold it.
bool identifiers(std::string_view s, bool pre) {
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (pre && is_digits(id) && !numeric_part(id)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The calendar date of an RFC 3339 time, as written in it.
std::optional<std::string> date_of(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  // The digit test has to come before std::stoi, which throws on text that holds no number.
  if (!is_digits(t.substr(0, 4)) || !is_digits(t.substr(5, 2)) || !is_digits(t.substr(8, 2))) return std::nullopt;
  int month = std::stoi(std::string(t.substr(5, 2))), day = std::stoi(std::string(t.substr(8, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (t.size() > 10 && t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  return std::string(t.substr(0, 10));
}

}  // namespace

std::optional<std::string> update_endpoints() {
  auto o = service_override(Service::UpdateFeed);
  // An override that is not valid UTF-8 is dropped, so the default address applies. A blank but
  // valid one is kept, trims to nothing and leads on to the GitHub repository below.
  if (o && !is_valid_utf8(*o)) o.reset();
  std::string candidate = trim_unicode(o ? *o : std::string(service_info(Service::UpdateFeed).default_url));
  if (!candidate.empty()) return candidate;
  auto repo = env_text("OSTREL_GITHUB_REPO");
  if (!repo) return std::nullopt;
  std::string r = trim_slashes(trim_unicode(*repo));
  // One slash must remain between the two names: "/owner/repo/" trims to "owner/repo" and passes,
  // while "owner" and "a/b/c" do not.
  if (std::count(r.begin(), r.end(), '/') != 1) return std::nullopt;
  for (char32_t cp : utf8_decode(r))
    if (is_white_space(cp)) return std::nullopt;
  return service_url(Service::GitHub) + "/" + r + "/releases/latest/download/latest.json";
}

std::optional<std::string> update_public_key() {
  std::string key = OSTREL_UPDATE_PUBKEY;
  // The environment value replaces the built-in key even when it is blank; no key is returned
  // then, and updates are not configured.
  if (auto v = env_text("OSTREL_UPDATE_PUBKEY")) key = *v;
  key = trim_unicode(key);
  if (key.empty()) return std::nullopt;
  return key;
}

bool updates_configured() { return update_endpoints().has_value() && update_public_key().has_value(); }

std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  SemVer v;
  // The build part is cut off before the search for a dash because it may hold dashes itself:
  // 1.2.3+a-b has build "a-b" and no pre-release, while 1.2.3-rc.1+5 has pre-release "rc.1" and
  // build "5".
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!identifiers(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!identifiers(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  size_t d1 = text.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  v.major = std::string(text.substr(0, d1));
  v.minor = std::string(text.substr(d1 + 1, d2 - d1 - 1));
  v.patch = std::string(text.substr(d2 + 1));
  if (!numeric_part(v.major) || !numeric_part(v.minor) || !numeric_part(v.patch)) return std::nullopt;
  return v;
}

namespace {

// Numbers of equal text length compare as text; a shorter one is smaller (no
// leading zeros in a semantic version, so no overflow either).
int compare_numbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The parts are views into the argument, whose text must outlive them.
std::vector<std::string_view> dot_split(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

int compare_pre(std::string_view a, std::string_view b) {
  // An empty pre-release marks a full release, which ranks higher: 1.0.0 is above 1.0.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
  auto x = dot_split(a), y = dot_split(b);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool nx = is_digits(x[i]), ny = is_digits(y[i]);
    // Two numeric parts compare as numbers, so beta.2 is below beta.11; a numeric part ranks below
    // a textual one, and two textual parts compare by bytes.
    int c = nx && ny ? compare_numbers(x[i], y[i]) : nx != ny ? (nx ? -1 : 1) : x[i].compare(y[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // With all shared parts equal the longer list wins: alpha is below alpha.1.
  return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
}

}  // namespace

std::optional<int> compare_semver(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  for (auto part : {&SemVer::major, &SemVer::minor, &SemVer::patch})
    if (int c = compare_numbers((*x).*part, (*y).*part); c != 0) return c;
  return compare_pre(x->pre, y->pre);
}

bool update_is_newer(std::string_view running, std::string_view published) {
  // The published version goes first, so a positive result means it is greater. If either text
  // cannot be parsed, the answer is no update.
  auto c = compare_semver(published, running);
  return c && *c > 0;
}

std::string feed_platform_key() {
  const auto& t = platform::current_target();
  return t.os_name + "-" + t.arch;
}

// Only a feed that is not an object or has no usable version is an error; unusable notes, date or
// package just leave their fields unset.
Result<FeedRelease> parse_feed(const Json& feed, std::string_view platform_key) {
  if (!feed.is_object()) return fail("лента обновлений — не объект JSON");
  const Json* version = json_at(feed, "/version");
  if (!version || !version->is_string()) return fail("в ленте обновлений нет версии");
  FeedRelease r;
  r.version = version->get<std::string>();
  if (!parse_semver(r.version)) return fail("некорректная версия в ленте обновлений: " + r.version);
  if (const Json* n = json_at(feed, "/notes"); n && n->is_string() && !trim_unicode(n->get<std::string>()).empty())
    r.notes = n->get<std::string>();
  if (const Json* d = json_at(feed, "/pub_date"); d && d->is_string()) r.date = date_of(d->get<std::string>());

  const Json* entry = nullptr;
  // When "platforms" is an object it alone decides: a key it lacks means no package, even if a
  // "url" stands beside "version". The top-level fields serve only when "platforms" is absent or
  // of another type.
  if (const Json* platforms = json_at(feed, "/platforms"); platforms && platforms->is_object()) {
    auto it = platforms->find(std::string(platform_key));
    if (it != platforms->end()) entry = &*it;
  } else {
    entry = &feed;
  }
  if (entry && entry->is_object()) {
    const Json* url = json_at(*entry, "/url");
    const Json* sig = json_at(*entry, "/signature");
    if (url && url->is_string() && sig && sig->is_string()) {
      r.package = FeedPackage{url->get<std::string>(), sig->get<std::string>(), std::nullopt};
      if (const Json* size = json_at(*entry, "/size"); size && size->is_number_unsigned())
        r.package->size = size->get<uint64_t>();
    }
  }
  return r;
}

}  // namespace ostrel::updater
