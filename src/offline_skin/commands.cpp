/*
 * Ties three commands to this feature's functions: each handler takes its arguments out of Args,
 * makes one call and wraps the outcome in an Answer. In the two handlers whose call can fail,
 * OSTREL_TRY hands the failure on.
 */
#include "offline_skin/commands.h"

#include "offline_skin/lookup.h"
#include "offline_skin/skin_files.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Text> kNickname{"nickname"};
constexpr Arg<Kind::Text> kName{"name"};
constexpr Arg<Kind::Text> kVersion{"version"};
constexpr Arg<Kind::Path> kDropped{"path", PathFrom::Drop};
}  // namespace

void bind_offline_skin_commands(Dispatcher& d) {
  d.bind({"resolve_offline_skin", Runs::Task, {kNickname}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::optional<OfflineSkin> skin, resolve_offline_skin(a[kNickname]));
    // Finding no skin is a success with a null answer, which keeps it apart from a failed lookup.
    if (!skin) return Answer::null();
    return Answer::of(skin->to_json());
  });
  d.bind({"offline_skin_model", Runs::Immediate, {kName, kVersion}}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(Json(offline_skin_model(a[kName], a[kVersion])));
  });
  d.bind({"read_skin_png", Runs::Immediate, {kDropped}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string bytes, read_skin_png(std::filesystem::path(a[kDropped])));
    return Answer::raw(std::move(bytes));
  });
}

}  // namespace ostrel
