/*
 * Runs the modpack request against a local HTTPS server and checks both sides of it: what the
 * service receives and what the caller gets back. The fixture points the chat service at that
 * server and sets a key, and each test then installs the reply it needs. The last test goes
 * through the built program instead of calling the function, to look at its exit code and output.
 */
#include "ai/ai_modpack.h"

#include <gtest/gtest.h>

#include "support/https_server.h"
#include "support/run_ostrel.h"

using namespace ostrel;
using ostrel::test::Fault;
using ostrel::test::HttpsServer;
using ostrel::test::Reply;
using ostrel::test::Request;
using ostrel::test::ScopedEnv;

namespace {

const std::string kPath = "/api/v1/chat/completions";

struct AiTest : ::testing::Test {
  HttpsServer server;
  // Declared after server because it is built from it.
  ScopedEnv env{server, {Service::ChatCompletion}};
  // The space and newline around the key are deliberate: the header expected below is without
  // them.
  void SetUp() override { env.set("OPENROUTER_API_KEY", " sk-test-key\n"); }
};

TEST_F(AiTest, SendsOneChatRequestAndAnswersTheModelsText) {
  // Broken JSON on purpose: the model's text must come back as it is, unparsed.
  const std::string content = "{\"title\": \"Пак\", not json";
  server.route("POST", kPath, [&](const Request&) {
    Json reply = {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
    return Reply::json(reply.dump());
  });
  auto r = ai::generate_ai_modpack("  техно на 1.21.1 \n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, content);

  auto reqs = server.requests_to(kPath);
  // Exactly one request, so a retry or a second call would fail here.
  ASSERT_EQ(reqs.size(), 1u);
  const Request& req = reqs[0];
  EXPECT_EQ(req.header("authorization"), "Bearer sk-test-key");
  EXPECT_EQ(req.header("x-title"), "Ostrel Vizovide");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_TRUE(req.header("http-referer").has_value());
  EXPECT_EQ(req.header("user-agent"), std::nullopt);

  Json body = Json::parse(req.body);
  EXPECT_EQ(body["model"], "openrouter/free");
  EXPECT_EQ(body["temperature"], 0.6);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0], Json({{"role", "system"}, {"content", std::string(ai::kSystemPrompt)}}));
  EXPECT_EQ(body["messages"][1], Json({{"role", "user"}, {"content", "техно на 1.21.1"}}));
  size_t chars = 0;
  // Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The
  // prompt's 859 bytes hold 272 of them, which leaves 587 characters, so an edit to the prompt
  // must update both numbers.
  for (unsigned char c : ai::kSystemPrompt) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 587u);
  EXPECT_EQ(ai::kSystemPrompt.size(), 859u);
}

TEST_F(AiTest, ErrorsOfTheServiceAndOfTheRequest) {
  // An error status reads in words, naming the server; the service's own message follows.
  const std::string refused = "сервер 127.0.0.1:" + std::to_string(server.port()) + " ответил ошибкой ";
  struct Case { int status; std::string body, content_type, error; };
  // A service message is quoted only when it is a string under error.message: the detail body and
  // the numeric 7 both read as an unknown error. The last two answers have status 200 but no text,
  // one with null content and one without choices.
  for (const Case& c : std::vector<Case>{
           {401, R"({"error":{"message":"No auth credentials found","code":401}})", "application/json",
            refused + "401: No auth credentials found"},
           {500, R"({"detail":"boom"})", "application/json", refused + "500: неизвестная ошибка"},
           {429, R"({"error":{"message":7}})", "application/json", refused + "429: неизвестная ошибка"},
           {502, "<html><body>Bad gateway</body></html>", "text/html", "некорректный ответ: "},
           {200, R"({"choices":[{"message":{"content":null}}]})", "application/json", "пустой ответ модели"},
           {200, R"({"choices":[]})", "application/json", "пустой ответ модели"},
       }) {
    // Registers the same path anew for each case. The handler borrows c, so it must not be called
    // after its turn of the loop.
    server.route("POST", kPath, [&](const Request&) {
      Reply r = Reply::text(c.body, c.status);
      r.content_type = c.content_type;
      return r;
    });
    auto r = ai::generate_ai_modpack("пак");
    ASSERT_FALSE(r.ok()) << c.status << " " << c.body;
    // Compares only the beginning, since the 502 case goes on with details after its prefix.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
  }
  // An empty text is the model's answer, not a failure.
  server.route("POST", kPath, [](const Request&) {
    return Reply::json(R"({"choices":[{"message":{"content":""}}]})");
  });
  auto empty = ai::generate_ai_modpack("пак");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");

  // Moves the service to a port where no answer is expected, to get a connection failure rather
  // than an error status.
  env.set("OSTREL_OPENROUTER_URL", "https://127.0.0.1:1");
  auto down = ai::generate_ai_modpack("пак");
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().rfind("сеть недоступна: ", 0), 0u) << down.error();
  EXPECT_EQ(down.kind(), ErrorKind::Network);
}

TEST_F(AiTest, TheKeyIsExaminedBeforeTheRequest) {
  // An absent key and a blank one read the same. The blank prompt shows the order: with both
  // wrong, the key is reported first.
  for (std::optional<std::string> key : {std::optional<std::string>(), std::optional<std::string>(" \n\t")}) {
    env.set("OPENROUTER_API_KEY", key);
    EXPECT_EQ(ai::generate_ai_modpack("  ").error(), "не задан ключ сервиса подбора сборок");
    EXPECT_EQ(ai::generate_ai_modpack("пак").error(), "не задан ключ сервиса подбора сборок");
  }
  env.set("OPENROUTER_API_KEY", "k");
  EXPECT_EQ(ai::generate_ai_modpack(" \n ").error(), "Пустой запрос");
  // None of the five refusals above reached the server.
  EXPECT_EQ(server.request_count(), 0u);
}

// The refusal quotes the service's message, so this makes sure the key sent with the request turns
// up in neither output stream.
TEST(AiCommand, ThroughTheProgramTheKeyStaysOutOfItsOutput) {
  HttpsServer server;
  server.route("POST", kPath, [](const Request&) {
    return Reply::json(R"({"error":{"message":"bad key"}})", 401);
  });
  auto env = server.env({Service::ChatCompletion});
  env["OPENROUTER_API_KEY"] = "sk-secret-123";
  auto r = test::invoke("generate_ai_modpack", R"({"prompt":"пак"})", env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.answer(), "сервер 127.0.0.1:" + std::to_string(server.port()) + " ответил ошибкой 401: bad key");
  EXPECT_EQ(r.out.find("sk-secret-123"), std::string::npos);
  EXPECT_EQ(r.err.find("sk-secret-123"), std::string::npos);
}

}  // namespace
