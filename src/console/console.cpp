#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/app.h"
#include "core/text.h"
#include "platform/process.h"

namespace ostrel {
namespace {

constexpr std::string_view kFatal = "fatal", kError = "error", kWarn = "warn", kInfo = "info", kDebug = "debug",
                           kTrace = "trace";

// Length of the UTF-8 sequence at s[i] and its code point; the text is valid
// UTF-8 already (lossy decoding ran before).
std::string_view trim_leading_ws(std::string_view s) {
  // Nearly every line starts with a printable ASCII character.
  if (!s.empty() && static_cast<unsigned char>(s[0]) > 0x20 && static_cast<unsigned char>(s[0]) < 0x80) return s;
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t len = utf8_next(s, i, cp);
    if (!is_white_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

struct Marker {
  std::string_view name;  // without its opener
  std::string_view level;
};
const Marker kMarkers[] = {
    {"FATAL]", kFatal}, {"ERROR]", kError}, {"SEVERE]", kError}, {"WARN]", kWarn},
    {"WARNING]", kWarn}, {"INFO]", kInfo},  {"DEBUG]", kDebug},  {"TRACE]", kDebug},
};
constexpr size_t kNoMarker = sizeof(kMarkers) / sizeof(kMarkers[0]);

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool marker_at(std::string_view h, size_t i, std::string_view m) {
  if (h.size() - i < m.size()) return false;
  for (size_t k = 0; k < m.size(); ++k)
    if (ascii_upper(h[i + k]) != m[k]) return false;
  return true;
}

// The earliest marker of the table found after a "/" or "[" in the line's
// first 160 characters, ASCII letters compared upper-cased.
size_t find_marker(std::string_view t) {
  const std::string_view h = t.substr(0, head_bytes(t, 160));
  size_t best = kNoMarker;
  for (size_t i = h.find_first_of("[/"); i != std::string_view::npos && best != 0; i = h.find_first_of("[/", i + 1))
    for (size_t m = 0; m < best; ++m)
      if (marker_at(h, i + 1, kMarkers[m].name)) {
        best = m;
        break;
      }
  return best;
}

// A level found without the previous line's, and whether the line would be
// "fatal" after a "fatal" one (a "#" line that no earlier rule decided).
struct Classified {
  std::string_view level;
  bool fatal_after_fatal = false;
};

Classified classify_alone(std::string_view t, bool err) {
  std::string_view s = trim_leading_ws(t);
  if ((t.starts_with('\t') || t.starts_with("  ")) && s.starts_with("at ")) return {kTrace};
  if (s.starts_with("Caused by:") || s.starts_with("Suppressed:") || (s.starts_with("... ") && s.ends_with(" more")))
    return {kTrace};
  if (size_t m = find_marker(t); m != kNoMarker) return {kMarkers[m].level};
  if (s.starts_with("# A fatal error has been detected")) return {kFatal};
  Classified c{err ? kWarn : kInfo, s.starts_with('#')};
  if (s.starts_with("Exception in thread")) {
    c.level = kError;
    return c;
  }
  // A head with a space is no class name: no need to look for its ":".
  size_t end = 0;
  while (end < s.size() && s[end] != ':' && s[end] != ' ') ++end;
  if (end == s.size() || s[end] == ':') {
    std::string_view h = s.substr(0, end);
    if (h.find('.') != std::string_view::npos && (h.ends_with("Exception") || h.ends_with("Error"))) c.level = kError;
  }
  return c;
}

std::string_view settle_level(const Classified& c, std::string_view last_level) {
  return c.fatal_after_fatal && last_level == kFatal ? kFatal : c.level;
}

bool is_ascii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  uint64_t acc = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return (acc & 0x8080808080808080ull) == 0;
}

// Appends the text of a raw line that has no final LF any more: invalid
// UTF-8 replaced, trailing CR/LF characters removed.
void append_line_text(std::string& out, std::string_view raw) {
  size_t start = out.size();
  if (is_ascii(raw)) out.append(raw);
  else out.append(utf8_lossy(raw));
  size_t end = out.size();
  while (end > start && (out[end - 1] == '\r' || out[end - 1] == '\n')) --end;
  out.resize(end);
}

// Drops an unfinished UTF-8 sequence at the end of a line cut at the limit.
std::string_view drop_partial_tail(std::string_view s) {
  size_t back = 0;
  while (back < 3 && back < s.size() && (static_cast<unsigned char>(s[s.size() - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == s.size()) return s;
  unsigned char lead = static_cast<unsigned char>(s[s.size() - 1 - back]);
  size_t need = utf8_seq_len(lead);
  if (need > back + 1) return s.substr(0, s.size() - 1 - back);
  return s;
}

[[noreturn]] void thread_failed() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

template <class F>
std::thread spawn_thread(F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (...) {
    thread_failed();
  }
}

}  // namespace

void mask_secrets(std::string& text, const std::vector<std::string>& secrets, size_t from, bool cut) {
  constexpr std::string_view kMask = "********";
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret, from); at != std::string::npos; at = text.find(secret, at + kMask.size()))
      text.replace(at, secret.size(), kMask);
    if (!cut) continue;
    for (size_t keep = std::min(secret.size() - 1, text.size() - from); keep > 0; --keep)
      if (std::string_view(text).ends_with(std::string_view(secret).substr(0, keep))) {
        text.replace(text.size() - keep, keep, kMask);
        break;
      }
  }
}

ConsoleSession::~ConsoleSession() {
  if (log) std::fclose(log);
}

std::string_view classify_line(std::string_view t, bool err, std::string_view last_level) {
  return settle_level(classify_alone(t, err), last_level);
}

std::string line_text(std::string_view raw) {
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  std::string text;
  append_line_text(text, raw);
  return text;
}

ConsoleLine& ConsoleRing::push() {
  if (slots_.size() < kConsoleRing) return slots_.emplace_back();
  ConsoleLine& slot = slots_[head_];
  head_ = (head_ + 1) % kConsoleRing;
  return slot;
}

namespace {

// The lines of one read of one stream, decoded and classified before the
// session is locked, so the lock covers only what orders the two streams.
class LineBatch {
 public:
  LineBatch(bool err, const std::vector<std::string>& secrets) : err_(err), secrets_(secrets) {}

