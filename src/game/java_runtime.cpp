/*
 * Turns a runtime component's file manifest into folders, downloads, execute bits and links on
 * disk, and settles which Java program a launch gets. The RuntimeStage constructor does the
 * network planning and queues the files. Its finish then waits for them, completes the folder and
 * writes a marker, or falls back to probing system Javas. The planning step checks link targets as
 * text and the finishing step checks the real folders, so the two checks depend on each other. A
 * chosen Java is probed first, and an empty program in that answer is what sends choose_java on to
 * the stage.
 */
#include "game/java_runtime.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/fs_util.h"
#include "core/http.h"
#include "core/log.h"
#include "core/progress.h"
#include "core/services.h"
#include "core/text.h"
#include "game/safe_path.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRuntimeIndexPath = "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
// Written beside the runtime folder once every file of it is in place.
constexpr const char* kCompleteMarker = ".ostrel-complete";

// The marker sits next to the runtime folder, not in it, so it cannot collide with a path from the
// manifest.
fs::path marker_path(const fs::path& game_dir, const std::string& component, const platform::Target& target) {
  return game_dir / "runtime" / component / target.runtime_platform / (component + kCompleteMarker);
}

// True when no folder between home and `dir` is a link: a link entry is then
// resolved exactly where its path says, and a target that stays inside the
// runtime by its text stays inside on disk too.
bool real_folder_inside(const fs::path& home, const fs::path& dir) {
  // canonical needs both paths to exist, so the caller creates the folder first; any error counts
  // as a refusal. Links at or above home are allowed, because h is resolved too. With home /g/rt
  // and lib a link to bin, /g/rt/lib resolves to h/bin, which differs from h/lib, and the answer
  // is false.
  std::error_code ec;
  fs::path h = fs::canonical(home, ec);
  if (ec) return false;
  fs::path d = fs::canonical(dir, ec);
  if (ec) return false;
  fs::path rel = dir.lexically_relative(home);
  return d == (rel.empty() || rel == "." ? h : h / rel);
}

}  // namespace

bool java_fits(uint32_t actual, uint32_t required) {
  // Asked for 8, Java 17 is refused; asked for 17, Java 21 passes and Java 16 does not.
  if (required < 9) return actual == 8;
  return actual >= required;
}

fs::path runtime_home(const fs::path& game_dir, const std::string& component, const platform::Target& target) {
  return game_dir / "runtime" / component / target.runtime_platform / component;
}

// Only builds lists and touches no disk. A bad path in one entry fails the whole plan, while an
// entry of another type, or one lacking its URL or target, is passed over.
Result<RuntimePlan> plan_runtime(const Json& manifest, const fs::path& home) {
  const Json* files = json_at(manifest, "/files");
  if (!manifest.is_object() || !files || !files->is_object()) return fail("пустой манифест Java");
  RuntimePlan plan;
  for (auto it = files->begin(); it != files->end(); ++it) {
    const std::string& rel = it.key();
    const Json& e = it.value();
    std::string type = json_string_at(e, "/type");
    if (type == "directory") {
      OSTREL_TRY(fs::path dir, checked_path_inside(home, rel));
      plan.dirs.push_back(std::move(dir));
    } else if (type == "file") {
      const Json* raw = json_at(e, "/downloads/raw");
      const Json* url = raw ? json_at(*raw, "/url") : nullptr;
      if (!raw || !raw->is_object() || !url || !url->is_string()) continue;
      OSTREL_TRY(fs::path file, checked_path_inside(home, rel));
      // Size and hash are optional: a missing or wrongly typed value leaves the job without that
      // figure instead of dropping the file.
      std::optional<uint64_t> size;
      if (const Json* s = json_at(*raw, "/size"); s && s->is_number_unsigned()) size = s->get<uint64_t>();
      std::optional<std::string> sha1;
      if (const Json* s = json_at(*raw, "/sha1"); s && s->is_string()) sha1 = s->get<std::string>();
      plan.jobs.push_back({size, url->get<std::string>(), file, sha1});
      if (const Json* x = json_at(e, "/executable"); x && x->is_boolean() && x->get<bool>()) plan.executables.push_back(file);
    } else if (type == "link") {
      const Json* target = json_at(e, "/target");
      if (!target || !target->is_string()) continue;
      std::string t = target->get<std::string>();
      OSTREL_TRY(fs::path link, checked_path_inside(home, rel));
      // The target is read from the link's own folder; it must land inside the runtime.
      fs::path parent_rel = link.parent_path().lexically_relative(home);
      // For a link at legal/a/LICENSE with the target ../b/LICENSE, the text checked is
      // legal/a/../b/LICENSE, which stays under home. The target ../../../x from the same folder
      // climbs out and fails.
      std::string joined = parent_rel.empty() || parent_rel == "." ? t : parent_rel.generic_string() + "/" + t;
      // A leading slash or backslash is refused separately, because after joining to the parent
      // folder it would look like a relative path.
      if (t.empty() || t.front() == '/' || t.front() == '\\' || !path_inside(home, joined))
        return fail("Недопустимый путь: " + rel + " -> " + t);
      // The target is kept as written, not as the joined text, since the file system will resolve
      // it from the link's own folder.
      plan.links.emplace_back(std::move(link), std::move(t));
    }
  }
  return plan;
}

