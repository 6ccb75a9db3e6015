// The page's one door into the program, shared by the window and the loopback
// server: the names the shell answers itself (shell:window, shell:dialog,
// shell:mark) and the commands, after the page rules. The command line does
// not pass through here: it is unrestricted.
#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/startup.h"

namespace ostrel::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  std::string kind;  // "open" or "save"
  std::string title;
  bool directory = false;  // open: pick a folder
  std::vector<DialogFilter> filters;
  std::string suggested_name;  // save
  std::string lang;            // the page's language ("ru", "en"): the shell's own texts follow it
};

Result<DialogRequest> parse_dialog_request(const Json& args);
Json dialog_request_json(const DialogRequest& r);

// A saved name without the first filter's extension gets it appended: the
// export replaces a foreign extension ("Pack-1.0" would become "Pack-1.mrpack").
std::string with_save_extension(const std::string& path, const std::vector<DialogFilter>& filters);

// What each front end does for the page.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // minimize, toggle_maximize, close, start_dragging; false for another name.
  virtual bool window_op(const std::string& op) = 0;
  // Calls `done` once on the main thread, with the path or nothing (cancelled).
  virtual void open_dialog(const DialogRequest& req, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void mark(const std::string& name) = 0;
  // The page is done with pictures it decoded once (the blurred background's
  // original): the engine may drop what its memory cache keeps of them.
  virtual void release_cached() {}
};

// Which paths the page may hand to the commands that read or write files
// where the page says: only those the user gave through the shell, as each
// argument's declaration tells.
class PageRules {
 public:
  // Nothing when allowed, else the refusal text.
  std::optional<std::string> refusal(const CommandSpec& command, const Json& args) const;
  // Remembers what an answer of a command vouches for (the paths of the Java
  // list, of the world list and of a backup list).
  void note_answer(const CommandSpec& command, const std::string& answer_json);
  void note_dialog(const DialogRequest& req, const std::string& path);
  void note_drop(const std::vector<std::string>& paths);

 private:
  bool from_dialog(const std::filesystem::path& p) const;
  std::optional<std::string> refusal(PathFrom from, const std::string& value, const std::filesystem::path& game) const;
  mutable std::mutex mu_;  // the loopback server's threads note drops
  std::vector<std::filesystem::path> last_drop_, save_answers_, folder_answers_, open_answers_, listed_java_,
      listed_worlds_, listed_backups_;
};

// The texts of the refusals (Russian; the interface translates them). Only a
// skin is taken from a drop.
inline constexpr const char* kRefuseSkin = "Этот файл скина не был перетащен в окно";
inline constexpr const char* kRefuseExportDest = "Файл для сохранения не выбран в диалоге";
inline constexpr const char* kRefuseGameDir = "Эта папка не выбрана в диалоге";
inline constexpr const char* kRefuseJavaPath = "Этот путь к Java не выбран в диалоге и не найден лаунчером";
inline constexpr const char* kRefuseJavaName = "Путь к Java должен указывать на файл java";
inline constexpr const char* kRefuseOpenFolder = "Эту папку лаунчер не открывает";
inline constexpr const char* kRefuseModpack = "Этот файл сборки не перетащен в окно и не выбран в диалоге";
inline constexpr const char* kRefuseWorld = "Этого мира нет в списке миров лаунчера";
inline constexpr const char* kRefuseBackup = "Этого бэкапа нет в списке бэкапов лаунчера";

// Whether a Java path's file name is the launcher's own "java" (empty: automatic).
bool is_java_file_name(const std::string& path);

class PageGate {
 public:
  PageGate(ShellHost& host, InvokeHandler handler, FindCommand find)
      : host_(host), handler_(std::move(handler)), find_(std::move(find)) {}
  // Answers one call of the page through `respond` (once, on the main thread);
  // main thread only.
  void call(const std::string& name, InvokeArgs args, Responder respond);
  PageRules& rules() { return rules_; }

 private:
  void shell_call(const std::string& name, const Json& args, const Responder& respond);
  ShellHost& host_;
  InvokeHandler handler_;
  FindCommand find_;
  PageRules rules_;
};

}  // namespace ostrel::shell
