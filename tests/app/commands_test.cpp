// The commands the program answers, as the modules bind them: the contract's
// names and counts, and the exact texts for arguments missing or mistyped.
#include <gtest/gtest.h>

#include <set>

#include "commands.h"
#include "modrinth/search.h"
#include "support/run_ostrel.h"

namespace ostrel {
namespace {

// A dispatcher with the program's real bindings over an app built from empty parts. That is enough
// here, as the tests only look commands up and decode arguments and never run one.
struct Bound {
  App app{App::Parts{}};
  // Takes app, so it must stay declared after it.
  Dispatcher d{app};
  Bound() { bind_all_commands(d); }
};

// Looks a command up in one shared table. The table is static, so the returned reference stays
// valid after the call. An unknown name aborts the whole test program, as there is no spec to
// return and it means the test itself is wrong.
const CommandSpec& command(std::string_view name) {
  static Bound b;
  const CommandSpec* decl = b.d.find(name);
  if (!decl) std::abort();
  return *decl;
}

TEST(CommandTable, HasEveryCommandOnceWithTheContractCounts) {
  Bound b;
  const auto specs = b.d.commands();
  EXPECT_EQ(specs.size(), 66u);
  std::set<std::string_view> names;
  int immediate = 0, task = 0, pool = 0, step = 0;
  for (const CommandSpec* s : specs) {
    // insert reports false for a name already in the set, so a command bound twice is named in the
    // failure.
    EXPECT_TRUE(names.insert(s->name).second) << s->name;
    // Every way of running has its own counter; the two task kinds are added together below.
    switch (s->runs) {
      case Runs::Immediate: ++immediate; break;
      case Runs::Task: ++task; break;
      case Runs::Blocking: ++pool; break;
      case Runs::TaskWithBlockingSteps: ++step; break;
    }
  }
  // The groups must add up to the size above: 24 + 23 + 19 = 66. Of the 23 tasks 6 have blocking
  // steps, which leaves 17 plain ones. A new command changes the total and at least one of these.
  EXPECT_EQ(immediate, 24);
  EXPECT_EQ(task + step, 23);
  EXPECT_EQ(step, 6);
  EXPECT_EQ(pool, 19);
}

struct DecodeCase {
  const char* command;
  // The raw JSON text of the call. It may be empty, which must give the same answer as an empty
  // object.
  const char* args;
  const char* error;  // nullptr: decodes
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, AnswersTheExactText) {
  const auto& c = GetParam();
  auto parsed = parse_invoke_args(c.args);
  ASSERT_TRUE(parsed.ok());
  // Parsing must succeed for every row, so the errors in the table all come from decoding against
  // the command's spec.
  auto r = decode_args(command(c.command), *parsed);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << c.args;
    // The whole text is compared, not a part, so rewording a decoder message breaks the rows that
    // expect it.
    EXPECT_EQ(r.error(), c.error);
  } else {
    EXPECT_TRUE(r.ok()) << r.error();
  }
}

// The ramGb rows mark the edges of u32: 0 and 4294967295 decode, while -1 and 4294967296 are
// refused as values and 4.5 as a type. Records may come as objects or as arrays in field order, so
// ["JEI",null] is a mod, but ["text"] is too short for a search query. Optional arguments may be
// absent or null, whereas null for a string is a type error, even for a field like loader that may
// be left out. A repeated field is refused instead of letting the last one win.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, DecodeTable,
    ::testing::Values(
        DecodeCase{"open_link", "{}",
                   "invalid args `url` for command `open_link`: command open_link missing required key url"},
        DecodeCase{"open_link", "", "invalid args `url` for command `open_link`: command open_link missing required key url"},
        DecodeCase{"list_mods", R"({"instance_id":"a"})",
                   "invalid args `instanceId` for command `list_mods`: command list_mods missing required key instanceId"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":4.5,"java":"","jvmArgs":""})",
                   "invalid args `ramGb` for command `set_instance_launch`: invalid type: floating point `4.5`, expected u32"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":-1,"java":"","jvmArgs":""})",
                   "invalid args `ramGb` for command `set_instance_launch`: invalid value: integer `-1`, expected u32"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":4294967296,"java":"","jvmArgs":""})",
                   "invalid args `ramGb` for command `set_instance_launch`: invalid value: integer `4294967296`, expected u32"},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":0,"java":"","jvmArgs":""})", nullptr},
        DecodeCase{"set_instance_launch",
                   R"({"id":"a","name":"b","version":"c","custom":true,"ramGb":4294967295,"java":"","jvmArgs":""})", nullptr},
        DecodeCase{"check_game_dir", R"({"path":null})",
                   "invalid args `path` for command `check_game_dir`: invalid type: null, expected a string"},
        DecodeCase{"launch_minecraft", R"({"version":"Release 1.20.1"})", nullptr},
        DecodeCase{"launch_minecraft", R"({"version":"Release 1.20.1","instanceId":null,"skin":null})", nullptr},
        DecodeCase{"launch_minecraft", R"({"version":"v","skin":["AAAA","BBBB"]})", nullptr},
        DecodeCase{"launch_minecraft", R"({"version":"v","skin":{"wide":"AAAA"}})",
                   "invalid args `skin` for command `launch_minecraft`: missing field `slim`"},
        DecodeCase{"launch_minecraft", R"({"version":"v","skin":{"wide":"A","wide":"B","slim":"C"}})",
                   "invalid args `skin` for command `launch_minecraft`: duplicate field `wide`"},
        DecodeCase{"launch_minecraft", R"({"version":"v","hideVizovide":"yes"})",
                   "invalid args `hideVizovide` for command `launch_minecraft`: invalid type: string \"yes\", expected a boolean"},
        DecodeCase{"news_feed", R"({"force":"true"})",
                   "invalid args `force` for command `news_feed`: invalid type: string \"true\", expected a boolean"},
        DecodeCase{"news_feed", "{}", nullptr},
        DecodeCase{"search_modrinth", R"({"query":["text","mod"]})", nullptr},
        DecodeCase{"search_modrinth", R"({"query":["text"]})",
                   "invalid args `query` for command `search_modrinth`: invalid length 1, expected struct SearchQuery with 6 elements"},
        DecodeCase{"search_modrinth", R"({"query":{"query":"x","projectType":"mod","loader":null}})",
                   "invalid args `query` for command `search_modrinth`: invalid type: null, expected a string"},
        DecodeCase{"install_mods", R"({"instanceId":"a","version":"v","mods":[{"name":"Sodium"},["JEI",null]]})", nullptr},
        DecodeCase{"install_mods", R"({"instanceId":"a","version":"v","mods":[{"projectId":"x"}]})",
                   "invalid args `mods` for command `install_mods`: missing field `name`"},
        DecodeCase{"export_mrpack", R"({"instanceId":"a","dest":"d","meta":{"name":"n","version":"1"},"include":["mods",3]})",
                   "invalid args `include` for command `export_mrpack`: invalid type: integer `3`, expected a string"},
        // Arguments that become file names, a pack's name among them.
        DecodeCase{"remove_pack", R"({"instanceId":"a","kind":"resourcepacks","name":"x.zip\n"})",
                   "invalid args `name` for command `remove_pack`: a path or file name with a NUL or control character"},
        DecodeCase{"export_mrpack", R"({"instanceId":"a","dest":"d","meta":["n","1"],"include":["mods","a\u0000b"]})",
                   "invalid args `include` for command `export_mrpack`: a path or file name with a NUL or control character"},
        DecodeCase{"launch_minecraft", R"({"version":"v","javaPath":"/jdk\u0007/java"})",
                   "invalid args `javaPath` for command `launch_minecraft`: a path or file name with a NUL or control character"},
        // A name that is only shown keeps what the player typed.
        DecodeCase{"rename_instance", R"({"id":"a","name":"A\tB"})", nullptr}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      // Commands repeat in the table and test names must be unique, so the row's index is added:
      // the first two rows become open_link_0 and open_link_1.
      return std::string(info.param.command) + "_" + std::to_string(info.index);
    });

