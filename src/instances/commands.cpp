#include "instances/commands.h"

#include "instances/instance_ops.h"
#include "instances/listing.h"
#include "instances/screenshots.h"

namespace ostrel {

using namespace instances;

// The table runs the listing, duplicate, delete and screenshot commands on the
// blocking pool already, so their bodies do the file work directly.
void bind_instances_commands(Dispatcher& d) {
  d.bind("list_instances", [](App&, const Args&) -> Result<Answer> {
    return Answer::of(serialize_instance_summaries(list_instance_summaries()));
  });
  d.bind("create_instance", [](App&, const Args& a) -> Result<Answer> {
    return serialize_unit_result(create_instance(a.text("id"), a.text("name"), a.text("version")));
  });
  d.bind("rename_instance", [](App& app, const Args& a) -> Result<Answer> {
    return serialize_unit_result(rename_instance(app, a.text("id"), a.text("name")));
  });
  d.bind("duplicate_instance", [](App&, const Args& a) -> Result<Answer> {
    OSTREL_TRY(std::string id, duplicate_instance_blocking(a.text("id"), a.text("name")));
    return Answer::of(Json(id));
  });
  d.bind("delete_instance", [](App& app, const Args& a) -> Result<Answer> {
    return serialize_unit_result(delete_instance_blocking(app, a.text("id")));
  });
  d.bind("set_instance_launch", [](App&, const Args& a) -> Result<Answer> {
    LaunchSettingsRequest r{a.text("id"), a.text("name"), a.text("version"), a.flag("custom"),
                            a.u32("ramGb"), a.text("java"), a.text("jvmArgs")};
    return serialize_unit_result(set_instance_launch(r));
  });
  d.bind("list_screenshots", [](App&, const Args&) -> Result<Answer> {
    return Answer::of(serialize_screenshots(list_screenshots_blocking()));
  });
}

}  // namespace ostrel
