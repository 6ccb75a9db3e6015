/*
 * Stands between the page and the program: a command runs only if it has a declaration and its
 * path arguments pass the rule named for each. Paths earn approval by being recorded first, from
 * dialog answers, drops, and command answers that list Java installations, worlds or backups.
 * Records and checks share one canonical form, so spelling differences do not matter, and one
 * mutex guards the lists. A path must therefore be recorded before the page learns of it, or its
 * next call could be refused. Names starting with "shell:" skip the declarations and go to the
 * host.
 */
#include "shell/page_gate.h"

#include <algorithm>

#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace ostrel::shell {

namespace {

// Compared after resolving what exists, so "a/../b" and links name one place.
fs::path canonical_form(const fs::path& p) {
  // The error_code overload keeps a file system error from throwing. The fallback is purely
  // lexical, so links stay unresolved in that case.
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// Only p is made canonical here; the entries of list must have been stored that way. A relative or
// empty path is never listed.
bool listed(const std::vector<fs::path>& list, const fs::path& p) {
  if (!p.is_absolute()) return false;
  fs::path c = canonical_form(p);
  for (const auto& q : list)
    if (q == c) return true;
  return false;
}

// A missing key, a value of another type and non-object arguments all read as an empty string, so
// callers cannot tell them apart.
std::string text_arg(const Json& args, const std::string& key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool inside(const fs::path& folder, const fs::path& p) {
  return p.is_absolute() && path_starts_with(canonical_form(p), canonical_form(folder));
}

}  // namespace

// Only a bad kind, non-object arguments or a non-object filter is an error. Other fields of the
// wrong type keep their defaults, and empty or non-text extensions are dropped, so a filter may
// end up with no extensions.
Result<DialogRequest> parse_dialog_request(const Json& args) {
  if (!args.is_object()) return fail("shell:dialog: arguments must be an object");
  DialogRequest r;
  r.kind = text_arg(args, "kind");
  if (r.kind != "open" && r.kind != "save") return fail("shell:dialog: kind must be open or save");
  r.title = text_arg(args, "title");
  if (auto it = args.find("directory"); it != args.end() && it->is_boolean()) r.directory = it->get<bool>();
  r.suggested_name = text_arg(args, "suggestedName");
  r.lang = text_arg(args, "lang");
  if (auto it = args.find("filters"); it != args.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) return fail("shell:dialog: a filter must be an object");
      DialogFilter df{text_arg(f, "name"), {}};
      if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
        for (const auto& e : *ex)
          if (e.is_string() && !e.get<std::string>().empty()) df.extensions.push_back(e.get<std::string>());
      r.filters.push_back(std::move(df));
    }
  }
  return r;
}

