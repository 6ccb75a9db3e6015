/*
 * Declares the launch command's arguments as typed keys, turns the decoded values into one
 * LaunchRequest with the defaults filled in, and writes the answer of a start as JSON. The key
 * constants join the first two steps: the constant listed in the argument specification is also
 * the one that reads the value back, so a name and its kind are stated once.
 */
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

namespace {
// kSkinArg keeps this record's address, so the record must be declared before it and live as long
// as the program.
const RecordSpec kSkin{"SkinPayload", {{"wide", Kind::Text}, {"slim", Kind::Text}}, 2};
constexpr Arg<Kind::Text> kVersion{"version"};
constexpr Arg<Kind::OptPath> kInstanceId{"instanceId"};
constexpr Arg<Kind::OptText> kInstanceName{"instanceName"};
constexpr Arg<Kind::OptText> kUsername{"username"};
constexpr Arg<Kind::OptU32> kRamGb{"ramGb"};
constexpr Arg<Kind::OptText> kJvmArgs{"jvmArgs"};
constexpr Arg<Kind::OptText> kPriority{"priority"};
constexpr Arg<Kind::OptBool> kHideVizovide{"hideVizovide"};
constexpr Arg<Kind::OptText> kBackup{"backup"};
constexpr Arg<Kind::OptText> kAccountId{"accountId"};
constexpr Arg<Kind::OptBool> kDiscord{"discord"};
constexpr Arg<Kind::OptText> kServer{"server"};
constexpr Arg<Kind::OptRecord> kSkinArg{"skin", &kSkin};
constexpr Arg<Kind::OptPath> kJavaPath{"javaPath", PathFrom::JavaNamed};
}  // namespace

// Built on the first call and then kept, so the reference stays valid. A new argument needs its
// constant here as well as a read in launch_request_from_args.
const std::vector<ArgSpec>& launch_request_args() {
  static const std::vector<ArgSpec> args = {kVersion,  kInstanceId, kInstanceName, kUsername, kRamGb,
                                            kJvmArgs,  kPriority,   kHideVizovide, kBackup,   kAccountId,
                                            kDiscord,  kServer,     kSkinArg,      kJavaPath};
  return args;
}

LaunchRequest launch_request_from_args(const Args& a) {
  LaunchRequest r;
  r.version = a[kVersion];
  // Trimming serves the blank test alone: an id of " a " is stored with its spaces, and a blank
  // one leaves "default".
  if (auto id = a[kInstanceId]; id && !trim_unicode(*id).empty()) r.instance_id = *id;
  // Must follow the id, which is the fallback: id "abc" without a name gives the name "abc".
  r.instance_name = a[kInstanceName].value_or(r.instance_id);
  r.username = a[kUsername].value_or("");
  r.ram_gb = a[kRamGb].value_or(4);
  if (auto j = a[kJvmArgs]) r.jvm_args = split_white_space(*j);
  r.priority = parse_priority(a[kPriority].value_or("normal"));
  r.hide_vizovide = a[kHideVizovide].value_or(false);
  // An empty text counts as no mode, just as an empty account id below counts as an offline
  // launch.
  if (auto b = a[kBackup]; b && !b->empty()) r.backup = *b;
  if (auto acc = a[kAccountId]; acc && !acc->empty()) r.account_id = *acc;
  r.discord = a[kDiscord].value_or(false);
  r.server = a[kServer];
  if (const Json* s = a[kSkinArg]) {
    SkinPayload p;
    p.wide = json_string_at(*s, "/wide");
    p.slim = json_string_at(*s, "/slim");
    r.skin = std::move(p);
  }
  if (auto j = a[kJavaPath]; j && !trim_unicode(*j).empty()) r.java_path = *j;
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
