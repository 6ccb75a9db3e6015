/*
 * Turns the console lines of a run and the text of its crash report into one reason to show: a
 * title, a hint and, where one is found, the line that proves it. The sources are tried from the
 * most specific to the vaguest: the rule table, then the report's description, then the last error
 * line, with a general answer when all of them give nothing. The reasons are built by the same
 * helper, which sets how a line is quoted. Finding the crash file on disk is a separate step whose
 * result is not read here.
 */
#include "game/crash_analysis.h"

#include <algorithm>

#include "core/json_record.h"
#include "core/text.h"
#include "platform/files.h"

namespace ostrel::game {
namespace {

bool contains_any(std::string_view text, const std::vector<std::string_view>& patterns) {
  for (auto p : patterns)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

// How a rule uses its match. Matched quotes the line that matched, RequiresAfter quotes a later
// line that is likelier to name the mod, and MixinPart quotes the matched line and fills the {} of
// the hint with names taken from it.
enum class Named { Matched, RequiresAfter, MixinPart };

struct Rule {
  std::vector<std::string_view> patterns;
  const char* title;
  const char* hint;
  Named named = Named::Matched;
};

// The order is a priority, so a new rule belongs above those it should win over. Patterns are
// plain case-sensitive substrings, and one of them is enough. A hint with {} needs
// Named::MixinPart, since the braces would otherwise be shown as they are.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = {
      {{"A fatal error has been detected by the Java Runtime Environment"},
       "Сбой виртуальной машины Java",
       "Чаще всего виноват видеодрайвер или нестабильный разгон. Обновите драйвер видеокарты. Подробный отчёт JVM — "
       "файл hs_err_pid*.log в папке установки."},
      {{"java.lang.OutOfMemoryError"},
       "Игре не хватило памяти",
       "Выделите больше ОЗУ в «Настройки → Игра и Графика» или уберите тяжёлые моды и шейдеры."},
      {{"UnsupportedClassVersionError", "Unsupported class file major version",
        "compiled by a more recent version of the Java Runtime"},
       "Нужна более новая Java",
       "Какой-то мод собран под более новую Java, чем требует эта версия игры. Обновите мод или возьмите версию, "
       "подходящую к вашей версии Minecraft."},
      {{"Found duplicate mods", "DuplicateModsFoundException", "Duplicate mods found", "is loaded from multiple"},
       "Один мод установлен дважды",
       "Удалите лишнюю копию мода во вкладке «Моды и Сборки → Установленные»."},
      {{"Incompatible mods found", "Incompatible mod set", "Could not find required mod",
        "Missing or unsupported mandatory dependencies", "requires any version of", "requires version",
        "Mod resolution failed"},
       "Не хватает зависимости или моды несовместимы",
       "Установите недостающий мод или уберите несовместимый. Точное имя — в строке ниже.",
       Named::RequiresAfter},
      {{"Mixin apply failed", "MixinApplyError", "InvalidInjectionException", "MixinTransformerError",
        "Mixin transformation of", "failed injection check", "Critical injection failure",
        "MixinPreProcessorException"},
       "Конфликт модов (Mixin)",
       "Два мода меняют один и тот же код игры{}. Отключите недавно добавленные моды по одному, чтобы найти пару.",
       Named::MixinPart},
      // The Windows driver messages, then what GLFW, GLX and Mesa print on
      // Linux when the driver cannot give the game an OpenGL context.
      {{"GLFW error 65542", "WGL: The driver does not appear to support OpenGL", "Pixel format not accelerated",
        "Failed to create the GLFW window", "Couldn't set pixel format", "GLX: Failed to create context",
        "GLX: No GLXFBConfigs returned", "GLX: Failed to find a suitable GLXFBConfig", "GLX: GLX version 1.3 is required",
        "GLXBadFBConfig", "libGL error: failed to load driver", "libGL error: No matching fbConfigs or visuals found"},
       "Видеодрайвер не поддерживает OpenGL",
       "Установите драйвер видеокарты с сайта производителя (NVIDIA, AMD, Intel). Стандартный драйвер Windows OpenGL "
       "не умеет."},
  };
  return table;
}

// Gives the text for the {} of the mixin hint. For "demo.mixins.json:Foo from mod demo" the colon
// splits off the config name and the token after "from mod" is the mod, which gives " (мод demo,
// demo.mixins.json)". The leading space belongs to the result, so that an empty one leaves the
// hint's sentence whole.
std::string mixin_part(std::string_view text) {
  auto tokens = split_log_tokens(text);
  std::optional<std::string_view> config, mod;
  for (auto t : tokens)
    if (t.ends_with(".json") && t.find("mixins") != std::string_view::npos) {
      config = t;
      break;
    }
  if (tokens.size() >= 3)
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
      if (tokens[i] == "from" && tokens[i + 1] == "mod") {
        mod = tokens[i + 2];
        break;
      }
  if (mod && config) return " (мод " + std::string(*mod) + ", " + std::string(*config) + ")";
  if (mod) return " (мод " + std::string(*mod) + ")";
  if (config) return " (конфигурация " + std::string(*config) + ")";
  return {};
}

// Replaces the first {} alone and returns a template without one unchanged. Braces inside the
// value are not looked at again.
std::string fill(std::string_view tmpl, std::string_view value) {
  std::string out(tmpl);
  if (auto p = out.find("{}"); p != std::string::npos) out.replace(p, 2, value);
  return out;
}

}  // namespace

OrderedJson crash_reason_json(const CrashReason& r) {
  return json_record({
      {"title", r.title},
      {"hint", r.hint},
      {"detail", or_null(r.detail)},
      {"line", or_null(r.line)},
  });
}

