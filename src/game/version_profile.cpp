/*
 * Turns a version id into one merged profile and puts its client jar where the launch expects it.
 * resolve_version_profile first walks the inheritsFrom chain, downloading parents that are absent
 * or damaged, then merges the documents from the oldest ancestor down to the launched version. The
 * resulting profile names the jar to fetch and, for some loaders, a second place for it;
 * ClientJarStage downloads the former and then has place_client_jar fill the latter. The file also
 * matches version labels to installed folders.
 */
#include "game/version_profile.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/log.h"
#include "core/progress.h"
#include "core/services.h"
#include "core/side_file.h"
#include "core/text.h"
#include "core/version_label.h"
#include "game/download_many.h"
#include "game/safe_path.h"
#include "game/version_list.h"
#include "platform/files.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

// The returned pointer leads into the document, so it is valid only while that document lives and
// is not moved from.
const Json* text_at(const Json& j, std::string_view pointer) {
  const Json* v = json_at(j, pointer);
  return v && v->is_string() ? v : nullptr;
}

std::optional<uint64_t> unsigned_at(const Json& j, std::string_view pointer) {
  const Json* v = json_at(j, pointer);
  if (v && v->is_number_unsigned()) return v->get<uint64_t>();
  return std::nullopt;
}

void append(std::vector<Json>& to, const Json* list) {
  if (list && list->is_array())
    for (const auto& e : *list) to.push_back(e);
}

// Lists compared number by number; a list that is a prefix of another is smaller.
bool numbers_less(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Starts from no match, so a name that passes keep wins even when its number list is empty. The
// order of the input decides between names with equal numbers.
std::optional<std::string> greatest_by_numbers(const std::vector<std::string>& sorted_names,
                                               const std::function<bool(const std::string&)>& keep) {
  std::optional<std::string> best;
  std::vector<uint64_t> best_numbers;
  for (const auto& n : sorted_names) {
    if (!keep(n)) continue;
    auto nums = version_numbers(n);
    // Of equal lists the later one wins.
    if (!best || !numbers_less(nums, best_numbers)) {
      best = n;
      best_numbers = std::move(nums);
    }
  }
  return best;
}

// A size that cannot be read counts as not empty, so profile_of then treats the jar as the
// version's own.
bool empty_file(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  return !ec && size == 0;
}

// Argument, id and url are needed together, and without one of them there is no config; size and
// SHA-1 are optional.
std::optional<LoggingConfig> logging_config(const Json& j) {
  const Json* argument = text_at(j, "/logging/client/argument");
  const Json* id = text_at(j, "/logging/client/file/id");
  const Json* url = text_at(j, "/logging/client/file/url");
  if (!argument || !id || !url) return std::nullopt;
  LoggingConfig c{argument->get<std::string>(), id->get<std::string>(), url->get<std::string>(), std::nullopt,
                  unsigned_at(j, "/logging/client/file/size")};
  if (const Json* sha1 = text_at(j, "/logging/client/file/sha1")) c.sha1 = sha1->get<std::string>();
  return c;
}

}  // namespace

fs::path version_json_path(const fs::path& game_dir, std::string_view id) {
  return game_dir / "versions" / std::string(id) / (std::string(id) + ".json");
}

fs::path version_jar_path(const fs::path& game_dir, std::string_view id) {
  return game_dir / "versions" / std::string(id) / (std::string(id) + ".jar");
}