  // `cut`: the line was cut at the limit, maybe inside a secret.
  void add_raw(std::string_view raw, bool cut = false) {
    size_t off = bytes_.size();
    append_line_text(bytes_, raw);
    mask_secrets(bytes_, secrets_, off, cut);
    finish_line(off);
  }
  void add_text(std::string_view text) {
    size_t off = bytes_.size();
    bytes_.append(text);
    mask_secrets(bytes_, secrets_, off);
    finish_line(off);
  }
  bool empty() const { return entries_.empty(); }

  // Writes the batch to the log in one piece, numbers the lines and puts
  // them into the ring; the session is locked.
  void store_locked(ConsoleSession& s) {
    if (s.log) std::fwrite(bytes_.data(), 1, bytes_.size(), s.log);
    for (const Entry& e : entries_) {
      ConsoleLine& line = s.lines.push();
      line.level = settle_level(e.c, s.last_level);
      s.last_level = line.level;
      line.n = ++s.counter;
      line.err = err_;
      set_text(line.text, std::string_view(bytes_).substr(e.off, e.len));
    }
    s.pending += entries_.size();
    if (s.pending > kBatchLines) {
      s.skipped += s.pending - kBatchLines;
      s.pending = kBatchLines;
    }
    bytes_.clear();
    entries_.clear();
  }

 private:
  struct Entry {
    size_t off, len;
    Classified c;
  };

