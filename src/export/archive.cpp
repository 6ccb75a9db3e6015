/*
 * Packs the chosen parts of an instance into a zip in two walks: the first counts files for the
 * progress total, the second adds the entries. Adding a file only registers a source; libzip reads
 * and compresses the contents inside zip_close, so progress and read errors arise there, and the
 * shared PackState has to outlive that call. Each walk keeps its own set of entered folders. The
 * work happens on a part file under a folder lock, and a final rename publishes it.
 */
#include "export/archive.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "core/json_record.h"
#include "core/log.h"
#include "core/zip_util.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "export/preview.h"
#include "platform/locks.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {

namespace {

// Starts the errors met while writing; a failed rename is reported without it.
const std::string kPrefix = "Не удалось записать сборку: ";

std::string entry_name(const fs::path& rel) { return "overrides/" + pack_path_text(rel); }

// A killed export leaves its part file and libzip's temporary beside it
// ("<part>.XXXXXX"); the next export to the same place clears them.
void remove_stale_parts(const fs::path& part) {
  std::error_code ec;
  fs::remove(part, ec);
  const std::string prefix = part.filename().native() + ".";
  for (const auto& e : platform::folder_entries(part.parent_path())) {
    const std::string n = e.path().filename().native();
    if (n.size() == prefix.size() + 6 && n.starts_with(prefix) && platform::entry_kind(e.path()) == platform::EntryKind::File) {
      std::error_code rec;
      fs::remove(e.path(), rec);
    }
  }
}

// Every folder one walk has entered, by its real path, so that no folder is
// packed twice, whatever the names lead to.
using Visited = std::set<fs::path>;

// True on the first visit only. If both "config" and "config/sub" are chosen, whichever comes
// first packs the subfolder and the other finds it entered. When the real path cannot be found,
// the path as given serves as the key.
bool enter(Visited& visited, const fs::path& dir) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(dir, ec);
  if (ec) key = dir;
  return visited.insert(key).second;
}

// Minecraft keeps this file of a world locked while the world is open.
bool is_session_lock(const std::string& name) { return iequals_ascii(name, "session.lock"); }

// Links are not followed (they may lead out of the instance or back into it),
// pipes and devices are not read.
bool packable(platform::EntryKind k) { return k == platform::EntryKind::File || k == platform::EntryKind::Folder; }

// Folders are walked but not counted themselves; links, devices and folders already entered give
// 0.
uint64_t count_files(const fs::path& full, Visited& visited) {
  const auto kind = platform::entry_kind(full);
  if (kind != platform::EntryKind::Folder) return packable(kind) ? 1 : 0;
  if (!enter(visited, full)) return 0;
  uint64_t n = 0;
  for (const auto& e : sorted_folder_listing(full)) n += count_files(full / e.name, visited);
  return n;
}

// Shared by the archive's file sources: the writer reads each file when it
// compresses it, in chunks.
struct PackState {
  ProgressReporter* progress = nullptr;
  uint64_t total = 0;
  uint64_t written = 0;
  // Shared with every file source, which leaves its message here when reading fails during
  // zip_close.
  std::shared_ptr<std::string> read_error = std::make_shared<std::string>();
  // Collected during the walk and logged only after the archive has closed.
  std::vector<std::string> skipped;

  // Called by a source when its file has been read. Integer arithmetic takes the bar from 5 to 98:
  // 50 of 200 files give 50 * 93 / 200 + 5 = 28.
  void file_done() {
    ++written;
    const uint64_t div = total == 0 ? 1 : total;
    progress->emit_throttled("pack",
                             "Упаковка файлов (" + std::to_string(written) + "/" + std::to_string(total) + ")…",
                             static_cast<double>(written * 93 / div + 5), written, total, written == total);
  }
};

// Adds entries to an archive it does not own: closing or discarding it is left to
// write_pack_archive. One visited set serves all items, so overlapping choices do not pack a
// folder twice.
class Writer {
 public:
  Writer(zip_t* z, const fs::path& instance, PackState& state) : z_(z), instance_(instance), state_(state) {}

  Status add_index(const std::string& text) {
    // libzip reads the buffer only in zip_close, when the caller's text is gone, so it needs a
    // copy; malloc, because the last argument of zip_source_buffer makes libzip release it with
    // free. At least one byte is asked for, so that null can only mean failure.
    void* buf = std::malloc(text.size() ? text.size() : 1);
    if (!buf) return fail("out of memory");
    std::memcpy(buf, text.data(), text.size());
    zip_source_t* src = zip_source_buffer(z_, buf, text.size(), 1);
    if (!src) {
      // Without a source nobody has taken over the buffer.
      std::free(buf);
      return fail(zip_error_text(z_));
    }
    return add_file_source("modrinth.index.json", src);
  }

