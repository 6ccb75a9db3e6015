/*
 * Ties six command names to the functions that list, switch and remove an instance's mods and
 * packs. A handler turns `instanceId` into a folder with current_instance, calls one function and
 * wraps its result as the answer. The handlers hold no state, and checks on names are left to the
 * functions they call.
 */
#include "mods/commands.h"

#include "instances/instance_ops.h"
#include "mods/mod_files.h"
#include "mods/packs.h"

namespace ostrel {

namespace {
// One constant serves both as the declaration in a command's argument list and as the index into
// Args, so a handler should read only arguments its own bind lists.
constexpr Arg<Kind::Path> kInstanceId{"instanceId"};
constexpr Arg<Kind::Path> kFile{"file"};
constexpr Arg<Kind::Bool> kEnabled{"enabled"};
constexpr Arg<Kind::Text> kKind{"kind"};
constexpr Arg<Kind::Path> kName{"name"};
}  // namespace

using namespace mods;

void bind_mods_commands(Dispatcher& d) {
  d.bind({"list_mods", Runs::Immediate, {kInstanceId}}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(serialize_mod_files(list_mod_files(current_instance(a[kInstanceId]))));
  });
  d.bind({"set_mod_enabled",
          Runs::Immediate,
          {kInstanceId, kFile, kEnabled}},
         [](App&, const Args& a) -> Result<Answer> {
    // Switching renames the file, so the new name is answered; the caller needs it to address the
    // mod again.
    OSTREL_TRY(std::string name, set_mod_enabled(current_instance(a[kInstanceId]), a[kFile], a[kEnabled]));
    return Answer::of(Json(name));
  });
  d.bind({"remove_mod", Runs::Immediate, {kInstanceId, kFile}}, [](App&, const Args& a) -> Result<Answer> {
    return instances::serialize_unit_result(remove_mod(current_instance(a[kInstanceId]), a[kFile]));
  });
  d.bind({"list_packs", Runs::Immediate, {kInstanceId, kKind}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(PackList list, list_packs(current_instance(a[kInstanceId]), a[kKind]));
    return Answer::of(list.to_json());
  });
  // A pack's name is its file name in its folder.
  d.bind({"set_pack_enabled",
          Runs::Immediate,
          {kInstanceId, kKind, kName, kEnabled}},
         [](App&, const Args& a) -> Result<Answer> {
    return instances::serialize_unit_result(
        set_pack_enabled(current_instance(a[kInstanceId]), a[kKind], a[kName], a[kEnabled]));
  });
  d.bind({"remove_pack",
          Runs::Immediate,
          {kInstanceId, kKind, kName}},
         [](App&, const Args& a) -> Result<Answer> {
    return instances::serialize_unit_result(remove_pack(current_instance(a[kInstanceId]), a[kKind], a[kName]));
  });
}

}  // namespace ostrel
