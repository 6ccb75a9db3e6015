/*
 * Finds a newer release in the update feed and installs it once its minisign signature holds. The
 * check and the install meet only in UpdateState: the check stores the release it found, or
 * nothing, and the install takes it out, so an install without a check before it is refused. The
 * install settles key, signature, version and file name before it downloads, then passes the file
 * to the platform and restarts. Failures come back as Status or Result values, with Russian texts.
 */
#include "updater/self_update.h"

#include <curl/curl.h>

#include <system_error>

#include "core/download_engine.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/self_update.h"
#include "updater/feed.h"
#include "updater/minisign.h"

namespace fs = std::filesystem;

namespace ostrel::updater {

namespace {

constexpr long kRequestLimitS = 20;

Status parse_url(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return fail("Некорректный адрес обновлений: " + std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return fail("Некорректный адрес обновлений: " + std::string(curl_url_strerror(rc)));
  return {};
}

struct Updater {
  HttpClient client;
  MinisignKey key;
};

// Refuses what the updater cannot work with; these texts reach the user unchanged.
Result<Updater> build_updater(const std::string& endpoint) {
  if (!starts_with_ci_ascii(endpoint, "https://"))
    return fail("Адрес обновлений должен начинаться с https://: " + endpoint);
  auto key_text = update_public_key();
  if (!key_text) return fail("Не задан открытый ключ обновлений");
  OSTREL_TRY(MinisignKey key, parse_minisign_key(*key_text));
  HttpOptions opts;
  opts.connect_timeout_s = kRequestLimitS;
  opts.timeout_s = kRequestLimitS;
  OSTREL_TRY(HttpClient client, http_client(opts));
  return Updater{std::move(client), key};
}

// The name the feed's address gives the package: what its signature's
// trusted comment must name.
std::string announced_file_name(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  // An address ending in a slash gives an empty name; with no slash at all, npos + 1 is 0 and the
  // whole text stays.
  return path.substr(path.find_last_of('/') + 1);
}

// The last path segment when it is a plain file name.
std::string package_file_name(const std::string& url, const std::string& version) {
  // This name becomes a file on disk, so an empty one, a dot name or one with other characters is
  // replaced: a%20b.bin for version 1.2.0 becomes ostrel-vizovide-1.2.0.update.
  std::string name = announced_file_name(url);
  bool plain = !name.empty() && name != "." && name != "..";
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') plain = false;
  return plain ? name : "ostrel-vizovide-" + version + ".update";
}

// No package of this launcher comes near this; a feed that gives no size still
// cannot fill the disk.
constexpr uint64_t kMaxPackageMb = 512;
// 512 << 20 is 536870912 bytes; a declared size of exactly that still passes.
constexpr uint64_t kMaxPackageBytes = kMaxPackageMb << 20;

// The package through the one download path: no further than its size (the
// feed's, else the cap), and renamed into place only once its signature holds.
Status download_package(App& app, const HttpClient& client, const FeedPackage& pkg, const fs::path& dest,
                        std::shared_ptr<const BodyRule> signature) {
  if (pkg.size && *pkg.size > kMaxPackageBytes)
    return fail(pkg.url + ": пакет обновления больше " + std::to_string(kMaxPackageMb) + " МБ");
  DownloadJob job{pkg.size, pkg.url, dest};
  job.max_unsized = kMaxPackageBytes;
  job.rule = std::move(signature);
  DownloadEngine::BatchOptions opts;
  // Holds app by reference, so app must outlive the download.
  opts.on_bytes = [&app](uint64_t received, std::optional<uint64_t> total) {
    OrderedJson p = OrderedJson::object();
    p["downloaded"] = received;
    p["total"] = or_null(total);
    app.emit("update-progress", p);
  };
  opts.failure_text = [](const DownloadJob& j, const Error& cause) { return j.url + ": " + cause.message; };
  return download_one(client, std::move(job), std::move(opts));
}

}  // namespace

Json vizovide_info(const App& app) {
  Json j = Json::object();
  j["updatesConfigured"] = updates_configured();
  j["version"] = app.version();
  return j;
}

Result<OrderedJson> check_vizovide_update(const App& app, UpdateState& state) {
  OrderedJson out = OrderedJson::object();
  // The answer has the same keys in every case; without an endpoint or a key it goes out as it
  // stands here, not as an error.
  out["configured"] = false;
  out["available"] = false;
  out["current"] = app.version();
  out["version"] = nullptr;
  out["notes"] = nullptr;
  out["date"] = nullptr;
  auto endpoint = update_endpoints();
  if (!endpoint || !update_public_key()) return out;

  OSTREL_CHECK(parse_url(*endpoint));
  OSTREL_TRY(Updater up, build_updater(*endpoint));
  // A lambda called at once, so that OSTREL_TRY leaves only it and the feed's errors all get one
  // prefix below.
  auto checked = [&]() -> Result<std::optional<FeedRelease>> {
    OSTREL_TRY(Json feed, get_json(up.client, *endpoint));
    OSTREL_TRY(FeedRelease release, parse_feed(feed, feed_platform_key()));
    // Asked before the package: a feed without a package for this platform is an error only when
    // its release is newer.
    if (!update_is_newer(app.version(), release.version)) return std::optional<FeedRelease>();
    // The install dereferences package unchecked and relies on this refusal.
    if (!release.package) return fail("в ленте обновлений нет пакета для " + feed_platform_key());
    return std::optional<FeedRelease>(std::move(release));
  }();
  if (!checked) return checked.prefixed("Не удалось проверить обновления: ");

  std::optional<FeedRelease> found = std::move(*checked);
  out["configured"] = true;
  out["available"] = found.has_value();
  if (found) {
    out["version"] = found->version;
    if (found->notes) out["notes"] = *found->notes;
    if (found->date) out["date"] = *found->date;
  }
  // Stores an empty result too, which drops an older find. The move comes last because the answer
  // above reads found.
  state.store(std::move(found));
  return out;
}

Status install_vizovide_update(App& app, UpdateState& state, const HttpOptions& http) {
  // Empties the state, so after any failure below a new check is needed before another install.
  auto found = state.take();
  if (!found) return fail("Сначала проверьте обновления");
  auto failed = [](const std::string& why) { return fail("Обновление не установилось: " + why); };

  auto key_text = update_public_key();
  if (!key_text) return failed("не задан открытый ключ обновлений");
  auto key = parse_minisign_key(*key_text);
  if (!key) return failed(key.error());
  auto sig = parse_minisign_signature(found->package->signature);
  if (!sig) return failed(sig.error());
  if (!update_is_newer(app.version(), found->version))
    return failed("версия " + found->version + " не новее установленной " + app.version());
  const std::string file_name = announced_file_name(found->package->url);
  // Ties the signature to this file and version, so a genuine signature of another release does
  // not pass. It compares the announced name, not the replacement package_file_name may choose.
  if (!trusted_comment_names_release(sig->trusted_comment, file_name, found->version))
    return failed("подпись сделана не для файла " + file_name + " (версия " + found->version +
                  ", доверенный комментарий: " + sig->trusted_comment + ")");
  if (!app.config_dir()) return failed("не найдена папка настроек лаунчера");

  auto client = http_client(http);
  if (!client) return failed(client.error());
  // Needs only key and signature, so a bad one is refused before the download; the package itself
  // is held to minisign_rule.
  if (auto signed_here = check_minisign_signature(*key, *sig); !signed_here) return failed(signed_here.error());
  fs::path dest = *app.config_dir() / "updates" / package_file_name(found->package->url, found->version);
  if (auto got = download_package(app, *client, *found->package, dest, minisign_rule(*key, *sig)); !got)
    return failed(got.error());
  if (auto installed = platform::install_update_package(dest, found->version); !installed)
    return failed(installed.error());
  platform::restart_launcher();
  // Reached only when restart_launcher came back, so it is a failure.
  return failed("не удалось перезапустить лаунчер");
}

}  // namespace ostrel::updater