// Fields left out of a record are filled in, so a handler can read loader and offset without
// asking whether they came. An unknown field is neither an error nor passed on.
TEST(Dispatcher, RecordsComeWithTheirDefaults) {
  auto parsed = parse_invoke_args(R"({"query":{"query":"x","projectType":"mod","extra":1}})");
  auto r = decode_args(command("search_modrinth"), *parsed);
  ASSERT_TRUE(r.ok());
  const Json& q = (*r)[Arg<Kind::Record>{"query", &modrinth::kSearchQueryRecord}];
  EXPECT_EQ(q["loader"], "");
  EXPECT_EQ(q["offset"], 0);
  EXPECT_FALSE(q.contains("extra"));
}

// A bytes payload carries no keys to look up. The refusal names the key that open_link requires,
// while game_dir_info decodes from the same input, so the payload is not an error in itself.
TEST(Dispatcher, BytesPayloadIsRefusedByKey) {
  InvokeArgs in;
  in.bytes_payload = true;
  auto r = decode_args(command("open_link"), in);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `url` for command `open_link`: command open_link expected a value for key url but the IPC "
            "call used a bytes payload");
  EXPECT_TRUE(decode_args(command("game_dir_info"), in).ok());
}

// What `ostrel commands` prints is what the page's bridge is checked against.
TEST(CommandTable, TheProgramPrintsItsBindings) {
  // Runs the built program, so its printed list is compared with the bindings made inside this
  // test.
  auto r = test::run_process({OSTREL_BIN, "commands"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json printed = r.answer();
  ASSERT_TRUE(printed.is_array()) << r.out;
  Bound b;
  // Equal counts keep the printed list from dropping or adding commands; the details are then
  // checked on a few of them.
  ASSERT_EQ(printed.size(), b.d.commands().size());
  // Indexed by name so that the checks do not depend on the order of printing. A missing command
  // makes at() throw, which fails the test.
  std::map<std::string, Json> by_name;
  for (const auto& c : printed) by_name[c.at("name").get<std::string>()] = c;
  const Json& launch = by_name.at("launch_minecraft");
  EXPECT_EQ(launch.at("runs"), "taskWithBlockingSteps");
  EXPECT_EQ(launch.at("args").size(), 14u);
  // The position is part of what is checked: version is the first of 14 arguments and skin the
  // thirteenth, at index 12.
  EXPECT_EQ(launch.at("args")[0], (Json{{"key", "version"}, {"kind", "text"}, {"optional", false}}));
  // A record argument also prints the name of its record type, which the text and pathList entries
  // do not have.
  EXPECT_EQ(launch.at("args")[12],
            (Json{{"key", "skin"}, {"kind", "record"}, {"optional", true}, {"record", "SkinPayload"}}));
  EXPECT_EQ(by_name.at("export_mrpack").at("args")[3],
            (Json{{"key", "include"}, {"kind", "pathList"}, {"optional", false}}));
  // A command without arguments prints an empty array, not a missing key.
  EXPECT_EQ(by_name.at("list_worlds"), (Json{{"name", "list_worlds"}, {"runs", "blocking"}, {"args", Json::array()}}));
  // A surplus argument is a usage error with its own exit code, 2.
  EXPECT_EQ(test::run_process({OSTREL_BIN, "commands", "extra"}).exit_code, 2);
}

}  // namespace
}  // namespace ostrel
