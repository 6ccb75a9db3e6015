#include "game/assets.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <system_error>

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

// Text that stays where it was written, handed out as views. Thousands of
// small strings would cost more than reading them.
class TextStore {
 public:
  explicit TextStore(size_t first_block) : next_block_(std::max<size_t>(first_block, kBlock)) {}

  std::string_view keep(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    const size_t n = a.size() + b.size() + c.size();
    if (n > left_) {
      // Not filled in: memory that is never written costs nothing.
      left_ = std::max(n, next_block_);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(left_));
      at_ = blocks_.back().get();
      next_block_ = kBlock;
    }
    char* start = at_;
    for (std::string_view part : {a, b, c}) {
      if (part.empty()) continue;
      std::memcpy(at_, part.data(), part.size());
      at_ += part.size();
    }
    left_ -= n;
    return {start, n};
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  size_t left_ = 0;
  size_t next_block_;
};

// The objects of an index as met in its text.
struct IndexObjects {
  static constexpr uint32_t kUnchecked = UINT32_MAX;
  struct Entry {
    std::string_view name;
    std::string_view path;  // the object's place in the store: "<first two of hash>/<hash>"
    uint64_t size = 0;
    uint32_t checked = kUnchecked;  // its place in the store check
    bool has_size = false;
    bool object = false;   // the value is an object
    bool hash_ok = false;  // its "hash" is a text of two characters or more
    bool hex = false;      // of 40 hexadecimal digits
    std::string_view hash() const { return path.substr(3); }
  };

  // `text_size`: the index's length, which its names and hashes never pass.
  explicit IndexObjects(size_t text_size = 0) : text(text_size) { entries.reserve(text_size / 48 + 16); }

  TextStore text;
  std::vector<Entry> entries;
  bool map_to_resources = false;
  bool virtual_assets = false;

  void add(std::string_view name) {
    Entry e;
    e.name = text.keep(name);
    entries.push_back(e);
  }
  // With a check, the object's file is looked for in the store at once.
  void set_hash(Entry& e, const std::string* hash, platform::FileSizeCheck* check = nullptr) {
    e.hash_ok = hash && hash->size() >= 2;
    if (!e.hash_ok) return;
    e.hex = is_sha1_text(*hash);
    e.path = text.keep(std::string_view(*hash).substr(0, 2), "/", *hash);
    if (check && e.hex) e.checked = static_cast<uint32_t>(check->add(e.path));
  }

  // The usable entries in key order; of one name met twice the later stands,
  // as in a parsed document.
  std::vector<uint32_t> in_key_order() const {
    std::vector<uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    auto less = [&](uint32_t a, uint32_t b) { return entries[a].name < entries[b].name; };
    if (std::adjacent_find(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return !less(a, b); }) !=
        order.end()) {
      std::stable_sort(order.begin(), order.end(), less);
      size_t kept = 0;
      for (size_t i = 0; i < order.size(); ++i)
        if (i + 1 == order.size() || entries[order[i]].name != entries[order[i + 1]].name) order[kept++] = order[i];
      order.resize(kept);
    }
    std::erase_if(order, [&](uint32_t e) { return !entries[e].object || !entries[e].hash_ok; });
    return order;
  }

  // Of the entries in `order`, those that first name their hash.
  std::vector<uint32_t> first_per_hash(const std::vector<uint32_t>& order) const {
    size_t slots = 16;
    while (slots < order.size() * 2) slots *= 2;
    constexpr uint32_t kFree = UINT32_MAX;
    std::vector<uint32_t> seen(slots, kFree);  // open addressing: a few small arrays, no node per hash
    std::vector<uint32_t> out;
    out.reserve(order.size());
    for (uint32_t e : order) {
      const std::string_view h = entries[e].hash();
      size_t at = std::hash<std::string_view>{}(h) & (slots - 1);
      while (seen[at] != kFree && entries[seen[at]].hash() != h) at = (at + 1) & (slots - 1);
      if (seen[at] != kFree) continue;
      seen[at] = e;
      out.push_back(e);
    }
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
  for (auto it = objects->begin(); it != objects->end(); ++it) {
    idx.add(it.key());
    IndexObjects::Entry& e = idx.entries.back();
    const Json& v = it.value();
    if (!v.is_object()) continue;
    e.object = true;
    if (auto h = v.find("hash"); h != v.end() && h->is_string()) idx.set_hash(e, &h->get_ref<const std::string&>());
    if (auto s = v.find("size"); s != v.end() && s->is_number_unsigned()) {
      e.has_size = true;
      e.size = s->get<uint64_t>();
    }
  }
  return idx;
}