// With a null line both detail and line stay empty. Otherwise the number is the console's own n,
// which need not equal the index in the vector.
CrashReason make_crash_hint(std::string title, std::string hint, const ConsoleLine* line) {
  CrashReason r{std::move(title), std::move(hint), std::nullopt, std::nullopt};
  if (line) {
    r.line = line->n;
    r.detail = first_chars(trim_unicode(line->text), 300);
  }
  return r;
}

// The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_log_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  // Drops empty pieces, so neighbouring separators such as ": [" produce no token.
  auto flush = [&](size_t end) {
    if (end > start) out.push_back(text.substr(start, end - start));
  };
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A sequence cut off by the end of the text is shortened to the bytes left, so i stops exactly
    // at the end.
    size_t len = std::min(utf8_seq_len(c), text.size() - i);
    bool sep = false;
    if (len == 1) {
      sep = std::string_view("'\"()[]:,").find(static_cast<char>(c)) != std::string_view::npos || is_white_space(c);
    } else {
      // A longer sequence separates when it decodes to a single white-space character. Anything
      // else, broken bytes included, stays part of the token.
      auto cps = utf8_decode(text.substr(i, len));
      sep = cps.size() == 1 && is_white_space(cps[0]);
    }
    if (sep) {
      flush(i);
      start = i + len;
    }
    i += len;
  }
  // The last token has no separator after it to flush it.
  flush(text.size());
  return out;
}

std::optional<CrashReason> match_crash_rules(const std::vector<ConsoleLine>& lines) {
  for (const Rule& rule : rules()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!contains_any(lines[i].text, rule.patterns)) continue;
      const ConsoleLine* named = &lines[i];
      std::string hint = rule.hint;
      if (rule.named == Named::RequiresAfter) {
        // Starts below the matched line, which is often just a heading. When no later line fits,
        // the matched line stays the one quoted.
        for (size_t k = i + 1; k < lines.size(); ++k)
          if (contains_any(lines[k].text, {"requires", "Mod '", "mod "})) {
            named = &lines[k];
            break;
          }
      } else if (rule.named == Named::MixinPart) {
        hint = fill(hint, mixin_part(lines[i].text));
      }
      return make_crash_hint(rule.title, std::move(hint), named);
    }
  }
  return std::nullopt;
}

CrashReason choose_crash_reason(const std::vector<ConsoleLine>& lines,
                                const std::optional<std::string>& crash_report_text) {
  if (!lines.empty())
    if (auto r = match_crash_rules(lines)) return *r;

  if (crash_report_text) {
    std::string_view text = *crash_report_text;
    std::vector<std::string_view> report_lines;
    // The last line needs no line feed: lf then becomes the size and pos moves past it, which ends
    // the loop. For "a\nb" pos goes 0, 2, 4 and the lines are "a" and "b".
    for (size_t pos = 0; pos <= text.size();) {
      size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos) lf = text.size();
      report_lines.push_back(text.substr(pos, lf - pos));
      pos = lf + 1;
    }
    for (size_t i = 0; i < report_lines.size(); ++i) {
      if (!report_lines[i].starts_with("Description:")) continue;
      // 12 is the length of "Description:".
      std::string d = trim_unicode(report_lines[i].substr(12));
      std::optional<std::string> e;
      // The first line with text below the description is taken as the exception. Blank lines
      // between them are skipped, and e stays empty if the report ends first.
      for (size_t k = i + 1; k < report_lines.size(); ++k) {
        std::string t = trim_unicode(report_lines[k]);
        if (!t.empty()) {
          e = std::move(t);
          break;
        }
      }
      // The exception is looked up in the console from the end, so the latest line containing it
      // is quoted and its number can be given.
      const ConsoleLine* named = nullptr;
      if (e)
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
          if (it->text.find(*e) != std::string::npos) {
            named = &*it;
            break;
          }
      CrashReason r = make_crash_hint(fill("Игра упала: {}", d),
                                      "Причина — в первой строке исключения ниже и в отчёте о сбое.", named);
      // Without such a console line the report's own text becomes the detail, under the same 300
      // limit as make_crash_hint uses, and there is no line number.
      if (!named && e) r.detail = first_chars(*e, 300);
      return r;
    }
  }

  // Both the level and the text must fit, so an error line that mentions neither word is passed
  // over. If none is found, last stays null and the hint points to the report instead.
  const ConsoleLine* last = nullptr;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if ((it->level == "error" || it->level == "fatal") &&
        (it->text.find("Exception") != std::string::npos || it->text.find("Error") != std::string::npos)) {
      last = &*it;
      break;
    }
  return make_crash_hint("Игра завершилась с ошибкой",
                         last ? "Последняя ошибка в журнале — ниже."
                              : "В журнале нет явной ошибки. Проверьте отчёт о сбое и последние строки консоли.",
                         last);
}

std::optional<std::filesystem::path> find_crash_file(const std::filesystem::path& instance_dir,
                                                     std::filesystem::file_time_type since) {
  namespace fs = std::filesystem;
  std::optional<fs::path> best;
  fs::file_time_type best_time;
  // An entry whose time cannot be read is skipped and the search goes on.
  auto consider = [&](const fs::directory_entry& e) {
    std::error_code ec;
    auto t = e.last_write_time(ec);
    if (ec || t < since) return;
    // best_time has no value until best is set, so !best must be tested first. With >= the later
    // entry wins a tie, so an hs_err_pid file is preferred to a crash report of the same time.
    if (!best || t >= best_time) {
      best = e.path();
      best_time = t;
    }
  };
  for (const auto& e : platform::folder_entries(instance_dir / "crash-reports")) consider(e);
  for (const auto& e : platform::folder_entries(instance_dir))
    if (e.path().filename().string().starts_with("hs_err_pid")) consider(e);
  return best;
}

}  // namespace ostrel::game
