#include "export/archive.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "core/zip_util.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "export/preview.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {

namespace {

const std::string kPrefix = "Не удалось записать сборку: ";

std::string entry_name(const fs::path& rel) { return "overrides/" + pack_path_text(rel); }

// Folders on the walk's current branch, so that a link back into one of them
// does not make the walk endless.
using Branch = std::set<fs::path>;

bool enter(Branch& branch, const fs::path& dir) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(dir, ec);
  if (ec) key = dir;
  return branch.insert(key).second;
}

void leave(Branch& branch, const fs::path& dir) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(dir, ec);
  branch.erase(ec ? dir : key);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_session_lock(const std::string& name) { return iequals_ascii(name, "session.lock"); }

uint64_t count_files(const fs::path& full, Branch& branch) {
  if (!is_folder(full)) return 1;
  if (!enter(branch, full)) return 0;
  uint64_t n = 0;
  for (const auto& e : sorted_folder_listing(full)) n += count_files(full / e.name, branch);
  leave(branch, full);
  return n;
}

// Shared by the archive's file sources: the writer reads each file when it
// compresses it, so that only one file is held in memory at a time.
struct PackState {
  ProgressReporter* progress = nullptr;
  uint64_t total = 0;
  uint64_t written = 0;
  std::optional<std::string> read_error;

  void file_done() {
    ++written;
    const uint64_t div = total == 0 ? 1 : total;
    progress->emit_throttled("pack",
                             "Упаковка файлов (" + std::to_string(written) + "/" + std::to_string(total) + ")…",
                             static_cast<double>(written * 93 / div + 5), written, total, written == total);
  }
};

struct FileSource {
  PackState* state;
  fs::path path;
  std::string data;
  size_t pos = 0;
  zip_error_t error;
};

zip_int64_t file_source_cb(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      auto bytes = read_file(s->path);
      if (!bytes) {
        s->state->read_error = path_text(s->path) + ": " + bytes.error();
        zip_error_set(&s->error, ZIP_ER_READ, EIO);
        return -1;
      }
      s->data = std::move(bytes).value();
      s->pos = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      size_t n = std::min<size_t>(len, s->data.size() - s->pos);
      std::memcpy(data, s->data.data() + s->pos, n);
      s->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      s->data.clear();
      s->data.shrink_to_fit();
      s->state->file_done();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

class Writer {
 public:
  Writer(zip_t* z, const fs::path& instance, PackState& state) : z_(z), instance_(instance), state_(state) {}

  Status add_index(const std::string& text) {
    void* buf = std::malloc(text.size() ? text.size() : 1);
    if (!buf) return fail("out of memory");
    std::memcpy(buf, text.data(), text.size());
    zip_source_t* src = zip_source_buffer(z_, buf, text.size(), 1);
    if (!src) {
      std::free(buf);
      return fail(zip_strerror(z_));
    }
    return add_file_source("modrinth.index.json", src);
  }

  Status add_item(const fs::path& rel) {
    const fs::path full = instance_ / rel;
    const std::string name = entry_name(rel);
    if (is_folder(full)) {
      if (!enter(branch_, full)) return {};
      zip_int64_t idx = zip_dir_add(z_, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
      if (idx < 0) return fail(zip_strerror(z_));
      zip_stamp_dir_entry(z_, idx);
      for (const auto& e : sorted_folder_listing(full)) {
        if (is_session_lock(e.name)) continue;
        OSTREL_CHECK(add_item(rel / e.name));
      }
      leave(branch_, full);
      return {};
    }
    // Read once now so that an unreadable file is named before anything is written.
    std::ifstream probe(full, std::ios::binary);
    if (!probe) return fail(io_error_text(full, errno ? errno : EIO));
    probe.close();
    auto* fs_src = new FileSource{&state_, full, {}, 0, {}};
    zip_error_init(&fs_src->error);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_function_create(file_source_cb, fs_src, &err);
    if (!src) {
      zip_error_fini(&fs_src->error);
      delete fs_src;
      std::string why = zip_error_strerror(&err);
      zip_error_fini(&err);
      return fail(why);
    }
    zip_error_fini(&err);
    return add_file_source(name, src);
  }

 private:
  Status add_file_source(const std::string& name, zip_source_t* src) {
    zip_int64_t idx = zip_file_add(z_, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      return fail(zip_strerror(z_));
    }
    zip_stamp_file_entry(z_, idx);
    return {};
  }

  zip_t* z_;
  fs::path instance_;
  PackState& state_;
  Branch branch_;
};

}  // namespace

std::string pack_path_text(const fs::path& rel) {
  std::string s = rel.generic_string();
  for (auto& c : s)
    if (c == '\\') c = '/';
  return s;
}

fs::path final_pack_path(std::string_view dest) {
  fs::path p(trim_unicode(dest));
  std::string ext = p.extension().string();
  if (lower_ascii(ext) != ".mrpack") p.replace_extension(".mrpack");
  return p;
}

fs::path part_pack_path(const fs::path& final_path) {
  fs::path p = final_path;
  p.replace_extension(".mrpack.part");
  return p;
}

OrderedJson ExportSummary::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["path"] = path;
  j["downloads"] = downloads;
  j["overrides"] = overrides;
  j["size"] = size;
  return j;
}

Result<ExportSummary> write_pack_archive(std::string_view dest, const PackContents& contents,
                                         const fs::path& instance, ProgressReporter& progress) {
  const fs::path final_path = final_pack_path(dest);
  const fs::path part = part_pack_path(final_path);

  PackState state;
  state.progress = &progress;
  {
    Branch branch;
    for (const auto& rel : contents.overrides) state.total += count_files(instance / rel, branch);
  }

  {
    std::ofstream create(part, std::ios::binary | std::ios::trunc);
    if (!create) return fail(kPrefix + io_error_text(part, errno ? errno : EIO));
  }
  auto abandon = [&](zip_t* z, const std::string& why) -> Result<ExportSummary> {
    if (z) zip_discard(z);
    std::error_code ec;
    fs::remove(part, ec);
    return fail(kPrefix + why);
  };
  int zerr = 0;
  zip_t* z = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    std::string why = path_text(part) + ": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return abandon(nullptr, why);
  }
  Writer writer(z, instance, state);
  if (auto s = writer.add_index(dump_pretty(contents.index)); !s) return abandon(z, s.error());
  for (const auto& rel : contents.overrides)
    if (auto s = writer.add_item(rel); !s) return abandon(z, s.error());
  if (zip_close(z) != 0) {
    std::string why = state.read_error ? *state.read_error : std::string(zip_strerror(z));
    return abandon(z, why);
  }

  std::error_code ec;
  fs::rename(part, final_path, ec);
  if (ec) return fail(io_error_text(final_path, ec));
  progress.emit("done", "Готово", 100, 0, 0);

  ExportSummary out;
  out.path = path_text(final_path);
  out.downloads = contents.downloads;
  out.overrides = state.written;
  out.size = file_size_or_zero(final_path);
  return out;
}

}  // namespace ostrel::exporter