// Can run again over a partly finished folder: correct links are kept, stale ones replaced, and
// execute bits added a second time change nothing. It stops at the first error.
Status finish_runtime(const RuntimePlan& plan, const fs::path& home) {
  std::error_code ec;
  for (const auto& [link, target] : plan.links) {
    fs::create_directories(link.parent_path(), ec);
    if (ec) return fail(io_error_text(link.parent_path(), ec));
    // Repeated for each link because one made earlier in this loop may itself be a parent folder
    // of a later one, and the textual check in plan_runtime would then no longer describe the real
    // location.
    if (!real_folder_inside(home, link.parent_path())) return fail("Недопустимый путь: " + path_text(link));
    // symlink_status looks at the link itself; status would follow it and report on the target. A
    // path that does not exist matches neither branch and goes on to creation.
    auto st = fs::symlink_status(link, ec);
    if (!ec && fs::is_symlink(st)) {
      if (fs::read_symlink(link, ec) == fs::path(target)) continue;
      // create_symlink fails when the name is taken, so a link with another target has to go
      // first.
      fs::remove(link, ec);
    } else if (!ec && fs::exists(st)) {
      continue;  // a real file or folder is already there
    }
    fs::create_symlink(fs::path(target), link, ec);
    if (ec) return fail(io_error_text(link, ec));
  }
  for (const auto& file : plan.executables) {
    // The add option keeps the read and write bits the file already has; without it these three
    // bits would replace the whole mode.
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) return fail(io_error_text(file, ec));
  }
  return {};
}

bool runtime_complete(const fs::path& game_dir, const std::string& component, const platform::Target& target) {
  // The name is checked first because it becomes a folder name in both paths. The program is
  // tested besides the marker, so a runtime whose Java was deleted later counts as incomplete and
  // is planned again.
  return valid_file_name(component) && regular_file(runtime_home(game_dir, component, target) / fs::path(target.java_program)) &&
         regular_file(marker_path(game_dir, component, target));
}

namespace {

Result<std::string> runtime_manifest_url(const std::string& component, const platform::Target& target,
                                         const HttpClient& client) {
  OSTREL_TRY(Json index, get_json(client, service_url(Service::MojangMeta) + kRuntimeIndexPath));
  const Json* releases = json_at(index, "/" + target.runtime_platform + "/" + component);
  const Json* url = nullptr;
  // The first release listed is taken. The emptiness test must come before the index, and an
  // absent platform, absent component or empty list all end in the same error below.
  if (releases && releases->is_array() && !releases->empty()) url = json_at((*releases)[0], "/manifest/url");
  if (!url || !url->is_string()) return fail("Mojang не публикует Java «" + component + "» для этой системы");
  return url->get<std::string>();
}

// The plan of the component with its folders made.
Result<RuntimePlan> prepared_runtime(const fs::path& home, const std::string& manifest_url, const HttpClient& client) {
  OSTREL_TRY(Json manifest, get_json(client, manifest_url));
  // The whole manifest is accepted before the first folder is made, so a refused path leaves
  // nothing on disk.
  OSTREL_TRY(RuntimePlan plan, plan_runtime(manifest, home));
  std::error_code ec;
  for (const auto& dir : plan.dirs) {
    fs::create_directories(dir, ec);
    if (ec) return fail(io_error_text(dir, ec));
  }
  return plan;
}

// The set gives ascending order without repeats: {17, 8} becomes "Java 8, Java 17".
std::string joined_majors(const std::set<uint32_t>& majors) {
  std::string out;
  for (uint32_t m : majors) {
    if (!out.empty()) out += ", ";
    out += "Java " + std::to_string(m);
  }
  return out;
}

}  // namespace

// Does the network requests right away and reports no error itself: a failure is stored in plan_
// and comes out in finish. The target and the engine are held by reference, so both must outlive
// the stage.
RuntimeStage::RuntimeStage(const fs::path& game_dir, const std::string& component, uint32_t required,
                           const platform::Target& target, const JavaSearchPlaces& places, DownloadEngine& engine)
    : game_dir_(game_dir),
      component_(component),
      required_(required),
      target_(target),
      places_(places),
      engine_(engine),
      complete_(runtime_complete(game_dir, component, target)) {
  if (complete_) return;
  if (!valid_file_name(component)) {
    plan_ = fail("Недопустимый путь: " + component);
    return;
  }
  auto url = runtime_manifest_url(component, target, engine.client());
  if (!url) {
    plan_ = std::move(url).take_error();
    return;
  }
  manifest_url_ = *url;
  plan_ = prepared_runtime(runtime_home(game_dir, component, target), *url, engine.client());
  // Its failure has a fallback (a system Java): it ends no other stage.
  if (plan_) files_ = start_downloads(std::move(plan_->jobs), engine, /*independent=*/true);
}

