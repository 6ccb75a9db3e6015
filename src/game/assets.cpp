#include "game/assets.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/fs_util.h"
#include "core/text.h"
#include "game/safe_path.h"
#include "core/http.h"
#include "core/log.h"
#include "core/instance_json.h"
#include "core/progress.h"
#include "core/services.h"
#include "platform/platform.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

bool is_sha1_text(std::string_view s) {
  return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool flag(const Json& index, const char* key) {
  auto it = index.find(key);
  return it != index.end() && it->is_boolean() && it->get<bool>();
}

// Who plans the index: the document planned whole (every object, every
// copy), a launch (the objects missing from the store, the copies the index
// asks for) or a repair (every object, no copies).
enum class Reading { Document, Launch, Objects };

// The "hash" text of an entry the plan takes: an object with a hash of two
// characters or more.
const std::string* usable_hash(const Json& v) {
  if (!v.is_object()) return nullptr;
  auto h = v.find("hash");
  if (h == v.end() || !h->is_string() || h->get_ref<const std::string&>().size() < 2) return nullptr;
  return &h->get_ref<const std::string&>();
}

std::string object_relative(std::string_view hash) {
  return std::string(hash.substr(0, 2)).append("/").append(hash);
}

std::optional<uint64_t> size_member(const Json& v) {
  if (auto s = v.find("size"); s != v.end() && s->is_number_unsigned()) return s->get<uint64_t>();
  return std::nullopt;
}

// What a plan takes of an index: its two flags and each entry of "objects" in
// the order given, a name met twice included, with its usable hash and its
// size. The texts lie one after another in one string: an index names tens of
// thousands of objects.
class IndexEntries {
 public:
  bool map_to_resources = false;
  bool virtual_assets = false;

  // Of another "objects" than the one before: the document keeps the last.
  void clear() {
    text_.clear();
    entries_.clear();
  }
  // The next entry; the hash and size that follow are its own.
  void add(std::string_view name) {
    entries_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(name.size())});
    text_.append(name);
  }
  // Of the last entry: a hash or size given again replaces the one before.
  void set_hash(std::string_view hash) {
    drop_hash();
    Entry& e = entries_.back();
    e.hash_size = static_cast<uint32_t>(hash.size());
    text_.append(hash);
  }
  void drop_hash() {
    Entry& e = entries_.back();
    text_.resize(e.name_at + e.name_size);
    e.hash_size = 0;
  }
  void set_size(std::optional<uint64_t> size) {
    entries_.back().size = size.value_or(0);
    entries_.back().sized = size.has_value();
  }

  size_t count() const { return entries_.size(); }
  std::string_view name(size_t i) const {
    return std::string_view(text_).substr(entries_[i].name_at, entries_[i].name_size);
  }
  // Empty when the entry is no object with a usable hash.
  std::string_view hash(size_t i) const {
    const Entry& e = entries_[i];
    return std::string_view(text_).substr(e.name_at + e.name_size, e.hash_size);
  }
  std::optional<uint64_t> size(size_t i) const {
    return entries_[i].sized ? std::optional<uint64_t>(entries_[i].size) : std::nullopt;
  }

 private:
  struct Entry {
    uint32_t name_at = 0, name_size = 0;
    uint32_t hash_size = 0;  // the hash follows the name
    bool sized = false;
    uint64_t size = 0;
  };
  std::string text_;
  std::vector<Entry> entries_;
};

// The entries of an index document read whole.
IndexEntries entries_of(const Json& index) {
  IndexEntries entries;
  if (!index.is_object()) return entries;
  entries.map_to_resources = flag(index, "map_to_resources");
  entries.virtual_assets = flag(index, "virtual");
  auto objects = index.find("objects");
  if (objects == index.end() || !objects->is_object()) return entries;
  for (const auto& [name, v] : objects->get_ref<const Json::object_t&>()) {
    entries.add(name);
    if (const std::string* hash = usable_hash(v)) entries.set_hash(*hash);
    if (v.is_object()) entries.set_size(size_member(v));
  }
  return entries;
}

