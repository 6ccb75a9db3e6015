// The catalogue search: the interface's SearchQuery becomes one Modrinth project
// search, and its answer a SearchPage of SearchHit records, 20 hits a page.
// The CurseForge search takes the same query and answers the same page shape.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatch.h"
#include "core/http.h"
#include "core/json.h"
#include "core/json_record.h"
#include "core/result.h"

namespace ostrel::modrinth {

struct SearchQuery {
  std::string query;
  std::string project_type;  // "mod", "modpack", "shader" or "resourcepack"
  std::string loader;
  std::string game_version;
  std::string sort;
  uint32_t offset = 0;
};

// The search query as both catalogues' search commands take it.
extern const RecordSpec kSearchQueryRecord;

// From the record as the dispatcher decoded it (every field present).
SearchQuery parse_search_query(const Json& record);

struct SearchHit {
  std::string project_id;
  std::string slug;
  std::string project_type;
  std::string title;
  std::string description;
  std::string author;
  uint64_t downloads = 0;
  uint64_t follows = 0;
  std::optional<std::string> icon_url;
  std::vector<std::string> categories;
  std::string date_modified;
  // Keys projectId, slug, projectType, title, description, author, downloads,
  // follows, iconUrl, categories, dateModified.
  OrderedJson to_json() const;
};

// One page of either catalogue's answer, whatever its hits carry.
template <class Hit>
struct HitPage {
  std::vector<Hit> hits;
  uint64_t total = 0;
  uint32_t offset = 0;
  // Keys hits, total, offset.
  OrderedJson to_json() const {
    return json_record({
        {"hits", json_list(hits, [](const Hit& h) { return h.to_json(); })},
        {"total", total},
        {"offset", offset},
    });
  }
};

using SearchPage = HitPage<SearchHit>;

bool known_project_type(const std::string& type);

// [["project_type:…"],["categories:…"],["versions:…"]] as compact JSON text, with
// the loader only for mods and modpacks and the game version never for modpacks.
std::string search_facets(const SearchQuery& q);
// "downloads", "follows", "newest", "updated"; anything else is "relevance".
std::string search_index(const std::string& sort);
// query, facets, index, offset, limit, in this order.
std::vector<std::pair<std::string, std::string>> search_params(const SearchQuery& q);

// A hit that is not an object gives empty strings, zero counts and no icon.
SearchHit parse_modrinth_hit(const Json& hit);

// "Неизвестный тип проекта" for another project type, without a request; the
// client's own error text when it cannot be built.
Result<SearchPage> search_modrinth(const SearchQuery& q);

}  // namespace ostrel::modrinth