Json dialog_request_json(const DialogRequest& r) {
  Json filters = Json::array();
  for (const auto& f : r.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return {{"kind", r.kind}, {"title", r.title}, {"directory", r.directory}, {"filters", filters},
          {"suggestedName", r.suggested_name}};
}

// Only the first extension of the first filter counts, and letter case is ignored. With "zip",
// "/a/Pack.ZIP" is returned as it is and "/a/pack" becomes "/a/pack.zip". A file named just ".zip"
// has nothing before the extension, so it becomes ".zip.zip".
std::string with_save_extension(const std::string& path, const std::vector<DialogFilter>& filters) {
  if (filters.empty() || filters.front().extensions.empty()) return path;
  std::string ext = "." + filters.front().extensions.front();
  std::string name = fs::path(path).filename().string();
  if (name.size() > ext.size() && lower_ascii(name.substr(name.size() - ext.size())) == lower_ascii(ext)) return path;
  return path + ext;
}

// A blank path passes. Otherwise only the last component is compared, with case, so "/x/bin/java"
// passes and "/x/bin/java8" does not.
bool is_java_file_name(const std::string& path) {
  if (trim_unicode(path).empty()) return true;
  std::string name = fs::path(path).filename().string();
  return name == "java" || name == "java.exe" || name == "javaw.exe";
}

// Takes no lock itself: it reads lists that mu_ guards, so the caller must hold it.
bool PageRules::from_dialog(const fs::path& p) const {
  return listed(save_answers_, p) || listed(folder_answers_, p) || listed(open_answers_, p);
}

// Judges one value by one rule; nothing returned means allowed. It reads the lists without
// locking, relying on the overload below to hold mu_.
std::optional<std::string> PageRules::refusal(PathFrom from, const std::string& value, const fs::path& game) const {
  const fs::path p = value;
  switch (from) {
    case PathFrom::Anywhere: return std::nullopt;
    case PathFrom::Drop:
      if (!listed(last_drop_, p)) return kRefuseSkin;
      return std::nullopt;
    case PathFrom::SaveDialog:
      if (!listed(save_answers_, p)) return kRefuseExportDest;
      return std::nullopt;
    case PathFrom::FolderDialog: {
      // The default and the current game directory pass without a dialog, so settings that keep
      // either one are not refused.
      bool known = listed(folder_answers_, p) ||
                   (p.is_absolute() && (canonical_form(p) == canonical_form(default_game_dir()) ||
                                        canonical_form(p) == canonical_form(game)));
      if (!known) return kRefuseGameDir;
      return std::nullopt;
    }
    case PathFrom::FoundJava:
      if (!listed(open_answers_, p) && !listed(listed_java_, p)) return kRefuseJavaPath;
      return std::nullopt;
    case PathFrom::JavaNamed:
      if (!is_java_file_name(value)) return kRefuseJavaName;
      return std::nullopt;
    case PathFrom::ShownFolder: {
      // Variables are expanded before judging, so the check applies to the resulting folder rather
      // than to the text the page sent.
      fs::path shown = expand_env_vars(trim_unicode(value), game);
      if (!inside(game, shown) && !from_dialog(shown)) return kRefuseOpenFolder;
      return std::nullopt;
    }
    case PathFrom::DropOrOpened:
      if (!listed(last_drop_, p) && !listed(open_answers_, p)) return kRefuseModpack;
      return std::nullopt;
    case PathFrom::ListedWorld:
      if (!listed(listed_worlds_, p)) return kRefuseWorld;
      return std::nullopt;
    case PathFrom::ListedBackup:
      if (!listed(listed_backups_, p)) return kRefuseBackup;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> PageRules::refusal(const CommandSpec& command, const Json& args) const {
  // The game directory the command will read is judged, read once here.
  const fs::path game = game_dir();
  // Held across the whole loop, so all arguments are judged against the same lists. The first
  // refusal ends it.
  std::lock_guard lk(mu_);
  // Before decoding: a value that is missing or no text is judged as the
  // empty path, which no list holds.
  for (const ArgSpec& a : command.args)
    if (auto why = refusal(a.from, text_arg(args, std::string(a.key)), game)) return why;
  return std::nullopt;
}

void PageRules::note_answer(const CommandSpec& command, const std::string& answer_json) {
  if (command.vouches == Vouches::Nothing) return;
  // With exceptions off, malformed JSON gives a discarded value, which is not an array and so
  // records nothing.
  Json list = Json::parse(answer_json, nullptr, false);
  // A backup list comes inside the instance's record of its worlds and backups.
  if (command.vouches == Vouches::BackupPaths) list = list.is_object() ? list.value("backups", Json()) : Json();
  if (!list.is_array()) return;
  std::lock_guard lk(mu_);
  auto& known = command.vouches == Vouches::JavaPaths    ? listed_java_
                : command.vouches == Vouches::WorldPaths ? listed_worlds_
                                                         : listed_backups_;
  for (const auto& e : list) {
    if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
    // The page asks for its lists again and again; each place is kept once.
    fs::path c = canonical_form(e["path"].get<std::string>());
    if (std::find(known.begin(), known.end(), c) == known.end()) known.push_back(std::move(c));
  }
}

void PageRules::note_dialog(const DialogRequest& req, const std::string& path) {
  std::lock_guard lk(mu_);
  // The directory flag matters only for "open"; a save answer goes to the save list whatever the
  // flag says. These lists only grow, so earlier answers stay valid.
  auto& list = req.kind == "save" ? save_answers_ : req.directory ? folder_answers_ : open_answers_;
  list.push_back(canonical_form(path));
}

void PageRules::note_drop(const std::vector<std::string>& paths) {
  std::lock_guard lk(mu_);
  // Each drop replaces the one before, so paths from an earlier drop stop being accepted, and an
  // empty drop clears the list.
  last_drop_.clear();
  for (const auto& p : paths) last_drop_.push_back(canonical_form(p));
}

void PageGate::call(const std::string& name, InvokeArgs args, Responder respond) {
  if (name.rfind("shell:", 0) == 0) return shell_call(name, args.value, respond);
  // Without its declaration no command is let through: the rules could not be told.
  const CommandSpec* decl = find_ ? find_(name) : nullptr;
  if (!decl) return respond(false, Answer::of(Json(Dispatcher::not_found_text(name))));
  if (auto why = rules_.refusal(*decl, args.value)) return respond(false, Answer::of(Json(*why)));
  // Wraps the responder so that the paths in a successful JSON answer are recorded before the page
  // receives it. Raw byte answers and errors vouch for nothing. The gate and the declaration are
  // captured by pointer, so both must outlive the pending command.
  Responder noting = [this, decl, respond](bool ok, Answer a) {
    if (ok && !a.bytes) rules_.note_answer(*decl, a.json);
    respond(ok, std::move(a));
  };
  // The rules have already read args by now, so it can be moved. A false return means the handler
  // did not take the name, and the reply is sent here instead.
  if (!handler_ || !handler_(name, std::move(args), noting))
    respond(false, Answer::of(Json(Dispatcher::not_found_text(name))));
}

void PageGate::shell_call(const std::string& name, const Json& args, const Responder& respond) {
  if (name == "shell:window") {
    std::string op = text_arg(args, "op");
    if (!host_.window_op(op)) return respond(false, Answer::of(Json("shell:window: unknown op " + op)));
    return respond(true, Answer::null());
  }
  if (name == "shell:mark") {
    host_.mark(text_arg(args, "name"));
    return respond(true, Answer::null());
  }
  if (name == "shell:release-cached") {
    host_.release_cached();
    return respond(true, Answer::null());
  }
  if (name == "shell:dialog") {
    auto req = parse_dialog_request(args);
    if (!req) return respond(false, Answer::of(Json(req.error())));
    DialogRequest r = *req;
    // The callback holds its own copies of the request and responder, so it can run after this
    // function returns. A cancelled dialog is a success with null and records nothing; a chosen
    // path is recorded before it is sent.
    host_.open_dialog(r, [this, r, respond](std::optional<std::string> path) {
      if (!path) return respond(true, Answer::null());
      rules_.note_dialog(r, *path);
      respond(true, Answer::of(Json(*path)));
    });
    return;
  }
  respond(false, Answer::of(Json(Dispatcher::not_found_text(name))));
}

}  // namespace ostrel::shell
