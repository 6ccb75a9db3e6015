#include "mods/commands.h"

#include "instances/instance_ops.h"
#include "mods/mod_files.h"
#include "mods/packs.h"

namespace ostrel {

using namespace mods;

void bind_mods_commands(Dispatcher& d) {
  d.bind({"list_mods", Runs::Immediate, {{"instanceId", Kind::Path}}}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(serialize_mod_files(list_mod_files(a.text("instanceId"))));
  });
  d.bind({"set_mod_enabled",
          Runs::Immediate,
          {{"instanceId", Kind::Path}, {"file", Kind::Path}, {"enabled", Kind::Bool}}},
         [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string name, set_mod_enabled(a.text("instanceId"), a.text("file"), a.flag("enabled")));
    return Answer::of(Json(name));
  });
  d.bind({"remove_mod", Runs::Immediate, {{"instanceId", Kind::Path}, {"file", Kind::Path}}}, [](App&, const Args& a) -> Result<Answer> {
    return instances::serialize_unit_result(remove_mod(a.text("instanceId"), a.text("file")));
  });
  d.bind({"list_packs", Runs::Immediate, {{"instanceId", Kind::Path}, {"kind", Kind::Text}}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(PackList list, list_packs(a.text("instanceId"), a.text("kind")));
    return Answer::of(list.to_json());
  });
  // A pack's name is its file name in its folder.
  d.bind({"set_pack_enabled",
          Runs::Immediate,
          {{"instanceId", Kind::Path}, {"kind", Kind::Text}, {"name", Kind::Path}, {"enabled", Kind::Bool}}},
         [](App&, const Args& a) -> Result<Answer> {
    return instances::serialize_unit_result(
        set_pack_enabled(a.text("instanceId"), a.text("kind"), a.text("name"), a.flag("enabled")));
  });
  d.bind({"remove_pack",
          Runs::Immediate,
          {{"instanceId", Kind::Path}, {"kind", Kind::Text}, {"name", Kind::Path}}},
         [](App&, const Args& a) -> Result<Answer> {
    return instances::serialize_unit_result(remove_pack(a.text("instanceId"), a.text("kind"), a.text("name")));
  });
}

}  // namespace ostrel
