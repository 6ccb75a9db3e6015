#include "updater/self_update.h"

#include <curl/curl.h>

#include <cstdio>
#include <system_error>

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
  if (!key_text) return fail("Не задан открытый ключ обновлений (OSTREL_UPDATE_PUBKEY)");
  OSTREL_TRY(MinisignKey key, parse_minisign_key(*key_text));
  HttpOptions opts;
  opts.connect_timeout_s = kRequestLimitS;
  opts.timeout_s = kRequestLimitS;
  OSTREL_TRY(HttpClient client, http_client(opts));
  return Updater{std::move(client), key};
}

// The last path segment when it is a plain file name.
std::string package_file_name(const std::string& url, const std::string& version) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string name = path.substr(path.find_last_of('/') + 1);
  bool plain = !name.empty() && name != "." && name != "..";
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') plain = false;
  return plain ? name : "ostrel-vizovide-" + version + ".update";
}

Result<fs::path> download_package(App& app, const HttpClient& client, const FeedPackage& pkg, const fs::path& dest) {
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return fail(io_error_text(dest.parent_path(), ec));
  fs::path part = dest;
  part += ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return fail(io_error_text(part, errno));
  uint64_t downloaded = 0;
  bool write_failed = false;
  HttpRequest req;
  req.url = pkg.url;
  auto end = client.stream(req, [&](std::string_view chunk, std::optional<uint64_t> total) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
      write_failed = true;
      return false;
    }
    downloaded += chunk.size();
    OrderedJson p = OrderedJson::object();
    p["downloaded"] = downloaded;
    p["total"] = or_null(total);
    app.emit("update-progress", p);
    return true;
  });
  bool closed = std::fclose(f) == 0;
  auto drop = [&](std::string why) {
    fs::remove(part, ec);
    return fail(std::move(why));
  };
  if (write_failed || !closed) return drop(io_error_text(part, errno));
  if (!end) return drop(pkg.url + ": сеть: " + end.error());
  if (end->status < 200 || end->status > 299) return drop(pkg.url + ": HTTP " + std::to_string(end->status));
  return part;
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
  auto checked = [&]() -> Result<std::optional<FeedRelease>> {
    OSTREL_TRY(Json feed, get_json(up.client, *endpoint));
    OSTREL_TRY(FeedRelease release, parse_feed(feed, feed_platform_key()));
    if (!update_is_newer(app.version(), release.version)) return std::optional<FeedRelease>();
    if (!release.package) return fail("в ленте обновлений нет пакета для " + feed_platform_key());
    return std::optional<FeedRelease>(std::move(release));
  }();
  if (!checked) return fail("Не удалось проверить обновления: " + checked.error());

  std::optional<FeedRelease> found = std::move(*checked);
  out["configured"] = true;
  out["available"] = found.has_value();
  if (found) {
    out["version"] = found->version;
    if (found->notes) out["notes"] = *found->notes;
    if (found->date) out["date"] = *found->date;
  }
  state.store(std::move(found));
  return out;
}

Status install_vizovide_update(App& app, UpdateState& state) {
  auto found = state.take();
  if (!found) return fail("Сначала проверьте обновления");
  auto failed = [](const std::string& why) { return fail("Обновление не установилось: " + why); };

  auto key_text = update_public_key();
  if (!key_text) return failed("не задан открытый ключ обновлений (OSTREL_UPDATE_PUBKEY)");
  auto key = parse_minisign_key(*key_text);
  if (!key) return failed(key.error());
  auto sig = parse_minisign_signature(found->package->signature);
  if (!sig) return failed(sig.error());
  if (!update_is_newer(app.version(), found->version))
    return failed("версия " + found->version + " не новее установленной " + app.version());
  if (!trusted_comment_names_version(sig->trusted_comment, found->version))
    return failed("подпись сделана не для версии " + found->version + " (доверенный комментарий: " +
                  sig->trusted_comment + ")");
  if (!app.config_dir()) return failed("не найдена папка настроек лаунчера");

  auto client = http_client();
  if (!client) return failed(client.error());
  fs::path dest = *app.config_dir() / "updates" / package_file_name(found->package->url, found->version);
  auto part = download_package(app, *client, *found->package, dest);
  if (!part) return failed(part.error());
  std::error_code ec;
  if (auto ok = verify_minisign_file(*key, *sig, *part); !ok) {
    fs::remove(*part, ec);
    return failed(ok.error());
  }
  fs::rename(*part, dest, ec);
  if (ec) {
    fs::remove(*part, ec);
    return failed(io_error_text(dest, ec));
  }
  if (auto installed = platform::install_update_package(dest, found->version); !installed)
    return failed(installed.error());
  platform::restart_launcher();
  return failed("не удалось перезапустить лаунчер");
}

}  // namespace ostrel::updater
