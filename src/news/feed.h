// The game's news for the interface: Java Edition news and patch notes merged
// into at most 18 items, their images kept on disk, the whole feed cached for
// 30 minutes and answered from the cache when the service is out of reach.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace ostrel::news {

struct NewsItem {
  std::string id;
  std::string kind;  // "news", "release" or "snapshot"
  std::string title;
  std::string text;
  std::string date;
  std::optional<std::string> image;  // a local file path once stored
  std::optional<std::string> link;
  std::optional<std::string> content_path;
  std::optional<std::string> version;
};

struct NewsFeed {
  std::vector<NewsItem> items;
  int64_t updated_at = 0;
  bool offline = false;
};

inline constexpr size_t kNewsItemLimit = 18;
inline constexpr int64_t kNewsFreshMs = 1'800'000;

// <game>/ostrel-cache
std::filesystem::path news_cache_dir(const std::filesystem::path& game);
std::filesystem::path news_cache_file(const std::filesystem::path& game);
std::filesystem::path news_image_dir(const std::filesystem::path& game);

OrderedJson write_news_feed(const NewsFeed& feed);
std::optional<NewsFeed> parse_news_feed(std::string_view text);

// The id's ASCII letters and digits, the first 64 of them.
std::string sanitize_news_id(std::string_view id);
// The image stems of the cached feed's items (empty without a readable cache).
std::vector<std::string> cached_news_image_ids(const std::filesystem::path& game);

// Items from the two source documents, before sorting and images; image fields
// hold the service URL path.
std::vector<NewsItem> items_from_sources(const Json& news, const Json& patch_notes);

// The feed cached under `game`, the game directory as the command read it.
Result<NewsFeed> news_feed(const std::filesystem::path& game, bool force);

}  // namespace ostrel::news