// The entries of an index file taken from its reader's events, the values
// the plan does not read passed over as they come.
class IndexEvents final : public Json::json_sax_t {
 public:
  IndexEntries entries;

  bool null() override { return other(); }
  bool boolean(bool v) override {
    const Slot s = take();
    if (v && (s == Slot::Virtual || s == Slot::MapToResources)) {
      (s == Slot::Virtual ? entries.virtual_assets : entries.map_to_resources) = true;
      return true;
    }
    return other(s);
  }
  bool number_integer(number_integer_t) override { return other(); }
  bool number_unsigned(number_unsigned_t v) override {
    const Slot s = take();
    if (s != Slot::Size) return other(s);
    entries.set_size(v);
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool string(string_t& v) override {
    const Slot s = take();
    if (s != Slot::Hash || v.size() < 2) return other(s);
    entries.set_hash(v);
    return true;
  }
  bool binary(binary_t&) override { return other(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& k) override {
    slot_ = Slot::None;
    if (depth_ == 1) {
      if (k == "objects") slot_ = Slot::Objects;
      else if (k == "virtual") slot_ = Slot::Virtual;
      else if (k == "map_to_resources") slot_ = Slot::MapToResources;
    } else if (depth_ == 2 && in_objects_) {
      entries.add(k);
      slot_ = Slot::Entry;
    } else if (depth_ == 3 && in_entry_) {
      if (k == "hash") slot_ = Slot::Hash;
      else if (k == "size") slot_ = Slot::Size;
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // What the next value is to the plan, by the key before it.
  enum class Slot { None, Objects, Virtual, MapToResources, Entry, Hash, Size };

  Slot take() { return std::exchange(slot_, Slot::None); }
  bool other() { return other(take()); }
  // A value of a type its key does not take: as if the key were absent.
  bool other(Slot s) {
    switch (s) {
      case Slot::Objects: entries.clear(); break;
      case Slot::Virtual: entries.virtual_assets = false; break;
      case Slot::MapToResources: entries.map_to_resources = false; break;
      case Slot::Hash: entries.drop_hash(); break;
      case Slot::Size: entries.set_size(std::nullopt); break;
      case Slot::Entry:
      case Slot::None: break;
    }
    return true;
  }
  bool open(bool object) {
    const Slot s = take();
    other(s);
    ++depth_;
    if (depth_ == 2) in_objects_ = object && s == Slot::Objects;
    if (depth_ == 3) in_entry_ = object && s == Slot::Entry;
    return true;
  }
  bool close() {
    if (depth_ == 2) in_objects_ = false;
    if (depth_ == 3) in_entry_ = false;
    --depth_;
    return true;
  }

  Slot slot_ = Slot::None;
  size_t depth_ = 0;         // of the array or object the reader is in; 1 is the document's
  bool in_objects_ = false;  // that at depth 2 is "objects" of the document
  bool in_entry_ = false;    // that at depth 3 is an entry of it
};

// The file's entries read as a stream. One that does not read is read whole
// for read_json_file's error; should it read then, it was replaced in between
// and is taken as it is now.
Result<IndexEntries> read_index(const fs::path& index_path) {
  IndexEvents events;
  if (read_json_events(index_path, events)) return std::move(events.entries);
  OSTREL_TRY(const Json index, read_json_file(index_path));
  return entries_of(index);
}

// The entries that count, in key order: the last of a name met twice (as the
// document keeps it), with a usable hash.
std::vector<uint32_t> usable_in_key_order(const IndexEntries& entries) {
  std::vector<uint32_t> order(entries.count());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return entries.name(a) < entries.name(b); });
  std::vector<uint32_t> usable;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && entries.name(order[i]) == entries.name(order[i + 1])) continue;
    if (!entries.hash(order[i]).empty()) usable.push_back(order[i]);
  }
  return usable;
}

