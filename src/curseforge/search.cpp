/*
 * Turns the interface's search into query pairs, sends them and reads the answer into hits. Small
 * tables map the interface's words to the API's codes, and loader_name inverts loader_type so hits
 * use the same loader words as the filter. The start index is capped by one constant in both the
 * request and the page, so a page reports the offset that was really asked for. Reading is
 * lenient: a missing or mistyped field leaves a default and does not fail the search.
 */
#include "curseforge/search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/json_record.h"
#include "core/text.h"

namespace ostrel::curseforge {

namespace {

// With 20 hits a page the last allowed page ends at 9980 + 20 = 10000, which is kMaxTotal.
constexpr uint32_t kMaxIndex = 9980;
constexpr uint64_t kMaxTotal = 10000;

// The only table whose miss is an error: search_pairs refuses an unknown type.
std::optional<uint64_t> class_of(const std::string& type) {
  if (type == "mod") return kClassMods;
  if (type == "modpack") return kClassModpacks;
  if (type == "resourcepack") return kClassResourcePacks;
  if (type == "shader") return kClassShaders;
  return std::nullopt;
}

// An unknown or empty sort gets the default "2", not an error.
const char* sort_field(const std::string& sort) {
  if (sort == "updated") return "3";
  if (sort == "newest") return "11";
  if (sort == "downloads") return "6";
  return "2";
}

// No value means that no loader filter is sent.
std::optional<const char*> loader_type(const std::string& loader) {
  if (loader == "forge") return "1";
  if (loader == "fabric") return "4";
  if (loader == "quilt") return "5";
  if (loader == "neoforge") return "6";
  return std::nullopt;
}

// Null for other codes, which the hit parser then skips.
const char* loader_name(uint64_t type) {
  switch (type) {
    case 1: return "forge";
    case 4: return "fabric";
    case 5: return "quilt";
    case 6: return "neoforge";
    default: return nullptr;
  }
}

// Reads through double, so a count written as 1234.7 gives 1234. The negated test sends NaN to 0
// along with negatives, and values from 2^64 up are capped because converting them would be
// undefined.
uint64_t count_of(const Json& v) {
  if (!v.is_number()) return 0;
  double d = v.get<double>();
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

}  // namespace

OrderedJson CurseForgeHit::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["source"] = "cf";
  // Held in a variable because items() refers to it during the loop.
  const OrderedJson shared = hit.to_json();
  for (const auto& [k, v] : shared.items()) j[k] = v;
  j["allowDistribution"] = allow_distribution;
  j["pageUrl"] = page_url;
  return j;
}

Result<QueryPairs> search_pairs(const modrinth::SearchQuery& q) {
  auto cls = class_of(q.project_type);
  if (!cls) return fail("Неизвестный тип проекта");
  // An offset of 12000 is sent as 9980, so paging past the end repeats the last page.
  QueryPairs p = {{"gameId", std::to_string(kGameMinecraft)},
                  {"classId", std::to_string(*cls)},
                  {"sortField", sort_field(q.sort)},
                  {"sortOrder", "desc"},
                  {"index", std::to_string(std::min(q.offset, kMaxIndex))},
                  {"pageSize", "20"}};
  std::string text = trim_unicode(q.query);
  if (!text.empty()) p.emplace_back("searchFilter", text);
  // A modpack search goes out without the chosen game version.
  if (!q.game_version.empty() && q.project_type != "modpack") p.emplace_back("gameVersion", q.game_version);
  // Resource packs and shaders are searched without a loader, even if one is chosen.
  if (q.project_type == "mod" || q.project_type == "modpack")
    if (auto l = loader_type(q.loader)) p.emplace_back("modLoaderType", *l);
  return p;
}

CurseForgeHit parse_curseforge_hit(const Json& o, const std::string& project_type) {
  CurseForgeHit out;
  modrinth::SearchHit& h = out.hit;
  // Set before the shape test, so even a malformed entry carries the requested type.
  h.project_type = project_type;
  if (!o.is_object()) return out;
  if (auto id = unsigned_at(o, "id")) h.project_id = std::to_string(*id);
  h.slug = json_string_at(o, "/slug");
  h.title = json_string_at(o, "/name");
  h.description = json_string_at(o, "/summary");
  h.author = json_string_at(o, "/authors/0/name");
  if (auto it = o.find("downloadCount"); it != o.end()) h.downloads = count_of(*it);
  h.follows = unsigned_at(o, "thumbsUpCount").value_or(0);
  // A logo on any other host leaves the icon empty.
  if (const Json* logo = json_at(o, "/logo/thumbnailUrl"); logo && logo->is_string() &&
                                                            is_curseforge_cdn_url(logo->get<std::string>()))
    h.icon_url = logo->get<std::string>();
  if (auto it = o.find("categories"); it != o.end() && it->is_array())
    for (const auto& c : *it)
      if (c.is_object() && c.contains("name") && c["name"].is_string()) h.categories.push_back(c["name"]);
  // The file list can name a loader many times; the set keeps each once and in alphabetical order,
  // so forge, fabric, forge adds fabric, forge after the categories.
  std::set<std::string> loaders;
  if (auto it = o.find("latestFilesIndexes"); it != o.end() && it->is_array())
    for (const auto& f : *it)
      if (auto t = unsigned_at(f, "modLoader"))
        if (const char* name = loader_name(*t)) loaders.insert(name);
  h.categories.insert(h.categories.end(), loaders.begin(), loaders.end());
  h.date_modified = json_string_at(o, "/dateModified");
  // Absent or null leaves the default, true.
  if (auto it = o.find("allowModDistribution"); it != o.end() && it->is_boolean()) out.allow_distribution = it->get<bool>();
  out.page_url = json_string_at(o, "/links/websiteUrl");
  return out;
}

CurseForgePage parse_search_answer(const Json& answer, const std::string& project_type, uint32_t index) {
  CurseForgePage page;
  page.offset = index;
  if (answer.is_object())
    if (auto it = answer.find("data"); it != answer.end() && it->is_array())
      for (const auto& p : *it) page.hits.push_back(parse_curseforge_hit(p, project_type));
  // A reported 25000 becomes 10000, the end of what paging can reach; without an unsigned number
  // the default total stays.
  if (const Json* t = json_at(answer, "/pagination/totalCount"); t && t->is_number_unsigned())
    page.total = std::min(t->get<uint64_t>(), kMaxTotal);
  return page;
}

Result<CurseForgePage> search_curseforge(const modrinth::SearchQuery& q) {
  OSTREL_TRY(std::string key, curseforge_api_key());
  OSTREL_TRY(QueryPairs pairs, search_pairs(q));
  OSTREL_TRY(HttpClient client, http_client());
  OSTREL_TRY(Json answer, curseforge_get(client, key, "/mods/search", pairs));
  // The same cap as in search_pairs; the two have to stay equal or the page would report a wrong
  // offset.
  return parse_search_answer(answer, q.project_type, std::min(q.offset, kMaxIndex));
}

}  // namespace ostrel::curseforge
