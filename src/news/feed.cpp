/*
 * Builds the news feed and keeps its cache. A fresh cache is answered at once; otherwise two JSON
 * documents are fetched, turned into items, filtered, sorted by day, cut to the limit, given
 * stored images and written back. When either document cannot be had, the cached feed is answered
 * as offline, or an error if there is none. Images come after the cut, so pictures are fetched
 * only for items that stay, and the image folder is cleaned against that same list.
 */
#include "news/feed.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "core/download_engine.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/json_record.h"
#include "core/links.h"
#include "core/services.h"
#include "core/text.h"
#include "news/article.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel::news {

fs::path news_cache_dir(const fs::path& game) { return game / "ostrel-cache"; }
fs::path news_cache_file(const fs::path& game) { return news_cache_dir(game) / "news.json"; }
fs::path news_image_dir(const fs::path& game) { return news_cache_dir(game) / "news"; }

namespace {

// A missing field and one of another type both read as empty text, so one odd field does not drop
// an entry.
std::string string_field(const Json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> string_at(const Json& e, std::string_view pointer) {
  const Json* v = json_at(e, pointer);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> non_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The first 10 characters of the trimmed date.
std::string day_of(std::string_view date) {
  // Cut by code points, so a multi-byte character is never split. "2024-05-14T10:00:00Z" becomes
  // "2024-05-14", a form that sorts correctly as text.
  std::u32string cps = utf8_decode(trim_unicode(date));
  if (cps.size() > 10) cps.resize(10);
  return utf8_encode(cps);
}

// The pointer leads into `root`, which must outlive its use.
const Json* entries_of(const Json& root) {
  if (!root.is_object()) return nullptr;
  auto it = root.find("entries");
  return it != root.end() && it->is_array() ? &*it : nullptr;
}

bool is_java_news(const Json& e) {
  auto t = e.find("newsType");
  if (t == e.end() || !t->is_array()) return false;
  return std::any_of(t->begin(), t->end(), [](const Json& v) { return v.is_string() && v.get<std::string>() == "Java"; });
}

// Names the stored file only and does not look at the content. The match is exact, so "a.PNG" and
// "a.png?x=1" both give "jpg".
std::string image_extension(std::string_view url) {
  auto dot = url.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = url.substr(dot + 1);
    if (ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp") return std::string(ext);
  }
  return "jpg";
}

// An image named by its full address on the content service becomes its path
// there, so it follows the service wherever that is moved; other hosts' stay
// full addresses, which are never fetched.
std::optional<std::string> content_image(std::optional<std::string> url) {
  if (!url) return url;
  // Both the configured and the default address are tried. The slash required after the base keeps
  // a longer host name that merely begins the same from matching, and it stays in the result
  // because store_image expects a leading "/".
  for (const std::string& base : {service_url(Service::LauncherContent),
                                  std::string(service_info(Service::LauncherContent).default_url)})
    if (url->size() > base.size() && url->starts_with(base) && (*url)[base.size()] == '/') return url->substr(base.size());
  return url;
}

// Failures of one image leave the item without it.
void store_image(const HttpClient& client, const fs::path& dir, NewsItem& item) {
  // Needs an item with an image. The field is emptied first and set again only after a successful
  // download, so every early return leaves no service path behind.
  std::string url = *item.image;
  item.image.reset();
  // A path on the content host: "@other.host/x" would otherwise name another host.
  if (url.empty() || url.front() != '/' || url.find_first_of("@\\") != std::string::npos) return;
  // clean_image_dir compares files by this same sanitised stem; the two must change together or
  // new pictures would be removed.
  fs::path file = dir / (sanitize_news_id(item.id) + "." + image_extension(url));
  // An error page, a captive portal's HTML or a body cut short never takes a
  // picture's name, and a stored file that is no whole picture (kept by an
  // older build) is fetched again.
  const std::string content_host = service_host(Service::LauncherContent);
  DownloadEngine::BatchOptions opts;
  opts.allow = [&](std::string_view u) { return https_host(u) == content_host; };  // redirects too
  if (!download_one(client, picture_job(service_url(Service::LauncherContent) + url, file), std::move(opts))) return;
  item.image = path_text(file);
}

// Stems are taken from all kept items, with or without an image, so an older picture survives on
// disk when its download has just failed.
void clean_image_dir(const fs::path& dir, const std::vector<NewsItem>& kept) {
  std::set<std::string> stems;
  for (const auto& item : kept) stems.insert(sanitize_news_id(item.id));
  for (const auto& e : platform::folder_entries(dir)) {
    const fs::path& p = e.path();
    std::string native = p.filename().stem().string();
    // A name that is not valid UTF-8 is looked up as an empty stem, which is present only if some
    // kept id sanitises to nothing.
    if (stems.count(is_valid_utf8(native) ? native : std::string())) continue;
    std::error_code e2;
    // Real folders are left alone. A link to a folder is not one by its own status, so the link
    // itself is removed.
    if (!fs::is_directory(fs::symlink_status(p, e2))) fs::remove(p, e2);
  }
}

// The outer optional tells whether the field is acceptable, the inner one whether it has text:
// missing or null gives an empty inner value, another type an empty outer one.
std::optional<std::optional<std::string>> optional_text(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::nullopt;
  return std::optional<std::string>(it->get<std::string>());
}

// One table of a cached item's fields, in stored order, for its writer and
// its reader: the texts every item has, then those it may hold as null.
constexpr std::pair<const char*, std::string NewsItem::*> kItemTexts[] = {
    {"id", &NewsItem::id},     {"kind", &NewsItem::kind}, {"title", &NewsItem::title},
    {"text", &NewsItem::text}, {"date", &NewsItem::date}};
// A field added here reads as null from caches written before it. One added to kItemTexts makes
// such caches unreadable, since parse_item demands every text in that table.
constexpr std::pair<const char*, std::optional<std::string> NewsItem::*> kItemOptionalTexts[] = {
    {"image", &NewsItem::image},
    {"link", &NewsItem::link},
    {"contentPath", &NewsItem::content_path},
    {"version", &NewsItem::version}};

std::optional<NewsItem> parse_item(const Json& o) {
  if (!o.is_object()) return std::nullopt;
  NewsItem item;
  for (const auto& [key, field] : kItemTexts) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    item.*field = it->get<std::string>();
  }
  for (const auto& [key, field] : kItemOptionalTexts) {
    auto v = optional_text(o, key);
    if (!v) return std::nullopt;
    item.*field = *v;
  }
  return item;
}

OrderedJson item_json(const NewsItem& item) {
  OrderedJson j = OrderedJson::object();
  for (const auto& [key, field] : kItemTexts) j[key] = item.*field;
  for (const auto& [key, field] : kItemOptionalTexts) j[key] = or_null(item.*field);
  return j;
}

// A missing, unreadable or malformed cache all look the same to the caller: there is none.
std::optional<NewsFeed> read_cache(const fs::path& game) {
  auto text = read_file(news_cache_file(game));
  if (!text) return std::nullopt;
  return parse_news_feed(*text);
}

}  // namespace

OrderedJson write_news_feed(const NewsFeed& feed) {
  return json_record({
      {"items", json_list(feed.items, item_json)},
      {"updatedAt", feed.updated_at},
      {"offline", feed.offline},
  });
}

// All or nothing: one malformed item rejects the whole cache, which then counts as absent.
std::optional<NewsFeed> parse_news_feed(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto items = doc->find("items");
  auto updated = doc->find("updatedAt");
  if (items == doc->end() || !items->is_array() || updated == doc->end() || !updated->is_number_integer())
    return std::nullopt;
  NewsFeed feed;
  // A value above INT64_MAX would turn negative in the conversion below and distort the age of the
  // cache.
  if (updated->is_number_unsigned() && updated->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  feed.updated_at = updated->get<int64_t>();
  // A missing flag leaves the default of false, but one of another type rejects the document.
  if (auto off = doc->find("offline"); off != doc->end()) {
    if (!off->is_boolean()) return std::nullopt;
    feed.offline = off->get<bool>();
  }
  for (const auto& o : *items) {
    auto item = parse_item(o);
    if (!item) return std::nullopt;
    feed.items.push_back(std::move(*item));
  }
  return feed;
}

// The result is usable as a file name but not unique: "1.21-pre1" and "121pre1" both give
// "121pre1". An id without such characters gives an empty string.
std::string sanitize_news_id(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (out.size() == 64) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::vector<std::string> cached_news_image_ids(const fs::path& game) {
  std::vector<std::string> out;
  if (auto feed = read_cache(game))
    for (const auto& i : feed->items) out.push_back(sanitize_news_id(i.id));
  return out;
}

// Missing texts stay empty here; news_feed later drops items without an id or title. News comes
// before patch notes, an order the stable sort keeps within a day.
std::vector<NewsItem> items_from_sources(const Json& news, const Json& patch_notes) {
  std::vector<NewsItem> out;
  if (const Json* entries = entries_of(news)) {
    for (const auto& e : *entries) {
      if (!e.is_object() || !is_java_news(e)) continue;
      NewsItem item;
      item.id = trim_unicode(string_field(e, "id"));
      item.kind = "news";
      item.title = trim_unicode(string_field(e, "title"));
      item.text = trim_unicode(string_field(e, "text"));
      item.date = day_of(string_field(e, "date"));
      // Chosen by presence, not type: a newsPageImage address that is no string gives no image and
      // does not fall back to playPageImage.
      if (json_at(e, "/newsPageImage/url"))
        item.image = content_image(string_at(e, "/newsPageImage/url"));
      else
        item.image = content_image(string_at(e, "/playPageImage/url"));
      std::string link = trim_unicode(string_field(e, "readMoreLink"));
      if (is_allowed_link(link)) item.link = link;
      out.push_back(std::move(item));
    }
  }
  if (const Json* entries = entries_of(patch_notes)) {
    for (const auto& e : *entries) {
      if (!e.is_object()) continue;
      NewsItem item;
      item.id = trim_unicode(string_field(e, "id"));
      // Any type other than "release", a missing one included, becomes "snapshot".
      item.kind = trim_unicode(string_field(e, "type")) == "release" ? "release" : "snapshot";
      item.title = trim_unicode(string_field(e, "title"));
      item.text = trim_unicode(string_field(e, "shortText"));
      item.date = day_of(string_field(e, "date"));
      item.image = content_image(string_at(e, "/image/url"));
      std::string path = trim_unicode(string_field(e, "contentPath"));
      // The same check news_article makes, so a path handed out in an item is one it will accept.
      if (!path.empty() && is_valid_content_path(path)) item.content_path = path;
      item.version = non_empty(trim_unicode(string_field(e, "version")));
      out.push_back(std::move(item));
    }
  }
  return out;
}

Result<NewsFeed> news_feed(const fs::path& game, bool force) {
  // Read even when `force` is set, because the fallback below still needs it.
  std::optional<NewsFeed> cache = read_cache(game);
  auto now = static_cast<int64_t>(now_ms());
  // The limit itself is already stale: an age of 1,799,999 ms is answered from the cache,
  // 1,800,000 ms is fetched again.
  if (cache && !force && now - cache->updated_at < kNewsFreshMs) {
    cache->offline = false;
    return *cache;
  }

  // Changes only the copy in memory. The file keeps its old time, so a failed refresh does not
  // make a stale cache look fresh and the next call tries again.
  auto fallback = [&](const std::string& cause) -> Result<NewsFeed> {
    if (!cache) return fail("Новости не загрузились: " + cause);
    cache->offline = true;
    return *cache;
  };

  HttpOptions opts;
  opts.timeout_s = 15;
  opts.connect_timeout_s = 0;  // the overall limit alone bounds each request
  auto client = http_client(opts);
  if (!client) return fallback(client.error());
  std::string base = service_url(Service::LauncherContent);
  auto news = get_json(*client, base + "/v2/news.json");
  if (!news) return fallback(news.error());
  auto notes = get_json(*client, base + "/v2/javaPatchNotes.json");
  // Both documents are required; half a feed would otherwise replace a complete cache.
  if (!notes) return fallback(notes.error());

  std::vector<NewsItem> items = items_from_sources(*news, *notes);
  // Done before the cut, so unusable items do not take up places in the limit.
  std::erase_if(items, [](const NewsItem& i) { return i.id.empty() || i.title.empty(); });
  // Newest first, by comparing the day texts: "2024-05-14" stands before "2024-05-09".
  std::stable_sort(items.begin(), items.end(), [](const NewsItem& a, const NewsItem& b) { return a.date > b.date; });
  if (items.size() > kNewsItemLimit) items.resize(kNewsItemLimit);

  fs::path images = news_image_dir(game);
  std::error_code ec;
  // The error is not acted on: if the folder cannot be made, items go out without pictures rather
  // than the feed failing.
  fs::create_directories(images, ec);
  for (auto& item : items)
    if (item.image) store_image(*client, images, item);
  clean_image_dir(images, items);

  NewsFeed feed;
  feed.items = std::move(items);
  // Taken again after the downloads, so the time they took does not count against the cache's
  // freshness.
  feed.updated_at = static_cast<int64_t>(now_ms());
  feed.offline = false;
  // Caching is best effort: a failed write does not stop the new feed from being returned.
  fs::create_directories(news_cache_dir(game), ec);
  (void)write_file_atomic(news_cache_file(game), dump_compact(write_news_feed(feed)));
  return feed;
}

}  // namespace ostrel::news