// Checks every path of the entries before anything is planned, in key order,
// so that the first bad entry is the one reported, and marks the first entry
// of each hash among them. Names are paths only when copies are made; they
// are checked against any root.
Result<std::vector<bool>> first_of_each_hash(const IndexEntries& entries, const std::vector<uint32_t>& usable,
                                             const fs::path& store, bool names_are_paths) {
  for (uint32_t i : usable) {
    OSTREL_CHECK(checked_path_inside(store, object_relative(entries.hash(i))));
    if (names_are_paths && !path_inside(fs::path("r"), entries.name(i)))
      return fail("Недопустимый путь: " + std::string(entries.name(i)));
  }
  std::vector<uint32_t> by_hash(usable.size());  // places in `usable`
  for (uint32_t i = 0; i < by_hash.size(); ++i) by_hash[i] = i;
  std::stable_sort(by_hash.begin(), by_hash.end(),
                   [&](uint32_t a, uint32_t b) { return entries.hash(usable[a]) < entries.hash(usable[b]); });
  std::vector<bool> first(usable.size(), false);
  for (size_t i = 0; i < by_hash.size(); ++i)
    if (i == 0 || entries.hash(usable[by_hash[i]]) != entries.hash(usable[by_hash[i - 1]])) first[by_hash[i]] = true;
  return first;
}

// The plan of an index's entries: its usable objects in key order, the first
// entry of a hash being the object.
Result<AssetPlan> plan_objects(const IndexEntries& entries, const fs::path& assets_root,
                               const std::string& objects_base, Reading reading) {
  const fs::path store = assets_root / "objects";
  AssetPlan plan{AssetObjects(store, objects_base), {}, entries.map_to_resources, entries.virtual_assets};
  const bool only_missing = reading == Reading::Launch;
  const bool copies = reading != Reading::Objects && (plan.map_to_resources || plan.virtual_assets);
  const bool list_copies = copies || reading == Reading::Document;
  const std::vector<uint32_t> usable = usable_in_key_order(entries);
  OSTREL_TRY(const std::vector<bool> first, first_of_each_hash(entries, usable, store, copies));
  if (list_copies) plan.copies.reserve(usable.size());
  for (size_t at = 0; at < usable.size(); ++at) {
    const std::string_view hash = entries.hash(usable[at]);
    if (!list_copies && !first[at]) continue;
    fs::path object = *path_inside(store, object_relative(hash));  // checked above
    if (list_copies) plan.copies.emplace_back(entries.name(usable[at]), object);
    if (!first[at]) continue;
    const std::optional<uint64_t> size = entries.size(usable[at]);
    // By its size only: thousands of objects are checked before every launch,
    // and a digest would read each one whole.
    if (only_missing && present_and_right(object, {size})) continue;
    plan.objects.add(hash, size);
  }
  return plan;
}

}  // namespace

Result<AssetPlan> plan_assets(const Json& index, const fs::path& assets_root, const std::string& objects_base) {
  return plan_objects(entries_of(index), assets_root, objects_base, Reading::Document);
}

Result<AssetPlan> plan_missing_assets(const fs::path& index_path, const fs::path& assets_root,
                                      const std::string& objects_base) {
  OSTREL_TRY(const IndexEntries entries, read_index(index_path));
  return plan_objects(entries, assets_root, objects_base, Reading::Launch);
}

Result<std::optional<AssetObjects>> AssetObjects::read(const fs::path& index_path, const fs::path& assets_root,
                                                       const std::string& objects_base) {
  auto entries = read_index(index_path);
  if (!entries) return std::optional<AssetObjects>{};
  OSTREL_TRY(AssetPlan plan, plan_objects(*entries, assets_root, objects_base, Reading::Objects));
  return std::optional<AssetObjects>(std::move(plan.objects));
}