// A profile that reads as JSON is accepted at once, without network access or a digest check, so
// loader profiles unknown to Mojang work offline. The manifest is needed only when the file is
// absent or does not parse.
Status load_version_profile(const fs::path& game_dir, const std::string& id, const HttpClient& client,
                            ProgressReporter& progress) {
  OSTREL_CHECK(check_version_id(id));
  const fs::path dest = version_json_path(game_dir, id);
  const bool present = regular_file(dest);
  std::optional<std::string> broken;
  if (present) {
    auto on_disk = read_json_file(dest);
    if (on_disk) return {};
    // A damaged file is fetched again when Mojang lists the version; else its error stands.
    broken = on_disk.error();
  }
  progress.emit("manifest", "Загрузка манифеста версий…", 1, 0, 0);
  auto listed = fetch_version_manifest(client);
  // When a damaged file started the fetch, its read error is reported in place of the later one:
  // for a loader profile that Mojang does not list, "not found" would hide the real cause.
  if (!listed) return listed.reworded(broken ? *broken : listed.error());
  const Json& manifest = *listed;
  // Points into the manifest held by `listed`, which therefore has to stay alive until the url and
  // digest are copied out.
  const Json* entry = nullptr;
  if (const Json* versions = json_at(manifest, "/versions"); versions && versions->is_array()) {
    for (const auto& v : *versions) {
      const Json* vid = text_at(v, "/id");
      if (v.is_object() && vid && vid->get<std::string>() == id) {
        entry = &v;
        break;
      }
    }
  }
  if (!entry) return fail(broken ? *broken : "Версия " + id + " не найдена на серверах Mojang");
  const Json* url = text_at(*entry, "/url");
  if (!url) return fail(broken ? *broken : "В манифесте нет ссылки на профиль " + id);
  std::optional<std::string> sha1;
  if (const Json* h = text_at(*entry, "/sha1")) sha1 = h->get<std::string>();
  progress.emit_throttled("version", "Загрузка профиля версии " + id + "…", 3, 0, 0, true);
  // Checked against the manifest's digest before it is put in place; a body
  // past a document's size is no profile.
  DownloadJob job{std::nullopt, url->get<std::string>(), dest, sha1};
  job.max_unsized = kMaxCollectedBody;
  return download_one(client, std::move(job), {.replacing = present});
}

std::optional<std::string> existing_version_id(const fs::path& game_dir, const std::optional<std::string>& id) {
  if (!id || !valid_version_id(*id)) return std::nullopt;
  if (regular_file(version_json_path(game_dir, *id))) return id;
  return std::nullopt;
}

// A folder counts as a version only when it holds a JSON of the same name. Names that are not
// valid UTF-8 are passed over, like those that fail the version id check.
std::vector<std::string> list_version_dirs(const fs::path& game_dir) {
  std::vector<std::string> out;
  for (const auto& e : platform::folder_entries(game_dir / "versions")) {
    std::string name = e.path().filename().string();
    if (!is_valid_utf8(name) || !valid_version_id(name)) continue;
    if (regular_file(version_json_path(game_dir, name))) out.push_back(std::move(name));
  }
  return out;
}

// Maps a game version to the start of the matching NeoForge versions, which leave out the leading
// "1.": "1.21.1" gives "21.1." and "1.21" gives "21.0.". A version that does not begin with "1"
// keeps all its parts, so "26.1" gives "26.1.0.". The closing dot keeps "21.1." from matching
// "21.10.5".
std::optional<std::string> neoforge_version_prefix(std::string_view v) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = v.find('.', start);
    parts.emplace_back(v.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  const std::string third = parts.size() >= 3 ? parts[2] : "0";
  if (parts[0] != "1") {
    if (parts.size() == 1) return std::nullopt;
    return parts[0] + "." + parts[1] + "." + third + ".";
  }
  if (parts.size() == 1) return std::nullopt;
  std::string_view second = parts[1];
  std::string_view digits = second;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits, so the sum below
  // cannot overflow.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  // Versions before 1.20 have no prefix, and neither has 1.20.1, so find_version_dir finds no
  // NeoForge folder for them.
  if (n < 20) return std::nullopt;
  if (second == "20" && parts.size() >= 3 && parts[2] == "1") return std::nullopt;
  return std::string(second) + "." + third + ".";
}