Result<fs::path> RuntimeStage::installed(ProgressReporter& progress) {
  // Moves the plan out, so a stage can be finished once. An error stored by the constructor
  // returns here, before any waiting on downloads.
  OSTREL_TRY(RuntimePlan plan, std::move(plan_));
  OSTREL_CHECK(report_downloads(files_, engine_, progress, "java", "Скачивание Java", 85, 98));
  // Only now: links and execute bits go onto files that are all in place.
  const fs::path home = runtime_home(game_dir_, component_, target_);
  OSTREL_CHECK(finish_runtime(plan, home));
  const fs::path program = home / fs::path(target_.java_program);
  if (!regular_file(program)) return fail("в скачанной Java нет " + path_text(program));
  // Must stay the last step: if the process stops earlier, no marker exists and the next launch
  // does not mistake a partial runtime for a complete one. Only the marker's presence is tested
  // here; its text records which manifest was used.
  OSTREL_CHECK(write_file_atomic(marker_path(game_dir_, component_, target_), manifest_url_ + "\n"));
  return program;
}

Result<fs::path> RuntimeStage::finish(ProgressReporter& progress) {
  if (complete_) return runtime_home(game_dir_, component_, target_) / fs::path(target_.java_program);
  progress.emit_throttled("java", "Загрузка Java (" + component_ + ")…", 85, 0, 0, true);
  auto program = installed(progress);
  if (program) return program;
  // Kept for the final message, so a user without a fitting system Java sees the download error as
  // well.
  const std::string error = program.error();
  diag("runtime download failed: " + error);
  std::set<uint32_t> answered;
  // Candidates are probed one by one and the first fit ends the search, which avoids starting
  // further JVMs. Those that run but do not fit are collected for the hint: needing 17 with 8 and
  // 11 present names both.
  for (const auto& candidate : system_java_candidates(target_, places_)) {
    auto major = java_major_version(candidate, target_);
    if (!major) continue;
    if (java_fits(*major, required_)) return candidate;
    answered.insert(*major);
  }
  const std::string r = std::to_string(required_);
  std::string hint = answered.empty()
                         ? "Java " + r + " в системе не найдена."
                         : "Нужна Java " + r + ", а в системе есть только " + joined_majors(answered) + ".";
  return fail("Не удалось скачать Java " + r + " от Mojang (" + error + "). " + hint);
}

Result<fs::path> ensure_java_runtime(const fs::path& game_dir, const std::string& component, uint32_t required,
                                     const platform::Target& target, const HttpClient& client, ProgressReporter& progress,
                                     const JavaSearchPlaces& places) {
  // Declared before the stage because the stage keeps a reference to the engine.
  EngineFor engine(client);
  return RuntimeStage(game_dir, component, required, target, places, *engine).finish(progress);
}

JavaChoice probe_chosen_java(const VersionProfile& profile, const std::optional<std::string>& java_path,
                             const platform::Target& target, const std::optional<fs::path>& probe_cache) {
  const uint32_t required = profile.java_major.value_or(8);
  JavaChoice choice;
  if (!java_path) return choice;
  std::string chosen = trim_unicode(*java_path);
  // A blank path counts as no choice at all, so no note is produced.
  if (chosen.empty()) return choice;
  fs::path j(chosen);
  bool file = regular_file(j);
  auto major = probe_cache ? remembered_java_major_version(j, target, *probe_cache) : java_major_version(j, target);
  const std::string r = std::to_string(required);
  // Both tests are needed to tell the notes apart: a Java that answers with the wrong major gets
  // the first, a missing file or a silent program the second.
  if (file && major) {
    if (java_fits(*major, required)) {
      choice.program = j;
      return choice;
    }
    choice.note = "Выбранная Java " + std::to_string(*major) + " не подходит для " + profile.id + " — нужна Java " + r +
                  ". Запущена Java " + r + " от Mojang.";
  } else {
    choice.note = "Выбранная Java не запускается (" + chosen + "). Запущена Java " + r + " от Mojang.";
  }
  return choice;
}

Result<JavaChoice> choose_java(const VersionProfile& profile, const std::optional<std::string>& java_path,
                               const fs::path& game_dir, const platform::Target& target, const HttpClient& client,
                               ProgressReporter& progress, const JavaSearchPlaces& places) {
  JavaChoice choice = probe_chosen_java(profile, java_path, target);
  if (choice.program.empty()) {
    // Assigns only the program, so a note explaining why the chosen Java was rejected survives. A
    // profile that names neither component nor major gets jre-legacy with 8.
    OSTREL_TRY(choice.program, ensure_java_runtime(game_dir, profile.java_component.value_or("jre-legacy"),
                                                   profile.java_major.value_or(8), target, client, progress, places));
  }
  diag("java: " + path_text(choice.program));
  return choice;
}

}  // namespace ostrel::game
