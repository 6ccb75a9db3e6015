// The status answer of a server: JSON text of any shape, then its chat walk.
#include "core/json.h"
#include "fuzz_driver.h"
#include "servers/status_protocol.h"

int main(int argc, char** argv) {
  // The description comes in three shapes: an object with mixed "extra" entries, an array and a
  // bare string.
  const std::vector<std::string> seeds = {
      R"({"version":{"name":"1.21","protocol":767},"players":{"max":20,"online":1,"sample":[{"name":"a","id":"x"}]},)"
      R"("description":{"text":"§aHi","extra":[{"text":" there","bold":true},"!"]},"favicon":"data:image/png;base64,AAAA"})",
      R"({"description":[{"translate":"x","with":[{"text":"a"}]}],"players":{"max":-1}})",
      R"({"description":"plain"})",
  };
  return ostrel::fuzz::run(argc, argv, seeds, [](std::string_view in) {
    auto doc = ostrel::parse_json(in);
    // Text that is no JSON ends here. The chat walk then gets the whole document, not its
    // description, so its root can be of any type.
    if (!doc) return;
    (void)ostrel::servers::status_from_document(*doc);
    (void)ostrel::servers::chat_to_plain_text(*doc);
  });
}
