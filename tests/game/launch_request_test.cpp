/*
 * Checks the way from a JSON text of launch arguments to a LaunchRequest, and the JSON made from a
 * LaunchResult. One helper parses the text, decodes it against the request's argument list and
 * converts the outcome, so a request test covers the three steps together.
 */
#include <gtest/gtest.h>

#include "core/dispatch.h"
#include "game/launch_request.h"

namespace ostrel::game {
namespace {

LaunchRequest from(const std::string& json) {
  auto parsed = parse_invoke_args(json);
  EXPECT_TRUE(parsed.ok());
  auto args = decode_args({"launch_minecraft", Runs::TaskWithBlockingSteps, launch_request_args()}, *parsed);
  EXPECT_TRUE(args.ok()) << (args.ok() ? "" : args.error());
  return launch_request_from_args(*args);
}

TEST(LaunchRequestDefaults, Applied) {
  LaunchRequest r = from(R"({"version":"Release 1.20.1"})");
  EXPECT_EQ(r.version, "Release 1.20.1");
  EXPECT_EQ(r.instance_id, "default");
  EXPECT_EQ(r.instance_name, "default");
  EXPECT_EQ(r.username, "");
  EXPECT_EQ(r.ram_gb, 4u);
  EXPECT_TRUE(r.jvm_args.empty());
  EXPECT_EQ(r.priority, Priority::Normal);
  EXPECT_FALSE(r.hide_vizovide);
  EXPECT_FALSE(r.backup);
  EXPECT_FALSE(r.account_id);
  EXPECT_FALSE(r.discord);
  EXPECT_FALSE(r.server);
  EXPECT_FALSE(r.skin);
  EXPECT_FALSE(r.java_path);
}

TEST(LaunchRequestDefaults, TextsAsSent) {
  // Blank texts are treated field by field: an empty instanceName and a blank backup stay as sent,
  // while an empty accountId and a blank javaPath count as not given. "High" is not an accepted
  // spelling and falls back to Normal, and a sent 0 for ramGb is not replaced by 4.
  LaunchRequest r = from(R"({"version":"v","instanceId":" a ","instanceName":"","jvmArgs":"  -Xss2M \t -Dx=1  ",)"
                         R"("priority":"High","backup":" ","accountId":"","javaPath":"  ","skin":["W","S"],"ramGb":0})");
  EXPECT_EQ(r.instance_id, " a ");
  EXPECT_EQ(r.instance_name, "");
  EXPECT_EQ(r.jvm_args, (std::vector<std::string>{"-Xss2M", "-Dx=1"}));
  EXPECT_EQ(r.priority, Priority::Normal);
  EXPECT_EQ(r.backup, " ");
  EXPECT_FALSE(r.account_id);
  EXPECT_FALSE(r.java_path);
  ASSERT_TRUE(r.skin);
  EXPECT_EQ(r.skin->wide, "W");
  EXPECT_EQ(r.skin->slim, "S");
  EXPECT_EQ(r.ram_gb, 0u);

  // An instanceId of spaces alone does take the default. A skin object is read by key, so slim
  // coming first does not swap the two.
  r = from(R"({"version":"v","instanceId":"   ","priority":"realtime","skin":{"slim":"S","wide":"W"}})");
  EXPECT_EQ(r.instance_id, "default");
  EXPECT_EQ(r.instance_name, "default");
  EXPECT_EQ(r.priority, Priority::Realtime);
  EXPECT_EQ(r.skin->wide, "W");
}

TEST(LaunchResultShape, SevenKeysInOrder) {
  // Optionals left unset must appear as null, not drop out.
  LaunchResult r;
  r.message = "m";
  EXPECT_EQ(dump_compact(launch_result_json(r)),
            R"({"mode":"started","title":"Игра запускается!","message":"m","versionId":null,"java":null,"pid":null,"javaNote":null})");
  EXPECT_EQ(priority_name(Priority::High), "High");
}

}  // namespace
}  // namespace ostrel::game