void AssetObjects::add(std::string_view hash, std::optional<uint64_t> size) {
  hashes_.append(hash);
  ends_.push_back(static_cast<uint32_t>(hashes_.size()));
  sizes_.push_back(size.value_or(0));
  sized_.push_back(size.has_value());
}

std::optional<DownloadJob> AssetObjects::next() {
  if (at_ >= sizes_.size()) return std::nullopt;
  const size_t from = at_ == 0 ? 0 : ends_[at_ - 1];
  const std::string hash = hashes_.substr(from, ends_[at_] - from);
  const std::string relative = object_relative(hash);
  DownloadJob job{sized_[at_] ? std::optional<uint64_t>(sizes_[at_]) : std::nullopt, objects_base_ + "/" + relative,
                  *path_inside(store_, relative)};  // checked when it was noted
  if (is_sha1_text(hash)) job.sha1 = hash;
  ++at_;
  return job;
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

namespace {

// The index is a small document, whatever its size says.
DownloadJob index_job(const VersionProfile& profile, const fs::path& index_path) {
  DownloadJob job{profile.asset_index_size, *profile.asset_index_url, index_path, profile.asset_index_sha1};
  job.max_unsized = kMaxCollectedBody;
  return job;
}

}  // namespace

AssetStage::AssetStage(const fs::path& game_dir, const fs::path& instance_dir, const VersionProfile& profile,
                       DownloadEngine& engine)
    : root_(game_dir / "assets"), instance_dir_(instance_dir), profile_(profile), engine_(engine) {
  if (!valid_file_name(profile.assets)) return;  // the finish reports it
  const fs::path index_path = root_ / "indexes" / (profile.assets + ".json");
  if (profile.asset_index_url && !present_and_right(index_path, {profile.asset_index_size})) {
    index_fetched_ = true;
    index_ = download_one(engine.client(), index_job(profile, index_path), {.trust_size = true});
    if (!index_) return;
  }
  queue_missing();
}

void AssetStage::queue_missing() {
  const fs::path index_path = root_ / "indexes" / (profile_.assets + ".json");
  std::error_code ec;
  if (!fs::is_regular_file(index_path, ec)) return;
  plan_ = plan_missing_assets(index_path, root_, service_url(Service::Resources));
  if (*plan_) objects_ = start_downloads(std::make_unique<AssetObjects>(std::move((*plan_)->objects)), engine_);
}

Result<fs::path> AssetStage::finish(ProgressReporter& progress) {
  if (!valid_file_name(profile_.assets)) return fail("Недопустимый путь: " + profile_.assets);
  if (index_fetched_) progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
  OSTREL_CHECK(index_);
  if (!plan_) return root_;
  if (!*plan_ && profile_.asset_index_url) {
    // An index of the right size that does not read is fetched again, once.
    progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    const fs::path index_path = root_ / "indexes" / (profile_.assets + ".json");
    OSTREL_CHECK(download_one(engine_.client(), index_job(profile_, index_path), {.replacing = true}));
    queue_missing();
  }
  OSTREL_TRY(AssetPlan plan, std::move(*plan_));
  OSTREL_CHECK(report_downloads(objects_, engine_, progress, "assets", "Скачивание ассетов", 42, 85));
  fs::path target;
  if (plan.map_to_resources) {
    target = instance_dir_ / "resources";
  } else if (plan.virtual_assets) {
    target = root_ / "virtual" / profile_.assets;
  } else {
    return root_;
  }
  copy_assets(plan, target);
  return target;
}

Result<fs::path> install_assets(const fs::path& game_dir, const fs::path& instance_dir, const VersionProfile& profile,
                                const HttpClient& client, ProgressReporter& progress) {
  EngineFor engine(client);
  return AssetStage(game_dir, instance_dir, profile, *engine).finish(progress);
}

}  // namespace ostrel::game
