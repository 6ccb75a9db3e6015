/*
 * Turns a profile's library entries into download jobs, a class path and a list of native jars,
 * then unpacks those jars for the launch. select_libraries filters the entries by rule and settles
 * each path under the libraries folder; LibraryStage queues the resulting jobs when it is
 * constructed, and its finish waits for them before it unpacks anything. The stage holds the
 * selection between the two steps: the constructor moves the jobs out of it and finish moves out
 * the rest, so finish is to be called once.
 */
#include "game/libraries.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <system_error>

#include "core/zip_util.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "game/safe_path.h"
#include "platform/platform.h"
#include "core/http.h"
#include "core/progress.h"
#include "core/services.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

// Answers null for a non-object as well as for an absent key, so lookups can be chained without
// type checks. The pointer leads into j and is good only while j lives unchanged.
const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& j, const char* key) {
  const Json* v = member(j, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<uint64_t> size_member(const Json& j, const char* key) {
  const Json* v = member(j, key);
  if (v && v->is_number_unsigned()) return v->get<uint64_t>();
  // A JSON integer may be stored as signed even when it is not negative, so that form is accepted
  // too; -1 and 3.5 give no size.
  if (v && v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

// Empty pieces are kept, so the count is one more than the separators: "a::b" gives "a", "" and
// "b", and an empty text gives one empty piece. The Maven functions below tell the shapes of a
// coordinate by this count.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the pattern is not
  // replaced again. The pattern must not be empty, or the loop would not end.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// The machine architecture a rule's `os.arch` names; empty (matching no
// machine) for a name the format does not use.
std::string_view rule_arch(std::string_view name) {
  if (name == "x86") return "x86";
  if (name == "x86_64" || name == "amd64") return "x86_64";
  if (name == "arm64" || name == "aarch64") return "arm64";
  if (name == "arm32") return "arm32";
  return {};
}

// `os.version` is a regular expression found anywhere in the system's version
// (the published ones anchor themselves with ^); one that does not compile matches nothing.
bool version_matches(const std::string& pattern, const std::string& version) {
  // The search stands inside the try as well, because matching can also throw regex_error when an
  // expression grows too complex.
  try {
    return std::regex_search(version, std::regex(pattern, std::regex::ECMAScript));
  } catch (const std::regex_error&) {
    return false;
  }
}

}  // namespace

// The last rule that applies decides. With "allow" for everyone followed by "disallow" for os name
// "osx", the answer on osx goes true, then false, while elsewhere it stays true. Absent rules
// allow the entry, but an empty array refuses it, since the answer starts as false.
bool rule_allows(const Json* rules, const platform::Target& target) {
  if (!rules || !rules->is_array()) return true;
  bool answer = false;
  for (const Json& rule : *rules) {
    if (!rule.is_object()) {
      answer = false;
      continue;
    }
    if (rule.contains("features")) continue;  // no feature is ever on
    // Whatever is not exactly "allow", a missing action included, refuses.
    bool allow = text_member(rule, "action") == std::optional<std::string>("allow");
    bool applies = true;
    const Json* os = member(rule, "os");
    if (os && os->is_object()) {
      auto name = text_member(*os, "name");
      auto arch = text_member(*os, "arch");
      auto version = text_member(*os, "version");
      if (name && *name != target.os_name) applies = false;
      if (arch && rule_arch(*arch) != target.arch) applies = false;
      if (version && !version_matches(*version, target.os_version)) applies = false;
    }
    if (applies) answer = allow;
  }
  return answer;
}

// "org.demo:lib:1.2:extra@zip" is cut at the @ into extension "zip" and four parts, giving
// "org/demo/lib/1.2/lib-1.2-extra.zip". Dots become slashes in the group alone, and parts after
// the fourth are ignored. The result is not checked for leaving a folder; select_libraries passes
// it through checked_path_inside.
std::optional<std::string> maven_path(std::string_view name) {
  std::string ext = "jar";
  std::string_view coord = name;
  if (size_t at = name.find('@'); at != std::string_view::npos) {
    ext = std::string(name.substr(at + 1));
    coord = name.substr(0, at);
  }
  auto parts = split(coord, ':');
  if (parts.size() < 3) return std::nullopt;
  std::string group = parts[0];
  replace_all(group, ".", "/");
  const std::string& artifact = parts[1];
  const std::string& version = parts[2];
  std::string path = group + "/" + artifact + "/" + version + "/" + artifact + "-" + version;
  if (parts.size() >= 4) path += "-" + parts[3];
  path += "." + ext;
  return path;
}

// "a:b:1" and "a:b:2" share the key "a:b", while "a:b:1:extra" gets "a:b:extra", so a classified
// jar can stand beside the main one. The extension plays no part. A name with fewer than three
// parts is its own key.
std::string library_key(std::string_view name) {
  std::string_view coord = name.substr(0, name.find('@'));
  auto parts = split(coord, ':');
  if (parts.size() == 3) return parts[0] + ":" + parts[1];
  if (parts.size() > 3) return parts[0] + ":" + parts[1] + ":" + parts[3];
  return std::string(name);
}

// The first entry with a given key wins, so the order of profile.libraries decides which version
// reaches the class path.
Result<LibrarySelection> select_libraries(const VersionProfile& profile, const fs::path& game_dir,
                                          const platform::Target& target) {
  LibrarySelection out;
  std::set<std::string> seen;
  const fs::path libs = game_dir / "libraries";
  for (const Json& e : profile.libraries) {
    if (e.is_object() && !rule_allows(member(e, "rules"), target)) continue;
    std::optional<std::string> name = text_member(e, "name");

    // Native classifier for this machine: unpacked, never on the class path.
    if (const Json* natives = json_at(e, "/natives/" + target.natives_key); natives && natives->is_string()) {
      // Natives are collected before the duplicate test further down, so an entry that repeats an
      // earlier library's name still contributes its native jar. A classifier "natives-${arch}"
      // with a natives_arch of "64" is looked up as "natives-64".
      std::string classifier = natives->get<std::string>();
      replace_all(classifier, "${arch}", target.natives_arch);
      const Json* c = member(e, "downloads");
      c = c ? member(*c, "classifiers") : nullptr;
      c = c ? member(*c, classifier.c_str()) : nullptr;
      if (c && c->is_object()) {
        auto url = text_member(*c, "url");
        auto path = text_member(*c, "path");
        if (url && path) {
          OSTREL_TRY(fs::path file, checked_path_inside(libs, *path));
          out.jobs.push_back({size_member(*c, "size"), *url, file, text_member(*c, "sha1")});
          out.native_jars.push_back(file);
        }
      }
    }

    fs::path file;
    std::string url;
    std::optional<uint64_t> size;
    std::optional<std::string> sha1;
    const Json* artifact = json_at(e, "/downloads/artifact");
    if (artifact) {
      auto path = text_member(*artifact, "path");
      // Leaves before the key is recorded, so a later entry for the same library can still be
      // taken.
      if (!artifact->is_object() || !path) continue;
      OSTREL_TRY(file, checked_path_inside(libs, *path));
      url = text_member(*artifact, "url").value_or("");
      size = size_member(*artifact, "size");
      sha1 = text_member(*artifact, "sha1");
    } else {
      // Without this the Maven fallback would put a main jar on the class path that the entry does
      // not describe.
      if (e.is_object() && e.contains("natives") && e.contains("downloads")) continue;  // natives only
      if (!name) continue;
      auto m = maven_path(*name);
      if (!m) continue;
      OSTREL_TRY(file, checked_path_inside(libs, *m));
      std::string base;
      if (auto u = text_member(e, "url")) {
        base = *u;
        // The entry's url is the root of a repository and the Maven path is appended to it, so
        // exactly one slash has to stand between them when the root lacks its own.
        if (base.empty() || base.back() != '/') base += '/';
      } else {
        base = service_url(Service::Libraries) + "/";
      }
      url = base + *m;
      size = size_member(e, "size");
      sha1 = text_member(e, "sha1");
    }

    // Tested before a job is queued, so a duplicate is neither fetched nor listed. Entries without
    // a name have no key and are all kept.
    if (name && !seen.insert(library_key(*name)).second) continue;
    // No address means the file has to be on disk already. An absent one is counted, and that
    // count later keeps LibraryStage from downloading anything.
    if (!url.empty()) {
      out.jobs.push_back({size, url, file, sha1});
    } else {
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) ++out.missing;
    }
    out.class_path.push_back(file);
  }
  return out;
}

namespace {

// Names are refused on their text alone: absolute ones, drive forms such as "C:x", and any that
// hold two dots in a row, even "a..b".
bool skipped_entry(std::string_view name) {
  if (name.empty()) return true;
  if (name.back() == '/' || name.back() == '\\') return true;
  if (name.rfind("META-INF/", 0) == 0) return true;
  if (name.find("..") != std::string_view::npos) return true;
  if (name.front() == '/' || name.front() == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  return false;
}

Status extract_one(const fs::path& jar, const fs::path& dir) {
  std::error_code ec;
  int code = 0;
  // The archive is only read, so it is discarded at the end instead of closed with a write-back.
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(jar.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!za) return fail(path_text(jar) + ": " + zip_error_text(code));
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    // The name's bytes belong to the archive and are taken without conversion; the view made from
    // them is good while the archive is open.
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) continue;
    std::string_view name(raw);
    if (skipped_entry(name)) continue;
    auto target = path_inside(dir, name);
    // Passed over here, whereas a path that leaves the libraries folder makes select_libraries
    // fail as a whole.
    if (!target) continue;
    // Content is not compared, so a file from an earlier jar or run stays even if this jar holds
    // another. That is why a repair removes the natives folder after fetching a native jar again.
    if (fs::is_regular_file(*target, ec)) continue;  // never overwritten
    fs::create_directories(target->parent_path(), ec);
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> zf(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0),
                                                          zip_fclose);
    if (!zf) return fail(path_text(jar) + ": " + zip_error_text(za.get()));
    // Through a side file, so an interrupted run never leaves a torn library that
    // later runs would keep.
    fs::path part = *target;
    part += ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (!out) return fail(io_error_text(*target, errno));
    char buf[1 << 16];
    while (true) {
      zip_int64_t got = zip_fread(zf.get(), buf, sizeof buf);
      if (got < 0) {
        std::string why = zip_error_text(zf.get());
        std::fclose(out);
        fs::remove(part, ec);
        return fail(path_text(*target) + ": " + why);
      }
      if (got == 0) break;
      if (std::fwrite(buf, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
        // Saved first, because closing and removing may change errno.
        int e = errno;
        std::fclose(out);
        fs::remove(part, ec);
        return fail(io_error_text(*target, e));
      }
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here; the result must
    // be known before the rename.
    if (std::fclose(out) != 0) {
      int e = errno;
      fs::remove(part, ec);
      return fail(io_error_text(*target, e));
    }
    fs::rename(part, *target, ec);
    if (ec) {
      // The text is made before the removal below overwrites ec.
      std::string why = io_error_text(*target, ec);
      fs::remove(part, ec);
      return fail(why);
    }
  }
  return {};
}

}  // namespace

// The folder is created even for an empty list, so the path that finish answers exists. The first
// jar that fails ends the work, and files already unpacked stay.
Status extract_natives(const std::vector<fs::path>& native_jars, const fs::path& natives_dir) {
  std::error_code ec;
  fs::create_directories(natives_dir, ec);
  if (ec) return fail(io_error_text(natives_dir, ec));
  for (const auto& jar : native_jars) OSTREL_CHECK(extract_one(jar, natives_dir));
  return {};
}

// The client jar comes last and without a separator: with ";" two entries give
// "a.jar;b.jar;client.jar", and no entries give the client jar alone.
std::string join_class_path(const std::vector<fs::path>& entries, const fs::path& client_jar,
                            const platform::Target& target) {
  std::string out;
  for (const auto& e : entries) {
    out += path_text(e);
    out += target.classpath_separator;
  }
  out += path_text(client_jar);
  return out;
}

// A failed selection is kept and reported by finish. The profile, target and engine are held by
// reference and must outlive the stage.
LibraryStage::LibraryStage(const fs::path& game_dir, const VersionProfile& profile, const platform::Target& target,
                           DownloadEngine& engine)
    : game_dir_(game_dir),
      profile_(profile),
      target_(target),
      engine_(engine),
      selection_(select_libraries(profile, game_dir, target)) {
  // Without a library that only its loader's installer makes, nothing is fetched.
  if (selection_ && selection_->missing == 0) downloads_ = start_downloads(std::move(selection_->jobs), engine);
}

Result<InstalledLibraries> LibraryStage::finish(ProgressReporter& progress) {
  OSTREL_TRY(LibrarySelection sel, std::move(selection_));
  if (sel.missing > 0)
    return fail("Не хватает " +
                counted_ru(sel.missing, "библиотеки, которую", "библиотек, которые", "библиотек, которые") +
                " создаёт установщик Forge/NeoForge. Переустановите загрузчик.");
  // Has to come before the unpacking, since the native jars are among these downloads.
  OSTREL_CHECK(report_downloads(downloads_, engine_, progress, "libraries", "Скачивание библиотек", 18, 40));
  InstalledLibraries out;
  out.class_path = join_class_path(sel.class_path, class_path_jar(game_dir_, profile_), target_);
  out.natives_dir = game_dir_ / "versions" / profile_.id / "natives";
  if (!sel.native_jars.empty()) progress.emit("natives", "Распаковка нативных библиотек…", 40, 0, 0);
  OSTREL_CHECK(extract_natives(sel.native_jars, out.natives_dir));
  return out;
}

Result<InstalledLibraries> install_libraries(const fs::path& game_dir, const VersionProfile& profile,
                                             const platform::Target& target, const HttpClient& client,
                                             ProgressReporter& progress) {
  // Declared before the temporary stage, which refers to it and so must end first.
  EngineFor engine(client);
  return LibraryStage(game_dir, profile, target, *engine).finish(progress);
}

}  // namespace ostrel::game
