#include "game/assets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <unordered_set>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "game/safe_path.h"
#include "core/http.h"
#include "core/log.h"
#include "core/instance_json.h"
#include "core/progress.h"
#include "core/services.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

// Thousands of hashes are looked at before every launch: by table.
constexpr auto kHexDigit = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return t;
}();

bool is_sha1_text(std::string_view s) {
  if (s.size() != 40) return false;
  bool all = true;
  for (char c : s) all &= kHexDigit[static_cast<unsigned char>(c)];
  return all;
}

bool flag(const Json& index, const char* key) {
  auto it = index.find(key);
  return it != index.end() && it->is_boolean() && it->get<bool>();
}

// The usable objects of an index document: in key order (one entry a name),
// each an object with a "hash" text of two characters or more.
struct IndexObjects {
  struct Entry {
    std::string name;
    std::string path;  // the object's place in the store: "<first two of hash>/<hash>"
    uint64_t size = 0;
    bool has_size = false;
    bool hex = false;  // of 40 hexadecimal digits
    std::string_view hash() const { return std::string_view(path).substr(3); }
  };
  std::vector<Entry> entries;
  bool map_to_resources = false;
  bool virtual_assets = false;

  // Of the entries, the places of those that first name their hash.
  std::vector<size_t> first_per_hash() const {
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    std::vector<size_t> out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      if (seen.insert(entries[i].hash()).second) out.push_back(i);
    return out;
  }
};

IndexObjects objects_of(const Json& index) {
  IndexObjects idx;
  if (!index.is_object()) return idx;
  idx.map_to_resources = flag(index, "map_to_resources");
  idx.virtual_assets = flag(index, "virtual");
  auto objects = index.find("objects");
  if (objects == index.end() || !objects->is_object()) return idx;
  idx.entries.reserve(objects->size());
  for (auto it = objects->begin(); it != objects->end(); ++it) {
    const Json& v = it.value();
    if (!v.is_object()) continue;
    auto h = v.find("hash");
    if (h == v.end() || !h->is_string() || h->get_ref<const std::string&>().size() < 2) continue;
    const std::string& hash = h->get_ref<const std::string&>();
    IndexObjects::Entry e;
    e.name = it.key();
    e.path = hash.substr(0, 2) + "/" + hash;
    e.hex = is_sha1_text(hash);
    if (auto s = v.find("size"); s != v.end() && s->is_number_unsigned()) {
      e.has_size = true;
      e.size = s->get<uint64_t>();
    }
    idx.entries.push_back(std::move(e));
  }
  return idx;
}

