/*
 * Connects libzip to the launcher's files and messages. For writing, the stamp functions fix an
 * entry's metadata, and zip_file_stream_source gives libzip a StreamState through which stream_cb
 * opens, reads and closes one file on demand, until the free command deletes it. A failing stream
 * reports twice: a precise text in the caller's shared string and a plain read error to libzip.
 * For reading, read_zip_entry copies one size-limited entry into memory, and the zip_error_text
 * overloads share zip_words.
 */
#include "core/zip_util.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/fs_util.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace ostrel {

namespace {
// A DOS date packs the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
// bits 0 to 4, so 1 January 1980 is 0 + 32 + 1 = 33.
constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;
}  // namespace

void zip_stamp_dir_entry(zip_t* archive, int64_t index) {
  zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, kDosDate1980, 0);
}

void zip_stamp_file_entry(zip_t* archive, int64_t index) {
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, kDosDate1980, 0);
}

namespace {

struct StreamState {
  ZipFileStream stream;
  std::unique_ptr<platform::FileReader> reader;
  uint64_t read = 0;
  zip_error_t error;
};

zip_int64_t stream_cb(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<StreamState*>(user);
  auto failed = [&](std::string why) -> zip_int64_t {
    // Only an empty string is filled, so the first cause survives later failures, also when
    // several streams share it.
    if (s->stream.error && s->stream.error->empty()) *s->stream.error = path_text(s->stream.path) + ": " + why;
    zip_error_set(&s->error, ZIP_ER_READ, EIO);
    return -1;
  };
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      s->reader = std::make_unique<platform::FileReader>(s->stream.path, platform::FileReader::Links::Refuse);
      s->read = 0;
      if (s->reader->not_regular()) return failed("не обычный файл");
      if (s->reader->error()) return failed(platform::os_error_text(s->reader->error()));
      return 0;
    }
    case ZIP_SOURCE_READ: {
      // Never asks for more than the promised size: with size 10 and 8 bytes read, a request for
      // 4096 becomes 2, and the next one returns 0, which ends the data. It also keeps `read` at
      // or below `size`, so the subtraction cannot wrap.
      const uint64_t want = std::min<uint64_t>(len, s->stream.size - s->read);
      if (want == 0) return 0;
      long n = s->reader->read(static_cast<char*>(data), static_cast<size_t>(want));
      if (n < 0) return failed(platform::os_error_text(s->reader->error()));
      // The file ended before the promised size. Returning 0 here would pass for a normal end and
      // leave the entry short.
      if (n == 0) return failed("файл изменился во время записи");
      s->read += static_cast<uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      // The reader is destroyed before `done` runs, so the callback finds the file no longer held
      // by this stream.
      s->reader.reset();
      if (s->stream.done) s->stream.done();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->stream.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    // libzip relies on this list, closed by -1, to know what the source can do; a newly handled
    // command must be added here too. Without a seek command the data is read front to back.
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* zip_file_stream_source(zip_t* archive, ZipFileStream stream) {
  auto* state = new StreamState{std::move(stream), nullptr, 0, {}};
  // Must precede zip_source_function, which may already call stream_cb. If that returns null,
  // libzip has not taken the state and it is freed here; otherwise only ZIP_SOURCE_FREE may free
  // it.
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function(archive, stream_cb, state);
  if (!src) {
    zip_error_fini(&state->error);
    delete state;
  }
  return src;
}

namespace {

std::string zip_words(zip_error_t* e) {
  diag(std::string("zip: ") + zip_error_strerror(e));
  const int sys = zip_error_code_system(e);
  switch (zip_error_code_zip(e)) {
    case ZIP_ER_NOZIP: return "это не архив ZIP";
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return "архив повреждён";
    // Packed data that zlib cannot unpack.
    case ZIP_ER_ZLIB:
      if (sys == Z_DATA_ERROR) return "архив повреждён";
      break;
    case ZIP_ER_NOENT: return "файл не найден";
    case ZIP_ER_MEMORY: return "не хватило памяти";
    default: break;
  }
  // The system code is an errno only for this error type; for ZIP_ER_ZLIB it is a zlib code, so
  // other zlib failures end in the general text below.
  if (zip_error_system_type(e) == ZIP_ET_SYS && sys != 0) {
    if (sys == ENOSPC) return "на диске нет места";
    return platform::os_error_text(sys);
  }
  return "ошибка архива";
}

}  // namespace

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_words(&e);
  zip_error_fini(&e);
  return text;
}

std::string zip_error_text(struct zip* archive) { return zip_words(zip_get_error(archive)); }

std::string zip_error_text(struct zip_file* entry) { return zip_words(zip_file_get_error(entry)); }

Result<std::string> read_zip_entry(const std::filesystem::path& archive, std::string_view entry, uint64_t max_bytes) {
  const std::string archive_text = path_text(archive);
  // The system's own words when the file itself cannot be opened.
  OSTREL_CHECK(check_readable_file(archive));
  int code = 0;
  // Discarding closes the archive without writing anything. `z` is declared before `f`, so the
  // entry is closed before its archive.
  std::unique_ptr<zip_t, decltype(&zip_discard)> z(zip_open(archive.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!z) return fail("повреждён " + archive_text + ": " + zip_error_text(code));
  std::string name(entry);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  zip_int64_t index = zip_name_locate(z.get(), name.c_str(), 0);
  if (index < 0) return fail("нет " + name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return fail("повреждён " + archive_text + ": " + zip_error_text(z.get()));
  // Checked before the buffer is allocated, so an entry's declared size cannot claim more memory
  // than the caller allows. A size equal to max_bytes passes.
  if (st.size > max_bytes) return fail(name + ": слишком большой");
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), 0),
                                                       zip_fclose);
  if (!f) return fail("повреждён " + archive_text + ": " + zip_error_text(z.get()));
  std::string data(static_cast<size_t>(st.size), '\0');
  zip_int64_t got = data.empty() ? 0 : zip_fread(f.get(), data.data(), data.size());
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    return fail("повреждён " + archive_text + ": " + zip_error_text(f.get()));
  return data;
}

}  // namespace ostrel
