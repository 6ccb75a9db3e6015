#include "offline_skin/commands.h"

#include "offline_skin/lookup.h"
#include "offline_skin/skin_files.h"

namespace ostrel {

void bind_offline_skin_commands(Dispatcher& d) {
  d.bind({"resolve_offline_skin", Runs::Task, {{"nickname", Kind::Text}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::optional<OfflineSkin> skin, resolve_offline_skin(a.text("nickname")));
    if (!skin) return Answer::null();
    return Answer::of(skin->to_json());
  });
  d.bind({"offline_skin_model", Runs::Immediate, {{"name", Kind::Text}, {"version", Kind::Text}}}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(Json(offline_skin_model(a.text("name"), a.text("version"))));
  });
  d.bind({"read_skin_png", Runs::Immediate, {{"path", Kind::Path}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string bytes, read_skin_png(std::filesystem::path(a.text("path"))));
    return Answer::raw(std::move(bytes));
  });
}

}  // namespace ostrel