// The same objects read while the index is parsed, without its document tree:
// the index of thousands of objects is read before every launch. Nothing for
// a text the tree would not be built from either (the caller then reads it
// the usual way, for the usual error). Keys are taken in byte order and the
// last of a repeated key counts, as in the tree.
std::optional<IndexObjects> objects_of_text(const std::string& text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  // One entry a name; an empty `path`: not an object with a hash.
  using Named = IndexObjects::Entry;
  struct Reader : nlohmann::json_sax<Json> {
    size_t depth = 0;
    bool top_object = false;
    std::string top_key, field;
    bool in_objects = false;   // depth 2 is the "objects" object
    bool map_to_resources = false, virtual_assets = false;
    std::vector<Named> named;
    bool in_entry = false;  // the named value is an object
    std::optional<std::string> hash;
    std::optional<uint64_t> size;

    // A value (a scalar, or the start of an object or array) at the current depth.
    void value(bool is_true, const std::string* str, std::optional<uint64_t> unsigned_value, bool object) {
      if (depth == 0) {
        top_object = object;
      } else if (depth == 1 && top_object) {
        if (top_key == "map_to_resources") map_to_resources = is_true;
        else if (top_key == "virtual") virtual_assets = is_true;
        else if (top_key == "objects") {
          named.clear();
          in_objects = object;
        }
      } else if (depth == 2 && in_objects) {
        named.emplace_back().name = field;  // the rest is filled at the object's end
        hash.reset();
        size.reset();
        in_entry = object;
      } else if (depth == 3 && in_objects && in_entry) {
        if (field == "hash") hash = str ? std::optional(*str) : std::nullopt;
        else if (field == "size") size = unsigned_value;
      }
    }
    bool null() override { return value(false, nullptr, std::nullopt, false), true; }
    bool boolean(bool v) override { return value(v, nullptr, std::nullopt, false), true; }
    bool number_integer(number_integer_t) override { return value(false, nullptr, std::nullopt, false), true; }
    bool number_unsigned(number_unsigned_t v) override { return value(false, nullptr, v, false), true; }
    bool number_float(number_float_t, const string_t&) override { return value(false, nullptr, std::nullopt, false), true; }
    bool string(string_t& v) override { return value(false, &v, std::nullopt, false), true; }
    bool binary(binary_t&) override { return value(false, nullptr, std::nullopt, false), true; }
    bool start_object(std::size_t) override {
      value(false, nullptr, std::nullopt, true);
      return ++depth <= kMaxOutsideJsonDepth;
    }
    bool start_array(std::size_t) override {
      value(false, nullptr, std::nullopt, false);
      return ++depth <= kMaxOutsideJsonDepth;
    }
    bool key(string_t& k) override {
      if (depth == 1) top_key = k;
      else if (depth == 2 || depth == 3) field = k;
      return true;
    }
    bool end_object() override {
      if (depth == 3 && in_objects && in_entry && hash && hash->size() >= 2) {
        Named& e = named.back();
        e.path.reserve(hash->size() + 3);
        e.path.append(*hash, 0, 2).append("/").append(*hash);
        e.hex = is_sha1_text(*hash);
        e.has_size = size.has_value();
        e.size = size.value_or(0);
      }
      if (depth == 3) in_entry = false;
      if (depth == 2) in_objects = false;
      --depth;
      return true;
    }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  } reader;
  if (!Json::sax_parse(text, &reader)) return std::nullopt;
  IndexObjects idx;
  if (!reader.top_object) return idx;
  idx.map_to_resources = reader.map_to_resources;
  idx.virtual_assets = reader.virtual_assets;
  // In key order, the last of each key; the published indexes are in order already.
  std::vector<Named>& named = reader.named;
  auto by_name = [](const Named& a, const Named& b) { return a.name < b.name; };
  if (!std::is_sorted(named.begin(), named.end(), by_name)) std::stable_sort(named.begin(), named.end(), by_name);
  size_t kept = 0;
  for (size_t i = 0; i < named.size(); ++i) {
    if (i + 1 < named.size() && named[i + 1].name == named[i].name) continue;
    if (named[i].path.empty()) continue;
    if (kept != i) named[kept] = std::move(named[i]);
    ++kept;
  }
  named.erase(named.begin() + static_cast<std::ptrdiff_t>(kept), named.end());
  idx.entries = std::move(named);
  return idx;
}

bool size_matches(std::optional<uint64_t> actual, std::optional<uint64_t> expected) {
  return actual && (expected ? *actual == *expected : *actual > 0);
}

