/*
 * Binds the modpack command: the prompt goes in, and the model's text comes out wrapped as one
 * JSON string, not parsed.
 */
#include "ai/commands.h"

#include "ai/ai_modpack.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Text> kPrompt{"prompt"};
}  // namespace

void bind_ai_commands(Dispatcher& d) {
  d.bind({"generate_ai_modpack", Runs::Task, {kPrompt}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string reply, ai::generate_ai_modpack(a[kPrompt]));
    return Answer::of(Json(reply));
  });
}

}  // namespace ostrel