// Collects an index's objects while the text is parsed, without a document:
// the same values a document would hold (the last of a key met twice).
class IndexReader final : public nlohmann::json_sax<Json> {
 public:
  IndexReader(IndexObjects& out, platform::FileSizeCheck* check) : out_(out), check_(check) {}

  std::string error;

  bool null() override { return scalar(); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(false, &v); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& v) override { return scalar(false, nullptr, &v); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ == 1) {  // the document is an object
      top_ = k == "objects" ? Top::objects : k == "virtual" ? Top::virtual_flag
             : k == "map_to_resources" ? Top::map_flag : Top::other;
      if (top_ == Top::objects) out_.entries.clear();  // a later "objects" replaces the earlier
    } else if (depth_ == 2 && objects_open_) {
      out_.add(k);
    } else if (depth_ == 3 && entry_open_) {
      field_ = k == "hash" ? Field::hash : k == "size" ? Field::size : Field::other;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  enum class Top { other, objects, virtual_flag, map_flag };
  enum class Field { other, hash, size };

  // A value at the current depth: a scalar, or a container about to open.
  void value(bool is_true, const number_unsigned_t* size, const string_t* text, bool opens_object) {
    if (depth_ == 1) {
      if (top_ == Top::virtual_flag) out_.virtual_assets = is_true;
      if (top_ == Top::map_flag) out_.map_to_resources = is_true;
      objects_open_ = top_ == Top::objects && opens_object;
    } else if (depth_ == 2 && objects_open_) {
      out_.entries.back().object = opens_object;
      entry_open_ = opens_object;
    } else if (depth_ == 3 && entry_open_) {
      IndexObjects::Entry& e = out_.entries.back();
      if (field_ == Field::hash) out_.set_hash(e, text, check_);
      if (field_ == Field::size) {
        e.has_size = size != nullptr;
        e.size = size ? *size : 0;
      }
    }
  }
  bool scalar(bool is_true = false, const number_unsigned_t* size = nullptr, const string_t* text = nullptr) {
    value(is_true, size, text, false);
    return true;
  }
  bool open(bool object) {
    value(false, nullptr, nullptr, object);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  IndexObjects& out_;
  platform::FileSizeCheck* check_;
  size_t depth_ = 0;  // containers open
  Top top_ = Top::other;
  bool objects_open_ = false;  // the container at depth 2 is the object map
  bool entry_open_ = false;    // the container at depth 3 is an object of that map
  Field field_ = Field::other;
};

// An index file's bytes for the parser, read in chunks: holding the whole text
// would cost more in fresh memory than parsing it.
class FileBytes {
 public:
  explicit FileBytes(const fs::path& path) : reader_(path) {}

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    iterator() = default;
    explicit iterator(FileBytes* from) : from_(from) {}
    reference operator*() const { return from_->buf_[from_->pos_]; }
    iterator& operator++() {
      if (++from_->pos_ == from_->len_) from_->refill();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const iterator& o) const { return at_end() == o.at_end(); }

   private:
    bool at_end() const { return !from_ || from_->done_; }
    FileBytes* from_ = nullptr;
  };

  iterator begin() {
    refill();
    return iterator(this);
  }
  iterator end() { return iterator(); }
  // Opening or reading failed.
  const std::error_code& error() const { return reader_.error(); }

 private:
  void refill() {
    pos_ = len_ = 0;
    const long n = done_ ? 0 : reader_.read(buf_, sizeof buf_);
    if (n <= 0) {
      done_ = true;
      return;
    }
    len_ = static_cast<size_t>(n);
  }

  platform::FileReader reader_;
  char buf_[1 << 16];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool done_ = false;
};

// The plain form every real index has, read without the general parser:
// objects, arrays, strings of printable ASCII without escapes, unsigned
// integers and the three literals. It hands the reader the very calls the
// parser would make; at anything else (an escape, other text, a sign, a
// fraction, a byte order mark, a broken document) it gives up, and the file is
// read again the general way, which also words any error. The parser spends
// most of its time on bookkeeping for a text like this, and this check runs
// before every launch.
class PlainIndexScanner {
 public:
  PlainIndexScanner(const fs::path& path, IndexReader& reader) : in_(path), reader_(reader) {}