// With a `check` of the store, jobs only for the objects not in it at their
// size, and copies only when the index asks for them.
// The index is taken whole: each entry's texts are let go once its job is made,
// so that the jobs of a large index reuse their memory.
Result<AssetPlan> plan_objects(IndexObjects idx, const fs::path& assets_root, const std::string& objects_base,
                               platform::FileSizeCheck* check) {
  const bool only_missing = check != nullptr;
  AssetPlan plan;
  plan.map_to_resources = idx.map_to_resources;
  plan.virtual_assets = idx.virtual_assets;
  const bool copies = plan.map_to_resources || plan.virtual_assets;
  const bool list_copies = copies || !only_missing;
  const fs::path store = assets_root / "objects";
  const std::string store_text = (store / "").string();
  // Hexadecimal digits stay inside the store by their nature; anything else is checked.
  auto object_path = [&](const IndexObjects::Entry& e) -> Result<fs::path> {
    if (e.hex) return fs::path(store_text + std::string(e.path));
    return checked_path_inside(store, e.path);
  };

  // In key order, so that the first bad entry is the one reported.
  for (const IndexObjects::Entry& e : idx.entries) {
    if (e.hex && !list_copies) continue;  // nothing to check, nothing to list
    OSTREL_TRY(fs::path object, object_path(e));
    // Names become paths only when copies are made; they are checked against any root.
    if (copies && !path_inside(fs::path("r"), e.name)) return fail("Недопустимый путь: " + e.name);
    if (list_copies) plan.copies.emplace_back(e.name, std::move(object));
  }

  const std::vector<size_t> objects = idx.first_per_hash();
  // The store is asked about every object at once: the check before every launch.
  constexpr size_t kUnchecked = SIZE_MAX;
  std::vector<size_t> checked(objects.size(), kUnchecked);
  std::vector<std::optional<uint64_t>> present_size;
  if (only_missing) {
    for (size_t k = 0; k < objects.size(); ++k)
      if (const auto& e = idx.entries[objects[k]]; e.hex) checked[k] = check->add(e.path);
    present_size = check->sizes();
  }
  // The objects to fetch, counted first: a fresh install's plan holds tens of
  // thousands of jobs, built once in a list of their number.
  auto size_of = [](const IndexObjects::Entry& e) { return e.has_size ? std::optional(e.size) : std::nullopt; };
  std::vector<size_t> fetched;
  for (size_t k = 0; k < objects.size(); ++k) {
    const IndexObjects::Entry& e = idx.entries[objects[k]];
    if (checked[k] != kUnchecked && size_matches(present_size[checked[k]], size_of(e))) continue;
    if (only_missing && !e.hex) {
      OSTREL_TRY(fs::path object, object_path(e));
      if (present_and_right(object, {size_of(e)})) continue;
    }
    fetched.push_back(objects[k]);
  }
  plan.jobs.reserve(fetched.size());
  for (size_t i : fetched) {
    IndexObjects::Entry& e = idx.entries[i];
    OSTREL_TRY(fs::path object, object_path(e));
    std::optional<std::string> sha1;
    if (e.hex) sha1 = std::string(e.hash());
    plan.jobs.push_back({size_of(e), objects_base + "/" + e.path, std::move(object), std::move(sha1)});
    std::string().swap(e.path);
    std::string().swap(e.name);
  }
  return plan;
}

}  // namespace

Result<AssetPlan> plan_assets(const Json& index, const fs::path& assets_root, const std::string& objects_base) {
  return plan_objects(objects_of(index), assets_root, objects_base, nullptr);
}

