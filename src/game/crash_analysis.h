// Why a game crashed, in plain words: the crash rules over the console lines
// of the run, the newest crash file of the run, and the fallbacks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/json.h"

namespace ostrel::game {

struct CrashReason {
  std::string title;
  std::string hint;
  std::optional<std::string> detail;
  std::optional<uint64_t> line;
  bool operator==(const CrashReason&) const = default;
};

OrderedJson crash_reason_json(const CrashReason& r);

CrashReason make_crash_hint(std::string title, std::string hint, const ConsoleLine* line);

// Pieces between white space and the characters ' " ( ) [ ] : , in order.
std::vector<std::string_view> split_log_tokens(std::string_view text);

// The first crash rule that matches a line, in rule order.
std::optional<CrashReason> match_crash_rules(const std::vector<ConsoleLine>& lines);

// The rules, then the crash report's description, then the last error line.
CrashReason choose_crash_reason(const std::vector<ConsoleLine>& lines,
                                const std::optional<std::string>& crash_report_text);

// The newest entry of crash-reports/ or hs_err_pid* in the instance folder
// written at or after `since`.
std::optional<std::filesystem::path> find_crash_file(const std::filesystem::path& instance_dir,
                                                     std::filesystem::file_time_type since);

}  // namespace ostrel::game
