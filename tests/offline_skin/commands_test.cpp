/*
 * Runs three commands through the built program and checks both the exit code and the JSON answer:
 * 0 with a result, 1 with an error text.
 */
#include <gtest/gtest.h>

#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

TEST(OfflineSkinCommands, AnsweredThroughTheProgram) {
  test::TempDir t;
  // The explicit length 6 keeps the zero byte, which would otherwise end the string.
  test::write_file(t / "s.png", std::string("\x89PNG\x00\x01", 6));
  auto bytes = test::invoke("read_skin_png", dump_compact(Json{{"path", (t / "s.png").string()}}));
  ASSERT_EQ(bytes.exit_code, 0) << bytes.err;
  EXPECT_EQ(bytes.answer(), Json::parse("[137,80,78,71,0,1]"));

  // s.jpg is never created, so the extension alone brings this refusal.
  auto refused = test::invoke("read_skin_png", dump_compact(Json{{"path", (t / "s.jpg").string()}}));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.answer(), "Скин — это файл .png");

  auto model = test::invoke("offline_skin_model", R"({"name":"Steve","version":"Release 1.7.10"})");
  ASSERT_EQ(model.exit_code, 0) << model.err;
  EXPECT_EQ(model.answer(), "wide");

  auto bad = test::invoke("resolve_offline_skin", R"({"nickname":"ab"})");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.answer(), "Никнейм: 3–16 символов, латиница, цифры и _");
}

}  // namespace
}  // namespace ostrel