  void finish_line(size_t off) {
    size_t len = bytes_.size() - off;
    entries_.push_back({off, len, classify_alone(std::string_view(bytes_).substr(off, len), err_)});
    bytes_.push_back('\n');  // the batch's bytes are exactly what the log gets
  }

  // Reuses the slot's buffer, unless an old long line would keep far more
  // memory than this one needs.
  static void set_text(std::string& slot, std::string_view text) {
    if (slot.capacity() > 4096 && text.size() < slot.capacity() / 4) slot = std::string(text);
    else slot.assign(text);
  }

  bool err_;
  const std::vector<std::string>& secrets_;
  std::string bytes_;
  std::vector<Entry> entries_;
};

void store_batch(ConsoleSession& s, LineBatch& batch) {
  std::lock_guard lock(s.mu);
  batch.store_locked(s);
  if (s.log) std::fflush(s.log);
}

}  // namespace

void store_line(ConsoleSession& s, std::string_view text, bool err) {
  LineBatch batch(err, s.secrets);
  batch.add_text(text);
  std::lock_guard lock(s.mu);
  batch.store_locked(s);
}

void flush_console_log(ConsoleSession& s) {
  std::lock_guard lock(s.mu);
  if (s.log) std::fflush(s.log);
}

void game_output_reader(int fd, bool err, std::shared_ptr<ConsoleSession> session) {
  // One read takes what a full pipe holds.
  constexpr size_t kReadBytes = 64 * 1024;
  // A game that prints in bursts would stall whenever this thread waits for a
  // processor longer than a 64 KiB pipe lasts (about a millisecond of log lines).
  const bool wide = platform::widen_pipe(fd, 1 << 20) >= (512u << 10);
  auto buf = std::make_unique<char[]>(kReadBytes);
  LineBatch batch(err, session->secrets);
  std::string partial;  // the start of a line that an earlier read did not finish
  bool cut = false;     // the current line passed the limit; its rest is dropped
  auto keep = [&](std::string_view part) {
    if (cut) return;
    size_t room = kMaxLineBytes - partial.size();
    if (part.size() > room) {
      partial.append(part.substr(0, room));
      cut = true;
    } else {
      partial.append(part);
    }
  };
  auto finish_partial = [&] {
    batch.add_raw(cut ? drop_partial_tail(partial) : std::string_view(partial), cut);
    partial.clear();
    cut = false;
  };
  for (;;) {
    long n = platform::read_some(fd, buf.get(), kReadBytes);
    if (n < 0) break;  // the unfinished line is dropped
    if (n == 0) {
      if (!partial.empty() || cut) finish_partial();
      if (!batch.empty()) store_batch(*session, batch);
      break;
    }
    std::string_view chunk(buf.get(), static_cast<size_t>(n));
    while (!chunk.empty()) {
      const void* hit = std::memchr(chunk.data(), '\n', chunk.size());
      if (!hit) {
        keep(chunk);
        break;
      }
      size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
      std::string_view part = chunk.substr(0, lf);
      chunk.remove_prefix(lf + 1);
      if (partial.empty() && !cut) {
        // The whole line lies in this read: no copy before decoding.
        const bool long_line = part.size() > kMaxLineBytes;
        batch.add_raw(long_line ? drop_partial_tail(part.substr(0, kMaxLineBytes)) : part, long_line);
      } else {
        keep(part);
        finish_partial();
      }
    }
    // Before waiting for more output every line read so far is stored and logged.
    if (!batch.empty()) store_batch(*session, batch);
    // A reader woken by every write makes each of the game's writes pay for the
    // wake-up (a logger writes every line at once). After a short read the output
    // gathers in the wide pipe for a millisecond instead; the console shows lines
    // in 100 ms batches anyway.
    if (wide && static_cast<size_t>(n) < kReadBytes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::close_fd(fd);
}

std::optional<OrderedJson> take_game_log_batch(ConsoleSession& s, const std::string& instance_id) {
  std::vector<ConsoleLine> taken;
  uint64_t skipped;
  {
    std::lock_guard lock(s.mu);
    if (s.pending == 0 && s.skipped == 0) return std::nullopt;
    taken.reserve(s.pending);
    for (size_t i = s.lines.size() - s.pending; i < s.lines.size(); ++i) taken.push_back(s.lines[i]);
    s.pending = 0;
    skipped = s.skipped;
    s.skipped = 0;
  }
  // The JSON is built after unlocking: the readers never wait for it.
  OrderedJson batch = OrderedJson::object();
  batch["instanceId"] = instance_id;
  batch["lines"] = console_lines_json(taken);
  batch["skipped"] = skipped;
  return batch;
}

void game_log_flusher(App& app, std::string instance_id, std::shared_ptr<ConsoleSession> session,
                      std::shared_ptr<std::atomic<bool>> stop) {
  for (;;) {
    bool stopping = stop->load();
    if (auto batch = take_game_log_batch(*session, instance_id)) {
      try {
        app.emit("game-log", *batch);
      } catch (...) {
        // a lost batch is not counted as skipped
      }
    }
    if (stopping) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<ConsoleLine> console_lines_snapshot(ConsoleSession& s) {
  std::lock_guard lock(s.mu);
  std::vector<ConsoleLine> out;
  out.reserve(s.lines.size());
  for (size_t i = 0; i < s.lines.size(); ++i) out.push_back(s.lines[i]);
  return out;
}

OrderedJson console_line_json(const ConsoleLine& line) {
  OrderedJson j = OrderedJson::object();
  j.get_ref<OrderedJson::object_t&>().reserve(4);
  j["n"] = line.n;
  j["level"] = std::string(line.level);
  j["text"] = line.text;
  j["err"] = line.err;
  return j;
}

OrderedJson console_lines_json(const std::vector<ConsoleLine>& lines) {
  OrderedJson arr = OrderedJson::array();
  arr.get_ref<OrderedJson::array_t&>().reserve(lines.size());
  for (const auto& l : lines) arr.push_back(console_line_json(l));
  return arr;
}

std::string write_console_lines(const std::vector<ConsoleLine>& lines) { return dump_compact(console_lines_json(lines)); }

std::vector<ConsoleLine> console_snapshot(Console& console, const std::string& instance_id) {
  std::lock_guard lock(console.mu);
  auto it = console.sessions.find(instance_id);
  if (it == console.sessions.end() || !it->second) return {};
  return console_lines_snapshot(*it->second);
}

void ConsoleRun::finish() {
  for (auto& t : readers)
    if (t.joinable()) t.join();
  if (stop) stop->store(true);
  if (flusher.joinable()) flusher.join();
}

ConsoleRun start_console_run(App& app, Console& console, const std::string& instance_id,
                             const std::filesystem::path& log_path, int out_fd, int err_fd,
                             std::vector<std::string> secrets) {
  ConsoleRun run;
  run.session = std::make_shared<ConsoleSession>(std::fopen(log_path.c_str(), "wb"));
  std::erase_if(secrets, [](const std::string& s) { return s.size() < kMinSecretBytes; });
  run.session->secrets = std::move(secrets);
  {
    std::lock_guard lock(console.mu);
    console.sessions[instance_id] = run.session;
  }
  if (out_fd >= 0) run.readers.push_back(spawn_thread([fd = out_fd, s = run.session] { game_output_reader(fd, false, s); }));
  if (err_fd >= 0) run.readers.push_back(spawn_thread([fd = err_fd, s = run.session] { game_output_reader(fd, true, s); }));
  run.stop = std::make_shared<std::atomic<bool>>(false);
  run.flusher = spawn_thread(
      [&app, id = instance_id, s = run.session, stop = run.stop] { game_log_flusher(app, id, s, stop); });
  return run;
}

}  // namespace ostrel