  Status add_item(const fs::path& rel) {
    const fs::path full = instance_ / rel;
    const std::string name = entry_name(rel);
    const auto kind = platform::entry_kind(full);
    if (!packable(kind)) {
      // An item that has vanished since it was chosen is passed over silently; a link or device is
      // noted for the log.
      if (kind != platform::EntryKind::Missing) state_.skipped.push_back(pack_path_text(rel));
      return {};
    }
    if (kind == platform::EntryKind::Folder) {
      if (!enter(visited_, full)) return {};
      // The folder gets an entry of its own before its contents, which keeps empty folders in the
      // pack.
      zip_int64_t idx = zip_dir_add(z_, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
      if (idx < 0) return fail(zip_error_text(z_));
      zip_stamp_dir_entry(z_, idx);
      for (const auto& e : sorted_folder_listing(full)) {
        if (is_session_lock(e.name)) continue;
        OSTREL_CHECK(add_item(rel / e.name));
      }
      return {};
    }
    std::error_code ec;
    const uint64_t size = fs::file_size(full, ec);
    if (ec) return fail(io_error_text(full, ec));
    // The callback holds a pointer to the state and runs in zip_close, long after this method has
    // returned.
    zip_source_t* src =
        zip_file_stream_source(z_, {full, size, [state = &state_] { state->file_done(); }, state_.read_error});
    if (!src) return fail(zip_error_text(z_));
    return add_file_source(name, src);
  }

 private:
  Status add_file_source(const std::string& name, zip_source_t* src) {
    // With the overwrite flag a file chosen both directly and through its folder replaces its
    // earlier entry, where libzip would otherwise refuse the repeated name.
    zip_int64_t idx = zip_file_add(z_, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      // libzip owns the source only once the add has succeeded.
      zip_source_free(src);
      return fail(zip_error_text(z_));
    }
    zip_stamp_file_entry(z_, idx);
    return {};
  }

  zip_t* z_;
  fs::path instance_;
  PackState& state_;
  Visited visited_;
};

}  // namespace

std::string pack_path_text(const fs::path& rel) {
  std::string s = rel.generic_string();
  // generic_string converts only the platform's own separator; on Linux a backslash is an ordinary
  // character and is replaced here.
  for (auto& c : s)
    if (c == '\\') c = '/';
  return s;
}

Result<fs::path> checked_pack_path(std::string_view dest) {
  const fs::path p = final_pack_path(dest);
  // Relative paths would land wherever the launcher happened to start.
  if (!p.is_absolute() || !p.has_parent_path() || p.stem().empty() || p.stem() == "." || p.stem() == "..")
    return fail("Укажите полный путь к файлу сборки");
  return p;
}

fs::path final_pack_path(std::string_view dest) {
  fs::path p(trim_unicode(dest));
  std::string ext = p.extension().string();
  // "Pack.MRPACK" keeps its spelling, while "pack.zip" becomes "pack.mrpack".
  if (lower_ascii(ext) != ".mrpack") p.replace_extension(".mrpack");
  return p;
}

fs::path part_pack_path(const fs::path& final_path) {
  // Only the extension changes, so the part lies in the target's folder and the later rename stays
  // on one file system.
  fs::path p = final_path;
  p.replace_extension(".mrpack.part");
  return p;
}

OrderedJson ExportSummary::to_json() const {
  return json_record({
      {"path", path},
      {"downloads", downloads},
      {"overrides", overrides},
      {"size", size},
  });
}

Result<ExportSummary> write_pack_archive(std::string_view dest, const PackContents& contents,
                                         const fs::path& instance, ProgressReporter& progress) {
  OSTREL_TRY(const fs::path final_path, checked_pack_path(dest));
  const fs::path part = part_pack_path(final_path);

  // Declared before the archive is opened, since its sources point here until it is closed or
  // discarded.
  PackState state;
  state.progress = &progress;
  {
    // A set for the count alone: shared with the writer it would make every folder look already
    // packed.
    Visited visited;
    for (const auto& rel : contents.overrides) state.total += count_files(instance / rel, visited);
  }
  // One export into a folder at a time, across processes, so the parts
  // cleared here are a killed export's, never those of one still writing.
  platform::FolderLock lock(part.parent_path());
  remove_stale_parts(part);

  {
    // Opening the file plainly first yields the system's own reason when the place cannot be
    // written, before any packing. The block closes the stream before libzip opens the same path.
    std::ofstream create(part, std::ios::binary | std::ios::trunc);
    if (!create) return fail(kPrefix + io_error_text(part, errno ? errno : EIO));
  }
  // Discarding drops the archive without writing it and is needed after a failed zip_close too,
  // which leaves the handle open. `z` is null when the opening itself failed.
  auto abandon = [&](zip_t* z, const std::string& why) -> Result<ExportSummary> {
    if (z) zip_discard(z);
    std::error_code ec;
    fs::remove(part, ec);
    return fail(kPrefix + why);
  };
  int zerr = 0;
  zip_t* z = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!z) {
    return abandon(nullptr, path_text(part) + ": " + zip_error_text(zerr));
  }
  Writer writer(z, instance, state);
  if (auto s = writer.add_index(dump_pretty(contents.index)); !s) return abandon(z, s.error());
  for (const auto& rel : contents.overrides)
    if (auto s = writer.add_item(rel); !s) return abandon(z, s.error());
  // The actual packing. A message left by a file source is preferred, as it tells more than
  // libzip's general error.
  if (zip_close(z) != 0) {
    std::string why = !state.read_error->empty() ? *state.read_error : path_text(final_path) + ": " + zip_error_text(z);
    return abandon(z, why);
  }
  for (const auto& rel : state.skipped)
    diag("export to " + path_text(final_path) + ": " + rel + " is a link or no regular file, not packed");

  std::error_code ec;
  fs::rename(part, final_path, ec);
  if (ec) return fail(io_error_text(final_path, ec));
  progress.emit("done", "Готово", 100, 0, 0);

  ExportSummary out;
  out.path = path_text(final_path);
  out.downloads = contents.downloads;
  // Counts the files read, not folders or the index.
  out.overrides = state.written;
  out.size = file_size_or_zero(final_path);
  return out;
}

}  // namespace ostrel::exporter
