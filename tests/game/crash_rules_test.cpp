/*
 * Checks how a finished game is explained and recorded. Console lines are matched against the
 * crash rules, and a fallback takes the reason from the crash report or the last error line. Other
 * tests pick the crash file that belongs to the run, update the play time and exit code in
 * instance.json, and fix the JSON text of the exit event. Files are made in temporary folders,
 * with write times set by hand where age decides.
 */
#include <gtest/gtest.h>

#include "core/instance_json.h"
#include "game/crash_analysis.h"
#include "game/game_exit.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {
namespace fs = std::filesystem;

// Numbers the lines from 1 in the order given, so an expected line is the position in the list.
// The levels are string views, so callers pass literals that outlive the result.
std::vector<ConsoleLine> console(std::vector<std::pair<std::string, std::string_view>> texts) {
  std::vector<ConsoleLine> out;
  uint64_t n = 0;
  for (auto& [text, level] : texts) out.push_back({++n, level, text, false});
  return out;
}

TEST(CrashRules, TableOrderAndNamedLine) {
  struct Case {
    std::vector<std::pair<std::string, std::string_view>> lines;
    const char* title;
    // A part of the hint, not all of it. The Mixin cases include the words on both sides of the
    // inserted mod and configuration, so they also prove that nothing is inserted when neither is
    // known.
    const char* hint_has;
    uint64_t line;
  } cases[] = {
      // Table order wins over position.
      {{{"java.lang.OutOfMemoryError: Java heap space", "error"},
        {"# A fatal error has been detected by the Java Runtime Environment:", "fatal"}},
       "Сбой виртуальной машины Java", "hs_err_pid", 2},
      {{{"x", "info"}, {"java.lang.OutOfMemoryError: Metaspace", "error"}}, "Игре не хватило памяти", "ОЗУ", 2},
      {{{"java.lang.UnsupportedClassVersionError: foo has been compiled by a more recent version of the Java Runtime",
         "error"}},
       "Нужна более новая Java", "Java", 1},
      {{{"net.fabricmc.loader.impl.FormattedException: Found duplicate mods", "error"}},
       "Один мод установлен дважды", "копию", 1},
      {{{"Mod resolution failed", "error"}, {"noise", "info"}, {" - Mod 'Sodium' (sodium) requires fabric-api", "info"}},
       "Не хватает зависимости или моды несовместимы", "Точное имя", 3},
      {{{"Mod resolution failed", "error"}, {"noise", "info"}}, "Не хватает зависимости или моды несовместимы",
       "Точное имя", 1},
      {{{"Mixin apply failed sodium.mixins.json:Foo from mod sodium", "error"}}, "Конфликт модов (Mixin)",
       "код игры (мод sodium, sodium.mixins.json). Отключите", 1},
      {{{"MixinApplyError from mod iris", "error"}}, "Конфликт модов (Mixin)", "код игры (мод iris). Отключите", 1},
      {{{"InvalidInjectionException in [lithium.mixins.json]", "error"}}, "Конфликт модов (Mixin)",
       "код игры (конфигурация lithium.mixins.json). Отключите", 1},
      {{{"Critical injection failure", "error"}}, "Конфликт модов (Mixin)", "код игры. Отключите", 1},
      {{{"GLFW error 65542: WGL: The driver does not appear to support OpenGL", "error"}},
       "Видеодрайвер не поддерживает OpenGL", "NVIDIA", 1},
      {{{"[LWJGL] GLFW_VERSION_UNAVAILABLE error", "info"}, {"GLX: Failed to create context: GLXBadFBConfig", "warn"}},
       "Видеодрайвер не поддерживает OpenGL", "NVIDIA", 2},
      {{{"libGL error: failed to load driver: iris", "warn"}}, "Видеодрайвер не поддерживает OpenGL", "NVIDIA", 1},
  };
  for (const auto& c : cases) {
    auto r = match_crash_rules(console(c.lines));
    // Stops the test on no match, as the checks below read through r.
    ASSERT_TRUE(r) << c.title;
    EXPECT_EQ(r->title, c.title);
    EXPECT_NE(r->hint.find(c.hint_has), std::string::npos) << r->hint;
    EXPECT_EQ(r->line, c.line) << c.title;
  }
  EXPECT_FALSE(match_crash_rules(console({{"all fine", "info"}})));
}

TEST(CrashRules, Tokens) {
  // The three escaped bytes are the UTF-8 ideographic space, which separates tokens like ASCII
  // blanks do. Neighbouring separators and the trailing spaces give no empty tokens.
  auto t = split_log_tokens("a 'b'\t\"c\"(d)[e]:f,g\xE3\x80\x80h  ");
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.end()),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
}

