// The CurseForge catalogue search: the interface's SearchQuery becomes one
// "/mods/search" request and its answer a page of hits in the shared SearchHit
// shape, with the CurseForge keys source, allowDistribution and pageUrl.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "curseforge/api.h"
#include "modrinth/search.h"

namespace ostrel::curseforge {

struct CurseForgeHit {
  modrinth::SearchHit hit;
  bool allow_distribution = true;
  std::string page_url;
  // source "cf", the shared hit keys, allowDistribution, pageUrl.
  OrderedJson to_json() const;
};

using CurseForgePage = modrinth::HitPage<CurseForgeHit>;

// The query pairs of the search, in the order the API is sent them; the error
// is "Неизвестный тип проекта".
Result<QueryPairs> search_pairs(const modrinth::SearchQuery& q);
// A project object of the answer; anything else gives empty texts and zeros.
CurseForgeHit parse_curseforge_hit(const Json& project, const std::string& project_type);
CurseForgePage parse_search_answer(const Json& answer, const std::string& project_type, uint32_t index);

Result<CurseForgePage> search_curseforge(const modrinth::SearchQuery& q);

}  // namespace ostrel::curseforge
