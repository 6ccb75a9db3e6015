/*
 * Fetches one patch note and answers its body text. The path is checked before it joins the
 * service address, and a failed client, a failed request or a document without a text body ends in
 * an error.
 */
#include "news/article.h"

#include "core/http.h"
#include "core/services.h"

namespace ostrel::news {

bool is_valid_content_path(std::string_view p) {
  static constexpr std::string_view kFolder = "javaPatchNotes/";
  if (p.size() < 15 || !p.starts_with(kFolder) || !p.ends_with(".json")) return false;
  // Dots and slashes both pass the character check below, so "javaPatchNotes/../x.json" has to be
  // refused here.
  if (p.find("..") != std::string_view::npos) return false;
  for (char c : p) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> news_article(std::string_view content_path) {
  if (!is_valid_content_path(content_path)) return fail("Некорректный адрес статьи");
  OSTREL_TRY(HttpClient client, http_client());
  std::string url = service_url(Service::LauncherContent) + "/v2/" + std::string(content_path);
  OSTREL_TRY(Json doc, get_json(client, url));
  if (doc.is_object())
    if (auto it = doc.find("body"); it != doc.end() && it->is_string()) return it->get<std::string>();
  return fail("В статье нет текста");
}

}  // namespace ostrel::news
