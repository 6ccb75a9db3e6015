#include "game/launch_request.h"

#include "core/json_record.h"
#include "core/text.h"

namespace ostrel::game {

Priority parse_priority(std::string_view text) {
  if (text == "realtime") return Priority::Realtime;
  if (text == "high") return Priority::High;
  return Priority::Normal;
}

std::string_view priority_name(Priority p) {
  switch (p) {
    case Priority::High: return "High";
    case Priority::Realtime: return "Realtime";
    default: return "Normal";
  }
}

const std::vector<ArgSpec>& launch_request_args() {
  static const RecordSpec skin{"SkinPayload", {{"wide", Kind::Text}, {"slim", Kind::Text}}, 2};
  static const std::vector<ArgSpec> args = {
      {"version", Kind::Text},
      {"instanceId", Kind::OptPath},
      {"instanceName", Kind::OptText},
      {"username", Kind::OptText},
      {"ramGb", Kind::OptU32},
      {"jvmArgs", Kind::OptText},
      {"priority", Kind::OptText},
      {"hideVizovide", Kind::OptBool},
      {"backup", Kind::OptText},
      {"accountId", Kind::OptText},
      {"discord", Kind::OptBool},
      {"server", Kind::OptText},
      {"skin", Kind::OptRecord, &skin},
      {"javaPath", Kind::OptPath},
  };
  return args;
}

LaunchRequest launch_request_from_args(const Args& a) {
  LaunchRequest r;
  r.version = a.text("version");
  if (auto id = a.opt_text("instanceId"); id && !trim_unicode(*id).empty()) r.instance_id = *id;
  r.instance_name = a.opt_text("instanceName").value_or(r.instance_id);
  r.username = a.opt_text("username").value_or("");
  r.ram_gb = a.opt_u32("ramGb").value_or(4);
  if (auto j = a.opt_text("jvmArgs")) r.jvm_args = split_white_space(*j);
  r.priority = parse_priority(a.opt_text("priority").value_or("normal"));
  r.hide_vizovide = a.opt_flag("hideVizovide").value_or(false);
  if (auto b = a.opt_text("backup"); b && !b->empty()) r.backup = *b;
  if (auto acc = a.opt_text("accountId"); acc && !acc->empty()) r.account_id = *acc;
  r.discord = a.opt_flag("discord").value_or(false);
  r.server = a.opt_text("server");
  if (const Json* s = a.opt_record("skin")) {
    SkinPayload p;
    p.wide = json_string_at(*s, "/wide");
    p.slim = json_string_at(*s, "/slim");
    r.skin = std::move(p);
  }
  if (auto j = a.opt_text("javaPath"); j && !trim_unicode(*j).empty()) r.java_path = *j;
  return r;
}

OrderedJson launch_result_json(const LaunchResult& r) {
  return json_record({
      {"mode", r.mode},
      {"title", r.title},
      {"message", r.message},
      {"versionId", or_null(r.version_id)},
      {"java", or_null(r.java)},
      {"pid", or_null(r.pid)},
      {"javaNote", or_null(r.java_note)},
  });
}

}  // namespace ostrel::game
