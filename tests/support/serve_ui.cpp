/*
 * Starts `serve-ui` as a child and takes its address and token from the JSON object on its first
 * output line.
 */
#include "support/serve_ui.h"

#include "core/json.h"

namespace ostrel::test {

std::vector<std::string> ServeUi::command(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {OSTREL_BIN, "serve-ui"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

ServeUi::ServeUi(const std::vector<std::string>& extra_args,
                 const std::map<std::string, std::optional<std::string>>& env)
    : child_(command(extra_args), env) {
  auto line = child_.next_line(60000);
  // An early return leaves port_ at 0, which started() reads as not started.
  if (!line) return;
  Json hello = Json::parse(*line, nullptr, false);
  if (!hello.is_object() || !hello.contains("url") || !hello.contains("token")) return;
  url_ = hello["url"].get<std::string>();
  token_ = hello["token"].get<std::string>();
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

}  // namespace ostrel::test
