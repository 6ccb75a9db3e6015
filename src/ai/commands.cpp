#include "ai/commands.h"

#include "ai/ai_modpack.h"

namespace ostrel {

void bind_ai_commands(Dispatcher& d) {
  d.bind({"generate_ai_modpack", Runs::Task, {{"prompt", Kind::Text}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string reply, ai::generate_ai_modpack(a.text("prompt")));
    return Answer::of(Json(reply));
  });
}

}  // namespace ostrel
