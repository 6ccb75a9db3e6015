// The one entry through which the interface reaches the commands. Each module
// binds its own: name, how it runs, its arguments with their kinds, and its body,
// in one declaration; the name is matched exactly and arguments are decoded by
// camelCase key in the order declared.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

// Where a command runs: on the main thread; as a task on a worker; as a whole
// job on the blocking pool; or as a task that hands its file work to the
// blocking pool step by step.
enum class Runs { Immediate, Task, Blocking, TaskWithBlockingSteps };

// A Path (and each element of a PathList) becomes a file or folder name: it
// may hold no NUL or control character, which would cut the name short in the
// system's hands or split a line of a file it is written to.
enum class Kind {
  Text, OptText, Path, OptPath, Bool, OptBool, U32, OptU32, Record, OptRecord, RecordList, TextList, PathList
};

struct FieldSpec {
  std::string_view key;
  Kind kind;                 // Text, OptText, U32 (records hold plain fields only)
  bool required = true;      // a field with a default may be left out
  Json fallback = nullptr;   // its default
};

struct RecordSpec {
  std::string_view name;
  std::vector<FieldSpec> fields;
  size_t min_array = 0;  // fewest elements of the array form
};

// Where a path the page hands to a command may come from. The page can name
// any path; a command that reads or writes where the page says takes only one
// the player gave through the shell, which the page gate holds it to (the
// command line is unrestricted).
enum class PathFrom {
  Anywhere,      // the command keeps it inside the folders it manages
  Drop,          // a file of the last drop on the window
  SaveDialog,    // a save dialog's answer
  FolderDialog,  // a folder dialog's answer, or the current or default game directory
  FoundJava,     // an open dialog's answer, or a path the Java list answered
  JavaNamed,     // a file named as the launcher's own java; empty: found automatically
  ShownFolder,   // inside the game directory, or any dialog's answer
  DropOrOpened,  // a file of the last drop on the window, or an open dialog's answer
  ListedWorld,   // a world folder the world list answered
  ListedBackup,  // a world backup an instance's backup list answered
};

struct ArgSpec {
  std::string_view key;
  Kind kind;
  const RecordSpec* record = nullptr;  // of a Record, OptRecord or RecordList; lives as long as the program
  PathFrom from = PathFrom::Anywhere;
};

// One argument as a command declares it and reads it: the key is named here
// only, and reading gives the value of the declared kind.
template <Kind K>
struct Arg {
  std::string_view key;
  PathFrom from = PathFrom::Anywhere;
  const RecordSpec* record = nullptr;
  constexpr Arg(std::string_view k, PathFrom f = PathFrom::Anywhere) : key(k), from(f) {}
  constexpr Arg(std::string_view k, const RecordSpec* r) : key(k), record(r) {}
  operator ArgSpec() const { return {key, K, record, from}; }
};

// What a command's answer tells the page gate.
enum class Vouches {
  Nothing,
  JavaPaths,   // [{"path"}, ...]: Java the launcher found, which the page may check
  WorldPaths,  // [{"path"}, ...]: worlds the launcher listed, which the page may back up or copy
  BackupPaths,  // {"backups": [{"path"}, ...]}: backups the launcher listed, which the page may restore or delete
};

struct CommandSpec {
  std::string_view name;
  Runs runs;
  std::vector<ArgSpec> args;
  Vouches vouches = Vouches::Nothing;
};

// Decoded arguments: every value has been checked against its kind.
class Args {
 public:
  Args() = default;
  explicit Args(Json values) : v_(std::move(values)) {}
  template <Kind K>
  decltype(auto) operator[](const Arg<K>& a) const {
    const std::string key(a.key);
    if constexpr (K == Kind::Text || K == Kind::Path) return text(key);
    else if constexpr (K == Kind::OptText || K == Kind::OptPath) return opt_text(key);
    else if constexpr (K == Kind::Bool) return flag(key);
    else if constexpr (K == Kind::OptBool) return opt_flag(key);
    else if constexpr (K == Kind::U32) return u32(key);
    else if constexpr (K == Kind::OptU32) return opt_u32(key);
    else if constexpr (K == Kind::Record || K == Kind::RecordList) return record(key);
    else if constexpr (K == Kind::OptRecord) return opt_record(key);
    else return text_list(key);
  }
  const Json& raw() const { return v_; }

 private:
  const std::string& text(const std::string& key) const;
  std::optional<std::string> opt_text(const std::string& key) const;
  bool flag(const std::string& key) const;
  std::optional<bool> opt_flag(const std::string& key) const;
  uint32_t u32(const std::string& key) const;
  std::optional<uint32_t> opt_u32(const std::string& key) const;
  // Records come as objects with every field present (defaults filled in).
  const Json& record(const std::string& key) const;
  const Json* opt_record(const std::string& key) const;
  std::vector<std::string> text_list(const std::string& key) const;

  Json v_ = Json::object();
};

// One answer: JSON text, or raw bytes for the one command that answers a file.
struct Answer {
  std::string json = "null";
  std::optional<std::string> bytes;

  static Answer null() { return {}; }
  static Answer of(const Json& j) { return {dump_compact(j), std::nullopt}; }
  static Answer of(const OrderedJson& j) { return {dump_compact(j), std::nullopt}; }
  static Answer raw(std::string b) { return {"null", std::move(b)}; }
};

using CommandFn = std::function<Result<Answer>(App&, const Args&)>;

// The arguments of one invocation as they arrived.
struct InvokeArgs {
  Json value = Json::object();          // what the page sent
  std::map<std::string, std::string> duplicates;  // top-level key -> "duplicate field `x`" found inside it
  bool bytes_payload = false;           // a raw byte body instead of JSON
};

// Parses argument text, noting keys repeated inside argument values.
Result<InvokeArgs> parse_invoke_args(std::string_view text);

// Decodes the arguments for one command; the error is the dispatcher's exact text.
Result<Args> decode_args(const CommandSpec& entry, const InvokeArgs& args);

using Responder = std::function<void(bool ok, Answer answer)>;

// A failed command's answer: its text as a JSON string, or, for a failure the
// page acts on by its kind, {"message": text, "kind": name}.
Answer error_answer(const Error& e);

class Dispatcher {
 public:
  explicit Dispatcher(App& app);
  // Binding a name twice is a fault of the program: it stops at once.
  void bind(CommandSpec decl, CommandFn fn);
  const CommandSpec* find(std::string_view name) const;
  // Every bound command, in the order bound.
  std::vector<const CommandSpec*> commands() const;

  // False only for a name that is not a command; the caller then answers
  // not_found_text(name). The responder is called once, on the main thread.
  bool invoke(const std::string& name, InvokeArgs args, Responder respond);
  static std::string not_found_text(const std::string& name);

 private:
  struct Bound {
    CommandSpec decl;
    CommandFn fn;
  };
  void run(const Bound& entry, const InvokeArgs& args, const Responder& respond);
  App& app_;
  std::map<std::string, Bound, std::less<>> bound_;  // nodes stay put: tasks hold them
  std::vector<const Bound*> order_;
};

// The bound commands as the page's contract reads them:
// [{"name", "runs", "args": [{"key", "kind", "optional"[, "record"]}]}].
OrderedJson commands_json(const Dispatcher& d);

// How the JSON reader names a value it did not expect ("string \"x\"", "map", ...),
// for other strict readers of outside documents.
std::string unexpected_value_text(const Json& v);

}  // namespace ostrel
