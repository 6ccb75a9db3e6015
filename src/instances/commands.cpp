/*
 * Binds the commands of the instances to the dispatcher. A lambda reads its arguments by key,
 * calls the operations or the listings, and wraps what comes back as an Answer. Commands that only
 * change something answer null through serialize_unit_result, the two listings answer serialized
 * JSON, and duplication answers the new id. The id from the interface goes through
 * current_instance before an operation uses it, except for the launch settings, which take the raw
 * id and game_dir().
 */
#include "instances/commands.h"

#include "core/game_dir.h"
#include "instances/instance_ops.h"
#include "instances/listing.h"
#include "instances/screenshots.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Path> kId{"id"};
constexpr Arg<Kind::Text> kName{"name"};
constexpr Arg<Kind::Text> kVersion{"version"};
constexpr Arg<Kind::Bool> kCustom{"custom"};
constexpr Arg<Kind::U32> kRamGb{"ramGb"};
constexpr Arg<Kind::Path> kJava{"java", PathFrom::JavaNamed};
constexpr Arg<Kind::Text> kJvmArgs{"jvmArgs"};
}  // namespace

using namespace instances;

// The listing, duplicate, delete and screenshot commands run on the blocking
// pool, so their bodies do the file work directly.
void bind_instances_commands(Dispatcher& d) {
  d.bind({"list_instances", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(serialize_instance_summaries(list_instance_summaries(game_dir())));
  });
  d.bind({"create_instance", Runs::Immediate, {kId, kName, kVersion}},
         [](App&, const Args& a) -> Result<Answer> {
    return serialize_unit_result(create_instance(current_instance(a[kId]), a[kName], a[kVersion]));
  });
  // The App is handed on because renaming and deleting first ask whether the instance's game is
  // running.
  d.bind({"rename_instance", Runs::Immediate, {kId, kName}}, [](App& app, const Args& a) -> Result<Answer> {
    return serialize_unit_result(rename_instance(app, current_instance(a[kId]), a[kName]));
  });
  d.bind({"duplicate_instance", Runs::Blocking, {kId, kName}}, [](App&, const Args& a) -> Result<Answer> {
    // A failure leaves the lambda here with its error; otherwise the interface gets the id it
    // needs to address the copy.
    OSTREL_TRY(std::string id, duplicate_instance_blocking(current_instance(a[kId]), a[kName]));
    return Answer::of(Json(id));
  });
  d.bind({"delete_instance", Runs::Blocking, {kId}}, [](App& app, const Args& a) -> Result<Answer> {
    return serialize_unit_result(delete_instance_blocking(app, current_instance(a[kId])));
  });
  d.bind({"set_instance_launch",
          Runs::Immediate,
          {kId, kName, kVersion, kCustom, kRamGb, kJava, kJvmArgs}},
         [](App&, const Args& a) -> Result<Answer> {
    // The fields are filled by position, so this order must match LaunchSettingsRequest. Swapping
    // java and jvmArgs, both text there, would still compile.
    LaunchSettingsRequest r{a[kId], a[kName], a[kVersion], a[kCustom], a[kRamGb], a[kJava], a[kJvmArgs]};
    return serialize_unit_result(set_instance_launch(game_dir(), r));
  });
  d.bind({"list_screenshots", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(serialize_screenshots(list_screenshots_blocking(game_dir())));
  });
}

}  // namespace ostrel