  // Whether the whole file was read and handed over.
  bool run() {
    if (in_.error()) return false;
    skip_space();
    if (peek() != '{' || !value(0)) return false;
    skip_space();
    return peek() == kEnd && !in_.error();
  }

 private:
  static constexpr int kEnd = -1;
  static constexpr int kMaxDepth = 64;

  int peek() {
    if (pos_ == len_ && !refill()) return kEnd;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  bool refill() {
    pos_ = len_ = 0;
    const long n = done_ ? 0 : in_.read(buf_, sizeof buf_);
    if (n <= 0) {
      done_ = true;
      return false;
    }
    len_ = static_cast<size_t>(n);
    return true;
  }
  void skip_space() {
    for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek()) ++pos_;
  }
  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }
  bool word(std::string_view w) {
    for (char c : w)
      if (!take(c)) return false;
    return true;
  }

  // A string after its opening quote, into text_.
  bool string() {
    text_.clear();
    for (;;) {
      if (pos_ == len_ && !refill()) return false;
      const char* from = buf_ + pos_;
      const char* end = buf_ + len_;
      const char* at = from;
      for (; at < end; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c == '"') break;
        if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      }
      text_.append(from, static_cast<size_t>(at - from));
      pos_ += static_cast<size_t>(at - from);
      if (at < end) {
        ++pos_;
        return true;
      }
    }
  }

  bool number() {
    uint64_t v = 0;
    const bool zero = peek() == '0';
    size_t digits = 0;
    for (int c = peek(); c >= '0' && c <= '9'; c = peek(), ++digits) {
      const auto d = static_cast<uint64_t>(c - '0');
      if (v > (UINT64_MAX - d) / 10) return false;  // the parser would give a fraction
      v = v * 10 + d;
      ++pos_;
    }
    if (zero && digits > 1) return false;
    const int next = peek();
    if (next == '.' || next == 'e' || next == 'E') return false;
    Json::number_unsigned_t n = v;
    return reader_.number_unsigned(n);
  }

  template <class Item>
  bool members(char close, Item item) {
    skip_space();
    if (take(close)) return true;
    for (;;) {
      if (!item()) return false;
      skip_space();
      if (take(close)) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    const int c = peek();
    switch (c) {
      case '{':
        ++pos_;
        reader_.start_object(std::size_t(-1));
        return members('}', [&] {
                 if (!take('"') || !string()) return false;
                 reader_.key(text_);
                 skip_space();
                 if (!take(':')) return false;
                 skip_space();
                 return value(depth + 1);
               }) &&
               reader_.end_object();
      case '[':
        ++pos_;
        reader_.start_array(std::size_t(-1));
        return members(']', [&] { return value(depth + 1); }) && reader_.end_array();
      case '"':
        ++pos_;
        return string() && reader_.string(text_);
      case 't': return word("true") && reader_.boolean(true);
      case 'f': return word("false") && reader_.boolean(false);
      case 'n': return word("null") && reader_.null();
      default: return c >= '0' && c <= '9' && number();
    }
  }

  platform::FileReader in_;
  IndexReader& reader_;
  std::string text_;
  char buf_[1 << 16];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool done_ = false;
};