// An exact folder name wins before the label is parsed. Otherwise the label is split into loader
// and game version, and among the folders that fit both, the one with the greatest numbers is
// taken.
std::optional<std::string> find_version_dir(const fs::path& game_dir, std::string_view label) {
  std::error_code ec;
  if (!fs::is_directory(game_dir / "versions", ec)) return std::nullopt;
  std::vector<std::string> names = list_version_dirs(game_dir);
  for (const auto& n : names)
    if (n == label) return n;
  // Descending order makes the choice independent of how the folder was listed: of names with
  // equal numbers the last met wins, which is the smallest by text.
  std::sort(names.begin(), names.end(), std::greater<>());
  ParsedLabel parsed = parse_version_label(label);
  if (!parsed.game_version) return std::nullopt;
  const std::string v = *parsed.game_version;
  switch (parsed.loader) {
    case LoaderKind::None:
      for (const auto& n : names)
        if (n == v) return n;
      return std::nullopt;
    case LoaderKind::Fabric: {
      // By numbers, not text: 0.15.11 is newer than 0.9.3.
      const std::string suffix = "-" + v;
      // The game version must end the name, dash included: for 1.20.1,
      // "fabric-loader-0.15.11-1.20.1" fits and "fabric-loader-0.15.11-1.20" does not.
      return greatest_by_numbers(names, [&](const std::string& n) {
        return n.size() > 13 && n.rfind("fabric-loader-", 0) == 0 && n.size() >= suffix.size() &&
               n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
      });
    }
    case LoaderKind::Forge: {
      // With "-forge" directly after the version, "1.20" does not pick up "1.20.1-forge-47.2.0".
      // Names are lowered first, so "Forge" matches as well.
      const std::string prefix = v + "-forge";
      return greatest_by_numbers(names, [&](const std::string& n) { return lower_unicode(n).rfind(prefix, 0) == 0; });
    }
    case LoaderKind::NeoForge: {
      auto p = neoforge_version_prefix(v);
      if (!p) return std::nullopt;
      const std::string prefix = "neoforge-" + *p;
      return greatest_by_numbers(names, [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    }
  }
  return std::nullopt;
}

namespace {

// The merge of resolve_profile for a profile document already read.
Result<VersionProfile> profile_of(const fs::path& game_dir, const std::string& id, const Json& j, uint8_t depth) {
  VersionProfile p;
  std::optional<std::string> inherited_jar;
  const Json* parent = j.is_object() ? text_at(j, "/inheritsFrom") : nullptr;
  if (parent) {
    // The parent comes back fully merged, and this document's values are then laid over it. The
    // recursion goes through resolve_profile, whose depth limit ends it.
    OSTREL_TRY(p, resolve_profile(game_dir, parent->get<std::string>(), static_cast<uint8_t>(depth + 1)));
    p.id = id;
    inherited_jar = p.jar;
    // Loader installers leave an empty jar beside their profile on purpose: it is
    // the child's own only when the child publishes one or the file holds data.
    const fs::path own = version_jar_path(game_dir, id);
    if (regular_file(own) && (text_at(j, "/downloads/client/url") || !empty_file(own))) p.jar = id;
  } else {
    p.id = id;
    p.jar = id;
  }

  // The child's libraries go ahead of the parent's, so whoever walks the list meets the loader's
  // entry first. Arguments go the other way: the parent's stay in front and the child's are
  // appended.
  std::vector<Json> libs;
  append(libs, json_at(j, "/libraries"));
  libs.insert(libs.end(), std::make_move_iterator(p.libraries.begin()), std::make_move_iterator(p.libraries.end()));
  p.libraries = std::move(libs);
  append(p.game_arguments, json_at(j, "/arguments/game"));
  append(p.jvm_arguments, json_at(j, "/arguments/jvm"));

  if (j.is_object()) {
    if (auto* v = text_at(j, "/mainClass")) p.main_class = v->get<std::string>();
    if (auto* v = text_at(j, "/type")) p.type = v->get<std::string>();
    if (auto* v = text_at(j, "/jar")) {
      // The name becomes a folder and a file name in version_jar_path, so it must pass the same
      // check as an id.
      OSTREL_CHECK(check_version_id(v->get<std::string>()));
      p.jar = v->get<std::string>();
    }
    if (auto* v = text_at(j, "/minecraftArguments")) p.minecraft_arguments = v->get<std::string>();
  }
  // The id of the asset index outranks the plain "assets" field; with neither, the parent's value
  // stays.
  if (auto* v = text_at(j, "/assetIndex/id")) {
    p.assets = v->get<std::string>();
  } else if (auto* a = j.is_object() ? text_at(j, "/assets") : nullptr) {
    p.assets = a->get<std::string>();
  }
  // Url, size and SHA-1 are replaced together. A child that gives a url without a digest clears
  // the inherited one, since otherwise its file would be checked against the parent's.
  if (auto* v = text_at(j, "/assetIndex/url")) {
    p.asset_index_url = v->get<std::string>();
    p.asset_index_size = unsigned_at(j, "/assetIndex/size");
    p.asset_index_sha1 = text_at(j, "/assetIndex/sha1") ? std::optional(json_at(j, "/assetIndex/sha1")->get<std::string>())
                                                         : std::nullopt;
  }
  // The same rule as for the asset index: size and digest belong to the url they came with, and
  // all three stay inherited when the child has no url.
  if (auto* v = text_at(j, "/downloads/client/url")) {
    p.client_url = v->get<std::string>();
    p.client_size = unsigned_at(j, "/downloads/client/size");
    p.client_sha1 = text_at(j, "/downloads/client/sha1")
                        ? std::optional(json_at(j, "/downloads/client/sha1")->get<std::string>())
                        : std::nullopt;
  }
  if (auto* v = text_at(j, "/javaVersion/component")) p.java_component = v->get<std::string>();
  if (auto m = unsigned_at(j, "/javaVersion/majorVersion")) p.java_major = static_cast<uint32_t>(*m);
  // A child's "logging" object replaces the parent's config even when it is incomplete, so an
  // empty object switches the inherited config off.
  if (const Json* l = json_at(j, "/logging"); l && l->is_object()) p.logging = logging_config(j);

  // Checked at the launched version only, after the merge: a parent may lack a main class as long
  // as a child supplies it.
  if (depth == 0 && p.main_class.empty()) return fail("В профиле " + id + " не указан mainClass");
  // Only the launched version's name is dropped, so only its profile gets the copy;
  // the file left in its folder by an earlier placement is that copy, not a jar of its own.
  if (depth == 0 && inherited_jar && !text_at(j, "/jar") && !text_at(j, "/downloads/client/url") &&
      drops_version_named_jar(p.jvm_arguments)) {
    // After an earlier placement the child's folder holds a jar with data, which the test above
    // took for its own. A child of 1.20.1 then had its own id as jar; this turns it back to
    // "1.20.1" as the source and keeps the child's id as the place for the copy.
    p.jar = *inherited_jar;
    p.placed_jar = id;
  }
  return p;
}

}  // namespace

// Depths 0 to 5 are allowed, so a chain holds at most six documents. The limit also ends a loop,
// such as a profile that inherits from itself.
Result<VersionProfile> resolve_profile(const fs::path& game_dir, const std::string& id, uint8_t depth) {
  if (depth >= 6) return fail("Слишком глубокая цепочка inheritsFrom в профиле версии");
  OSTREL_CHECK(check_version_id(id));
  OSTREL_TRY(Json j, read_json_file(version_json_path(game_dir, id)));
  return profile_of(game_dir, id, j, depth);
}

Result<VersionProfile> resolve_version_profile(const fs::path& game_dir, const std::string& id, const HttpClient& client,
                                               ProgressReporter& progress) {
  std::string current = id;
  // The launched version's own document, read once for the chain and the merge.
  Json top;
  // Five passes make sure of up to five parents, which with the launched version are the six
  // documents resolve_profile accepts. The merge needs them on disk, because it only reads.
  for (int i = 0; i < 5; ++i) {
    OSTREL_CHECK(check_version_id(current));
    OSTREL_TRY(Json j, read_json_file(version_json_path(game_dir, current)));
    const Json* parent = j.is_object() ? text_at(j, "/inheritsFrom") : nullptr;
    std::optional<std::string> next;
    // The parent's id is copied out before the document is moved into `top`, since `parent` points
    // into it.
    if (parent) next = parent->get<std::string>();
    if (i == 0) top = std::move(j);
    if (!next) break;
    // Has to come before the next pass, which reads this parent's JSON from disk.
    OSTREL_CHECK(load_version_profile(game_dir, *next, client, progress));
    current = std::move(*next);
  }
  OSTREL_TRY(VersionProfile p, profile_of(game_dir, id, top, 0));
  const std::string java = p.java_component ? "\"" + *p.java_component + "\"" : std::string("not named");
  diag("profile " + p.id + " (jar " + p.jar + ", java " + java + ")");
  return p;
}

// Tells whether the JVM arguments make the loader ignore a jar named after the launched version.
// Entries of the list are compared whole: "-DignoreList=a,${version_name}.jar" is a match,
// "-DignoreList=client-${version_name}.jar" is not. The placeholder must still be unexpanded, so
// this works on the profile's raw arguments.
bool drops_version_named_jar(const std::vector<Json>& jvm_arguments) {
  auto names_it = [](const Json& a) {
    if (!a.is_string()) return false;
    constexpr std::string_view kList = "-DignoreList=";
    std::string_view text = a.get_ref<const std::string&>();
    if (!text.starts_with(kList)) return false;
    text.remove_prefix(kList.size());
    while (true) {
      const size_t comma = text.find(',');
      if (text.substr(0, comma) == "${version_name}.jar") return true;
      if (comma == std::string_view::npos) return false;
      text.remove_prefix(comma + 1);
    }
  };
  for (const Json& e : jvm_arguments) {
    if (names_it(e)) return true;
    // Conditional arguments are objects whose "value" is one string or an array of them. Their
    // rules are not evaluated here, so an argument counts even if it would not apply on this
    // system.
    const Json* value = e.is_object() ? json_at(e, "/value") : nullptr;
    if (!value) continue;
    if (names_it(*value)) return true;
    if (value->is_array())
      for (const Json& v : *value)
        if (names_it(v)) return true;
  }
  return false;
}

// The placed copy comes first when there is one: its file name is what the ignore list matches,
// while the jar it was taken from has another name.
fs::path class_path_jar(const fs::path& game_dir, const VersionProfile& profile) {
  return version_jar_path(game_dir, profile.placed_jar ? *profile.placed_jar : profile.jar);
}

// Gives the inherited client jar a second name in the launched version's folder. It does nothing
// when the profile asks for no such place or the right file is already there, so it can run at
// every launch. The source jar must be complete by then, as its digest is the measure for the
// copy.
Status place_client_jar(const fs::path& game_dir, const VersionProfile& profile) {
  if (!profile.placed_jar) return {};
  const fs::path from = version_jar_path(game_dir, profile.jar);
  const fs::path to = version_jar_path(game_dir, *profile.placed_jar);
  std::error_code ec;
  // Both names already lead to one file, as after an earlier hard link, so there is nothing to
  // hash.
  if (fs::equivalent(from, to, ec) && !ec) return {};
  OSTREL_TRY(const std::string want, sha1_file_hex(from));
  const auto size_from = fs::file_size(from, ec);
  // Sizes are compared first because that is cheap; the existing file is hashed only when they
  // agree.
  if (!ec && regular_file(to) && fs::file_size(to, ec) == size_from && !ec)
    if (auto have = sha1_file_hex(to); have && *have == want) return {};

  fs::create_directories(to.parent_path(), ec);
  if (ec) return fail(io_error_text(to.parent_path(), ec));
  // The link or copy is made under a side name and renamed at the end, so a failure on the way
  // leaves the file at the final name as it was.
  const fs::path side = side_file_name(to);
  auto drop_side = [&side] {
    std::error_code ignored;
    fs::remove(side, ignored);
  };
  // A hard link takes no extra space and shares the source's content, so unlike a copy it needs no
  // check.
  fs::create_hard_link(from, side, ec);
  if (ec) {
    // File systems without hard links get a copy, checked before it is put in place.
    ec.clear();
    if (!fs::copy_file(from, side, ec)) {
      drop_side();
      return fail(io_error_text(to, ec));
    }
    auto got = sha1_file_hex(side);
    if (!got || *got != want) {
      drop_side();
      return fail("Копия " + path_text(from) + " в " + path_text(to) + " не совпала с контрольной суммой");
    }
  }
  fs::rename(side, to, ec);
  if (ec) {
    drop_side();
    return fail(io_error_text(to, ec));
  }
  return {};
}

// Starts the download without waiting for it, so the caller can do other work before finish. A jar
// already there is judged by size here; the digest is not passed.
ClientJarStage::ClientJarStage(const fs::path& game_dir, const VersionProfile& profile, DownloadEngine& engine)
    : game_dir_(game_dir), profile_(profile), engine_(engine) {
  const fs::path jar = version_jar_path(game_dir, profile.jar);
  if (present_and_right(jar, {profile.client_size})) return;
  missing_ = true;
  // Checked against its SHA-1 before it is put in place.
  if (profile.client_url)
    download_ = start_downloads({{profile.client_size, *profile.client_url, jar, profile.client_sha1}}, engine);
}

// Waits for the download if one was started, then places the jar and returns the path for the
// class path. A missing jar without a url fails here, not in the constructor.
Result<fs::path> ClientJarStage::finish(ProgressReporter& progress) {
  if (download_.batch) {
    progress.emit_throttled("client", "Загрузка client.jar (" + profile_.jar + ")…", 6, 0, 0, true);
    OSTREL_CHECK(engine_.wait(*download_.batch));
  } else if (missing_) {
    return fail("В профиле " + profile_.jar + " нет ссылки на client.jar");
  }
  // Only after the wait, since placing reads and hashes the downloaded jar.
  OSTREL_CHECK(place_client_jar(game_dir_, profile_));
  progress.emit("client", "client.jar готов", 18, 0, 0);
  return class_path_jar(game_dir_, profile_);
}

// The one-call form: the engine is declared first so that it outlives the stage, which uses it
// until finish returns.
Result<fs::path> install_client_jar(const fs::path& game_dir, const VersionProfile& profile, const HttpClient& client,
                                    ProgressReporter& progress) {
  EngineFor engine(client);
  return ClientJarStage(game_dir, profile, *engine).finish(progress);
}

}  // namespace ostrel::game
