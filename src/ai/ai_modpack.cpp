/*
 * Sends the user's wish to a chat-completion service and hands back the model's reply text as it
 * came. The key and the trimmed request are checked before a client is made; then the body is
 * built, sent, and the outcome sorted into transport failure, unreadable body, reply text or
 * refusal. The shape the system prompt asks for is not checked here, so a caller must be ready for
 * text that is not that JSON object.
 */
#include "ai/ai_modpack.h"

#include "core/http.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/platform.h"

#ifndef OSTREL_SITE_URL
#define OSTREL_SITE_URL ""
#endif

namespace ostrel::ai {

// The key names spelled out here are what the model is told to answer with, so a reader of the
// reply depends on them: rename one in both places.
const std::string_view kSystemPrompt =
    "Ты — сборщик модпаков Minecraft. Отвечай СТРОГО одним JSON-объектом без markdown и пояснений: "
    "{\"title\": string, \"description\": string (1–2 предложения по-русски), \"loader\": \"Fabric\" | "
    "\"Forge\" | \"NeoForge\", \"version\": string (например \"1.21.1\"), \"mods\": [{\"name\": string "
    "(реальное название мода с Modrinth или CurseForge), \"category\": string (по-русски, 1–2 слова), "
    "\"description\": string (одно короткое предложение по-русски)}]}. Подбери 8–14 реальных, совместимых "
    "между собой модов под выбранный загрузчик и версию, обязательно добавь нужные библиотеки (например, "
    "Fabric API для Fabric).";

Json ai_request_body(std::string_view prompt) {
  Json body = Json::object();
  body["model"] = "openrouter/free";
  body["temperature"] = 0.6;
  body["messages"] = Json::array({
      Json{{"role", "system"}, {"content", std::string(kSystemPrompt)}},
      Json{{"role", "user"}, {"content", std::string(prompt)}},
  });
  return body;
}

Result<std::string> generate_ai_modpack(std::string_view prompt) {
  auto raw_key = platform::env("OPENROUTER_API_KEY");
  // An unset key, one that is not UTF-8 and one of blanks alone all become an empty string, and so
  // share one failure.
  std::string key = raw_key && is_valid_utf8(*raw_key) ? trim_unicode(*raw_key) : std::string();
  if (key.empty()) return fail("не задан ключ сервиса подбора сборок");
  std::string request = trim_unicode(prompt);
  if (request.empty()) return fail("Пустой запрос");

  HttpOptions opts;
  opts.connect_timeout_s = 30;
  opts.timeout_s = 30;
  opts.user_agent = false;
  OSTREL_TRY(HttpClient client, http_client(opts));
  HttpHeaders headers = {
      {"Authorization", "Bearer " + key},
      {"HTTP-Referer", OSTREL_SITE_URL},
      {"X-Title", "Ostrel Vizovide"},
  };
  const std::string url = service_url(Service::ChatCompletion) + "/api/v1/chat/completions";
  // A refusal status still arrives as a reply here, which lets the error body be read below.
  auto reply = client.send_keeping_status(json_post_request(url, ai_request_body(request), headers));
  if (!reply) return reply.prefixed("сеть недоступна: ");
  if (reply->body_error) return fail("некорректный ответ: " + *reply->body_error);
  auto body = parse_json(reply->body);
  // This comes before the status check, so a refusal whose body is not JSON is reported as a
  // malformed answer, without its status.
  if (!body) return body.prefixed("некорректный ответ: ");
  if (reply->success()) {
    const Json* content = json_at(*body, "/choices/0/message/content");
    // A missing or null content fails; an empty string is still a string and is returned.
    if (!content || !content->is_string()) return fail("пустой ответ модели");
    return content->get<std::string>();
  }
  const Json* message = json_at(*body, "/error/message");
  const Error refused = status_failure(url, reply->status);
  return reworded(refused, refused.message + ": " +
                               (message && message->is_string() ? message->get<std::string>() : std::string("неизвестная ошибка")));
}

}  // namespace ostrel::ai