namespace {

// The one reading of an index file for a launch and a repair: the streaming
// one, or the document's for the document's own error. `text`: the file's
// bytes when the caller has them already.
Result<IndexObjects> read_index_objects(const fs::path& index_path, const Result<std::string>* text = nullptr) {
  Result<std::string> own = text ? Result<std::string>(std::string()) : read_file(index_path);
  const Result<std::string>& bytes = text ? *text : own;
  if (auto quick = bytes ? objects_of_text(*bytes) : std::nullopt) return std::move(*quick);
  OSTREL_TRY(Json index, read_json_file(index_path));
  return objects_of(index);
}

// What a launch takes from an index is a function of its bytes: the distinct
// objects, when the index asks for no copies and every hash is of 40 digits.
// That list is kept beside the index under the index's SHA-1, so that a later
// launch reads the short list instead of parsing the document; the store is
// still asked about every object. A list that does not read exactly as written
// counts as none.
constexpr std::string_view kObjectListHeader = "ostrel asset objects 1 ";

fs::path object_list_path(const fs::path& index_path) {
  fs::path p = index_path;
  p += ".ostrel-objects";
  return p;
}

std::optional<std::string> object_list_text(const IndexObjects& idx, const std::string& index_sha1) {
  if (idx.map_to_resources || idx.virtual_assets) return std::nullopt;
  const std::vector<size_t> objects = idx.first_per_hash();
  std::string out;
  out.reserve(kObjectListHeader.size() + 64 + objects.size() * 56);
  out.append(kObjectListHeader).append(index_sha1).append(" ").append(std::to_string(objects.size())).append("\n");
  for (size_t i : objects) {
    const IndexObjects::Entry& e = idx.entries[i];
    if (!e.hex) return std::nullopt;
    out.append(e.hash()).append(" ").append(e.has_size ? std::to_string(e.size) : "-").append("\n");
  }
  return out;
}

std::optional<IndexObjects> read_object_list(const fs::path& index_path, const std::string& index_sha1) {
  auto text = read_file(object_list_path(index_path));
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  auto line = [&]() -> std::optional<std::string_view> {
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view l = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    return l;
  };
  auto number = [](std::string_view digits) -> std::optional<uint64_t> {
    uint64_t v = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
  };
  auto head = line();
  if (!head || !head->starts_with(kObjectListHeader)) return std::nullopt;
  head->remove_prefix(kObjectListHeader.size());
  if (head->size() < 42 || head->substr(0, 40) != index_sha1 || (*head)[40] != ' ') return std::nullopt;
  auto count = number(head->substr(41));
  if (!count || *count > rest.size() / 43) return std::nullopt;
  IndexObjects idx;
  idx.entries.resize(static_cast<size_t>(*count));
  for (IndexObjects::Entry& e : idx.entries) {
    auto l = line();
    if (!l || l->size() < 42 || (*l)[40] != ' ' || !is_sha1_text(l->substr(0, 40))) return std::nullopt;
    std::string_view hash = l->substr(0, 40), size = l->substr(41);
    e.path.reserve(43);
    e.path.append(hash.substr(0, 2)).append("/").append(hash);
    e.hex = true;
    if (size != "-") {
      auto v = number(size);
      if (!v) return std::nullopt;
      e.has_size = true;
      e.size = *v;
    }
  }
  if (!rest.empty()) return std::nullopt;
  return idx;
}

}  // namespace

Result<AssetPlan> plan_missing_assets(const fs::path& index_path, const fs::path& assets_root,
                                      const std::string& objects_base) {
  const Result<std::string> text = read_file(index_path);
  std::optional<IndexObjects> listed;
  std::string index_sha1;
  if (text) {
    index_sha1 = sha1_hex(*text);
    listed = read_object_list(index_path, index_sha1);
  }
  if (!listed) {
    OSTREL_TRY(IndexObjects idx, read_index_objects(index_path, &text));
    // A list that cannot be written only costs the next launch the parse.
    if (auto list = text ? object_list_text(idx, index_sha1) : std::nullopt)
      (void)write_file_atomic(object_list_path(index_path), *list);
    listed = std::move(idx);
  }
  platform::FileSizeCheck check(assets_root / "objects", listed->entries.size());
  return plan_objects(std::move(*listed), assets_root, objects_base, &check);
}

Result<std::optional<AssetPlan>> plan_all_assets(const fs::path& index_path, const fs::path& assets_root,
                                                 const std::string& objects_base) {
  auto idx = read_index_objects(index_path);
  if (!idx) return std::optional<AssetPlan>{};
  idx->map_to_resources = idx->virtual_assets = false;
  OSTREL_TRY(AssetPlan plan, plan_objects(std::move(*idx), assets_root, objects_base, nullptr));
  return std::optional<AssetPlan>(std::move(plan));
}

Result<AssetPlan> plan_all_objects(const Json& index, const fs::path& assets_root, const std::string& objects_base) {
  IndexObjects idx = objects_of(index);
  idx.map_to_resources = idx.virtual_assets = false;
  return plan_objects(std::move(idx), assets_root, objects_base, nullptr);
}