// Into `idx`; with a check, the objects' files are looked for on the way.
// The errors are read_json_file's.
Status read_index(const fs::path& path, IndexObjects& idx, platform::FileSizeCheck* check) {
  auto unreadable = [&](const std::error_code& ec) {
    return fail("Не удалось прочитать " + path_text(path) + ": " + platform::os_error_text(ec));
  };
  FileBytes bytes(path);
  if (bytes.error()) return unreadable(bytes.error());
  IndexReader reader(idx, check);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(bytes.begin(), bytes.end(), &reader);
  } catch (const Json::exception& e) {
    reader.error = e.what();
  }
  if (bytes.error()) return unreadable(bytes.error());
  if (!parsed) {
    // The parser takes only valid UTF-8: a text it accepts needs no check of its own.
    auto text = read_file(path);
    if (text && !is_valid_utf8(*text))
      return fail("Не удалось прочитать " + path_text(path) + ": " + "текст не в кодировке UTF-8");
    diag("JSON: " + path_text(path) + ": " + reader.error);
    return fail(ErrorKind::Integrity, "Повреждён файл " + path_text(path) + ": текст не читается как JSON");
  }
  return {};
}

bool size_matches(std::optional<uint64_t> actual, std::optional<uint64_t> expected) {
  return actual && (expected ? *actual == *expected : *actual > 0);
}

// With a `check` of the store, jobs only for the objects not in it at their
// size, and copies only when the index asks for them.
Result<AssetPlan> plan_objects(const IndexObjects& idx, const fs::path& assets_root, const std::string& objects_base,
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
  const std::vector<uint32_t> order = idx.in_key_order();

  // In key order, so that the first bad entry is the one reported.
  for (uint32_t i : order) {
    const IndexObjects::Entry& e = idx.entries[i];
    if (e.hex && !list_copies) continue;  // nothing to check, nothing to list
    OSTREL_TRY(fs::path object, object_path(e));
    // Names become paths only when copies are made; they are checked against any root.
    const std::string_view name = e.name;
    if (copies && !path_inside(fs::path("r"), name)) return fail("Недопустимый путь: " + std::string(name));
    if (list_copies) plan.copies.emplace_back(std::string(name), std::move(object));
  }

  const std::vector<uint32_t> objects = idx.first_per_hash(order);
  // Asked for while the index was read: the check before every launch.
  std::vector<std::optional<uint64_t>> present_size;
  if (only_missing) present_size = check->sizes();
  for (size_t k = 0; k < objects.size(); ++k) {
    const IndexObjects::Entry& e = idx.entries[objects[k]];
    std::optional<uint64_t> size;
    if (e.has_size) size = e.size;
    if (e.checked != IndexObjects::kUnchecked && size_matches(present_size[e.checked], size)) continue;
    OSTREL_TRY(fs::path object, object_path(e));
    if (only_missing && !e.hex && present_and_right(object, {size})) continue;
    std::optional<std::string> sha1;
    if (e.hex) sha1 = std::string(e.hash());
    plan.jobs.push_back({size, objects_base + "/" + std::string(e.path), std::move(object), std::move(sha1)});
  }
  return plan;
}

}  // namespace

Result<AssetPlan> plan_assets(const Json& index, const fs::path& assets_root, const std::string& objects_base) {
  return plan_objects(objects_of(index), assets_root, objects_base, nullptr);
}

Result<AssetPlan> plan_missing_assets(const fs::path& index_path, const fs::path& assets_root,
                                      const std::string& objects_base) {
  std::error_code ec;
  const uint64_t index_size = fs::file_size(index_path, ec);
  // The objects outlive the check, which reads their names. Its threads come up
  // while the index is read; entries take about a hundred bytes each.
  const size_t bytes = ec ? 0 : static_cast<size_t>(index_size);
  {
    IndexObjects idx(bytes);
    platform::FileSizeCheck check(assets_root / "objects", bytes / 100);
    IndexReader reader(idx, &check);
    if (PlainIndexScanner(index_path, reader).run()) return plan_objects(idx, assets_root, objects_base, &check);
  }
  IndexObjects idx(bytes);
  platform::FileSizeCheck check(assets_root / "objects", bytes / 100);
  OSTREL_CHECK(read_index(index_path, idx, &check));
  return plan_objects(idx, assets_root, objects_base, &check);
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
