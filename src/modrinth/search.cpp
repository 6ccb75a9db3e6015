/*
 * Turns one catalogue query into a single GET of `/search` and its JSON answer into a page.
 * search_modrinth checks the project type, builds the client and sends what search_params
 * gathered; the array's elements then pass through parse_modrinth_hit one by one. A refused type,
 * the client or the request can end the search with an error, while an answer of an unexpected
 * shape only thins out the page. No state is kept between searches.
 */
#include "modrinth/search.h"

#include "core/json_record.h"
#include "core/text.h"
#include "modrinth/api.h"

namespace ostrel::modrinth {

namespace {

// A count that is missing, negative, fractional or sent as text reads as 0, so one odd field does
// not cost the whole page.
uint64_t count_of(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

}  // namespace

const RecordSpec kSearchQueryRecord{"SearchQuery",
                                    {{"query", Kind::Text},
                                     {"projectType", Kind::Text},
                                     {"loader", Kind::Text, false, ""},
                                     {"gameVersion", Kind::Text, false, ""},
                                     {"sort", Kind::Text, false, ""},
                                     {"offset", Kind::U32, false, 0}},
                                    2};

// value() falls back only when a key is missing and throws on a value of another type, so the
// record must be decoded first. The fallbacks repeat the defaults of kSearchQueryRecord; change
// both together.
SearchQuery parse_search_query(const Json& r) {
  SearchQuery q;
  q.query = r.value("query", "");
  q.project_type = r.value("projectType", "");
  q.loader = r.value("loader", "");
  q.game_version = r.value("gameVersion", "");
  q.sort = r.value("sort", "");
  q.offset = r.value("offset", 0u);
  return q;
}

OrderedJson SearchHit::to_json() const {
  return json_record({
      {"projectId", project_id},
      {"slug", slug},
      {"projectType", project_type},
      {"title", title},
      {"description", description},
      {"author", author},
      {"downloads", downloads},
      {"follows", follows},
      {"iconUrl", or_null(icon_url)},
      {"categories", categories},
      {"dateModified", date_modified},
  });
}

bool known_project_type(const std::string& t) {
  return t == "mod" || t == "modpack" || t == "shader" || t == "resourcepack";
}

// Each condition gets a group of its own, so the conditions narrow each other. A mod query for
// fabric and 1.20.1 gives three groups; the same query for a shader drops the loader and gives
// two.
std::string search_facets(const SearchQuery& q) {
  Json groups = Json::array();
  groups.push_back(Json::array({"project_type:" + q.project_type}));
  if ((q.project_type == "mod" || q.project_type == "modpack") && !q.loader.empty())
    groups.push_back(Json::array({"categories:" + q.loader}));
  if (!q.game_version.empty() && q.project_type != "modpack")
    groups.push_back(Json::array({"versions:" + q.game_version}));
  return dump_compact(groups);
}

std::string search_index(const std::string& sort) {
  if (sort == "downloads" || sort == "follows" || sort == "newest" || sort == "updated") return sort;
  return "relevance";
}

// The offset counts hits, not pages: with the fixed limit of 20, the third page is asked for with
// offset 40.
std::vector<std::pair<std::string, std::string>> search_params(const SearchQuery& q) {
  return {{"query", trim_unicode(q.query)},
          {"facets", search_facets(q)},
          {"index", search_index(q.sort)},
          {"offset", std::to_string(q.offset)},
          {"limit", "20"}};
}

SearchHit parse_modrinth_hit(const Json& hit) {
  SearchHit h;
  if (!hit.is_object()) return h;
  h.project_id = text_at(hit, "project_id");
  h.slug = text_at(hit, "slug");
  h.project_type = text_at(hit, "project_type");
  h.title = text_at(hit, "title");
  h.description = text_at(hit, "description");
  h.author = text_at(hit, "author");
  h.date_modified = text_at(hit, "date_modified");
  h.downloads = count_of(hit, "downloads");
  h.follows = count_of(hit, "follows");
  // Icons are shown only from Modrinth's own file host.
  std::string icon = text_at(hit, "icon_url");
  std::string prefix = cdn_prefix();
  // An address that does not begin with the prefix leaves icon_url unset; the hit itself stays in
  // the page.
  if (icon.size() >= prefix.size() && icon.compare(0, prefix.size(), prefix) == 0) h.icon_url = icon;
  if (auto it = hit.find("display_categories"); it != hit.end() && it->is_array())
    for (const auto& c : *it)
      if (c.is_string()) h.categories.push_back(c.get<std::string>());
  return h;
}

Result<SearchPage> search_modrinth(const SearchQuery& q) {
  if (!known_project_type(q.project_type)) return fail("Неизвестный тип проекта");
  OSTREL_TRY(HttpClient client, http_client());
  OSTREL_TRY(Json body, get_json(client, api_url("/search", search_params(q))));
  SearchPage page;
  // The offset is echoed from the query, not read from the answer.
  page.offset = q.offset;
  // A body that is no object gives an empty page with total 0, not an error. Inside `hits`, an
  // element that is no object still takes a place as a blank hit.
  if (body.is_object()) {
    if (auto it = body.find("hits"); it != body.end() && it->is_array())
      for (const auto& h : *it) page.hits.push_back(parse_modrinth_hit(h));
    page.total = count_of(body, "total_hits");
  }
  return page;
}

}  // namespace ostrel::modrinth