void copy_assets(const AssetPlan& plan, const fs::path& target) {
  for (const auto& [name, object] : plan.copies) {
    auto dest = path_inside(target, name);
    if (!dest) continue;
    std::error_code ec;
    if (fs::is_regular_file(*dest, ec)) continue;  // existing copies are never replaced
    fs::create_directories(dest->parent_path(), ec);
    if (ec) continue;
    // Through a side file: a torn copy would otherwise stay for good.
    fs::path part = *dest;
    part += ".part";
    if (!fs::copy_file(object, part, fs::copy_options::overwrite_existing, ec)) {
      fs::remove(part, ec);
      continue;
    }
    fs::rename(part, *dest, ec);
    if (ec) fs::remove(part, ec);
  }
}

EarlyAssets start_assets(const fs::path& game_dir, const VersionProfile& profile, DownloadEngine& engine) {
  EarlyAssets early;
  const fs::path root = game_dir / "assets";
  if (!valid_file_name(profile.assets)) return early;  // the stage reports it
  const fs::path index_path = root / "indexes" / (profile.assets + ".json");
  if (profile.asset_index_url && !present_and_right(index_path, {profile.asset_index_size})) {
    early.index_was_missing = true;
    early.index = download_one({profile.asset_index_size, rebase_url(*profile.asset_index_url), index_path,
                                profile.asset_index_sha1},
                               engine.client());
    if (!early.index) return early;
  }
  std::error_code ec;
  if (!fs::is_regular_file(index_path, ec)) return early;
  early.plan = plan_missing_assets(index_path, root, service_url(Service::Resources));
  if (*early.plan) early.objects = start_downloads(std::move((*early.plan)->jobs), engine);
  return early;
}

Result<fs::path> install_assets(const fs::path& game_dir, const fs::path& instance_dir, const VersionProfile& profile,
                                const HttpClient& client, ProgressReporter& progress, EarlyAssets* early) {
  const fs::path root = game_dir / "assets";
  if (!valid_file_name(profile.assets)) return fail("Недопустимый путь: " + profile.assets);
  const fs::path index_path = root / "indexes" / (profile.assets + ".json");
  if (early && !client.engine()) early = nullptr;
  if (early) {
    if (early->index_was_missing) progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    OSTREL_CHECK(early->index);
  } else if (profile.asset_index_url && !present_and_right(index_path, {profile.asset_index_size})) {
    progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    OSTREL_CHECK(download_one({profile.asset_index_size, rebase_url(*profile.asset_index_url), index_path,
                               profile.asset_index_sha1},
                              client));
  }
  std::error_code ec;
  if (!fs::is_regular_file(index_path, ec)) return root;
  Result<AssetPlan> planned = early && early->plan ? std::move(*early->plan)
                                                   : plan_missing_assets(index_path, root, service_url(Service::Resources));
  const bool queued = early && planned.ok();
  if (!planned && profile.asset_index_url) {
    // An index of the right size that does not read is fetched again, once.
    progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    OSTREL_CHECK(download_one({profile.asset_index_size, rebase_url(*profile.asset_index_url), index_path,
                               profile.asset_index_sha1},
                              client, /*replacing=*/true));
    planned = plan_missing_assets(index_path, root, service_url(Service::Resources));
  }
  OSTREL_TRY(AssetPlan plan, std::move(planned));
  if (queued) {
    OSTREL_CHECK(report_downloads(early->objects, *client.engine(), progress, "assets", "Скачивание ассетов", 42, 85));
  } else if (!plan.jobs.empty()) {
    OSTREL_CHECK(download_many(std::move(plan.jobs), client, progress, "assets", "Скачивание ассетов", 42, 85));
  }
  fs::path target;
  if (plan.map_to_resources) {
    target = instance_dir / "resources";
  } else if (plan.virtual_assets) {
    target = root / "virtual" / profile.assets;
  } else {
    return root;
  }
  copy_assets(plan, target);
  return target;
}

}  // namespace ostrel::game