TEST(CrashFallbacks, ReportDescriptionThenLastError) {
  // The CRLF endings, the space after the description and the indent of the exception must all be
  // trimmed, or neither the title nor the console search would match.
  std::string report = "---- Minecraft Crash Report ----\r\nDescription: Rendering overlay \r\n\r\n"
                       "  java.lang.IllegalStateException: boom  \r\n\tat x\r\n";
  auto lines = console({{"java.lang.IllegalStateException: boom", "error"},
                        {"again java.lang.IllegalStateException: boom", "info"},
                        {"later", "info"}});
  CrashReason r = choose_crash_reason(lines, report);
  EXPECT_EQ(r.title, "Игра упала: Rendering overlay");
  EXPECT_EQ(r.hint, "Причина — в первой строке исключения ниже и в отчёте о сбое.");
  EXPECT_EQ(r.line, 2u);  // the newest line holding the exception

  // Not in the console: the detail comes from the report.
  r = choose_crash_reason(console({{"other", "info"}}), report);
  // The exception is on no console line, so there is no number to point to.
  EXPECT_EQ(r.line, std::nullopt);
  EXPECT_EQ(r.detail, "java.lang.IllegalStateException: boom");

  r = choose_crash_reason(console({{"java.io.IOException: x", "error"}, {"Error later but info", "info"}}),
                          std::string("no description here"));
  EXPECT_EQ(r, (CrashReason{"Игра завершилась с ошибкой", "Последняя ошибка в журнале — ниже.",
                            "java.io.IOException: x", 1}));

  // With neither lines nor a report, the reason still has a title and a hint, while detail and
  // line stay empty.
  r = choose_crash_reason({}, std::nullopt);
  EXPECT_EQ(r, (CrashReason{"Игра завершилась с ошибкой",
                            "В журнале нет явной ошибки. Проверьте отчёт о сбое и последние строки консоли.",
                            std::nullopt, std::nullopt}));

  // A detail is cut to 300 characters, not bytes.
  std::string cyr;
  for (int i = 0; i < 310; ++i) cyr += "ж";
  r = choose_crash_reason(console({{"java.lang.Error " + cyr, "error"}}), std::nullopt);
  // The prefix is 16 one-byte characters, which leaves 284 of the 310 Cyrillic letters at two
  // bytes each: 16 + 568 = 584 bytes.
  EXPECT_EQ(r.detail->size(), std::string("java.lang.Error ").size() + (300 - 16) * 2);
  EXPECT_EQ(dump_compact(crash_reason_json(r)).substr(0, 10), R"({"title":")");
}

TEST(CrashFile, NewestOfTheRunWins) {
  test::TempDir d;
  // The file system's own clock, so that the start of the run compares directly with write times.
  auto now = fs::file_time_type::clock::now();
  // Sets the age explicitly, in seconds from the start of the run, as files written moments apart
  // could get equal times.
  auto at = [&](const std::string& rel, int seconds) {
    test::write_file(d / rel, "x");
    fs::last_write_time(d / rel, now + std::chrono::seconds(seconds));
  };
  at("crash-reports/old.txt", -100);
  // A report from 100 seconds before the start belongs to an earlier run and is not offered.
  EXPECT_EQ(find_crash_file(d.path(), now), std::nullopt);
  at("crash-reports/crash-1.txt", 5);
  at("hs_err_pid42.log", 10);
  at("HS_ERR_pid1.log", 20);  // case matters
  EXPECT_EQ(find_crash_file(d.path(), now), d / "hs_err_pid42.log");
  at("crash-reports/crash-2.txt", 30);
  // Reports and hs_err files compete by time alone: 30 seconds beats 10, though they lie in
  // different folders.
  EXPECT_EQ(find_crash_file(d.path(), now), d / "crash-reports/crash-2.txt");
}

TEST(GameExitStatistics, PlayTimeAndExitCode) {
  // The play time adds up only from a usable stored value: 100 + 5 gives 105, while 12.5, -3 and
  // "x" count as nothing and leave just the new seconds. A missing exit code is stored as null.
  struct Case {
    const char* before;
    uint64_t seconds;
    std::optional<int32_t> code;
    const char* play_time;
    const char* exit_code;
  } cases[] = {
      {R"({"playTime":12.5})", 7, 0, "7", "0"},
      {R"({"playTime":-3})", 7, 1, "7", "1"},
      {R"({"playTime":"x","other":[1]})", 2, std::nullopt, "2", "null"},
      {R"({"playTime":100})", 5, -134, "105", "-134"},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    test::write_file(d / "inst/instance.json", c.before);
    write_exit_statistics(d / "inst", c.seconds, c.code);
    Json o = read_instance_object(d / "inst/instance.json");
    EXPECT_EQ(dump_compact(o["playTime"]), c.play_time) << c.before;
    EXPECT_EQ(dump_compact(o["lastExitCode"]), c.exit_code) << c.before;
    // None of the starting files has this key, so it must have been filled in on the way.
    EXPECT_TRUE(o.contains("created"));
    // Keys that the statistics do not touch must survive the rewrite.
    if (std::string(c.before).find("other") != std::string::npos) {
      EXPECT_EQ(o["other"], Json::array({1}));
    }
  }
  // A file that is no JSON keeps its id and version: it is left as it is.
  test::TempDir d;
  test::write_file(d / "inst/instance.json", "not json");
  write_exit_statistics(d / "inst", 1, 0);
  EXPECT_EQ(test::read_file(d / "inst/instance.json"), "not json");
}

TEST(GameExitEventShape, KeysInOrder) {
  // The fields are filled by position, so the order of the members in the struct matters here.
  GameExitEvent e{"i", "n", std::nullopt, true, 3, "/l", std::nullopt, CrashReason{"t", "h", std::nullopt, std::nullopt}};
  // Compared as text, so the order of the keys counts too, and empty values must appear as null
  // instead of being left out.
  EXPECT_EQ(dump_compact(game_exit_json(e)),
            R"({"instanceId":"i","instanceName":"n","code":null,"crashed":true,"seconds":3,"log":"/l",)"
            R"("crashReport":null,"reason":{"title":"t","hint":"h","detail":null,"line":null}})");
}

}  // namespace
}  // namespace ostrel::game
