#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
size_t next_cp(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

std::string_view trim_leading_ws(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t len = next_cp(s, i, cp);
    if (!is_white_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

// Byte length of the first `chars` characters of the text.
size_t head_bytes(std::string_view s, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < chars; ++n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return std::min(i, s.size());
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

// The earliest marker of the table found after a "/" or "[" in the line's
// first 160 characters, ASCII letters compared upper-cased.
size_t find_marker(std::string_view t) {
  char head[160 * 4];
  size_t len = head_bytes(t, 160);
  for (size_t i = 0; i < len; ++i) {
    char c = t[i];
    head[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view h(head, len);
  size_t best = kNoMarker;
  for (size_t p = h.find_first_of("/["); p != std::string_view::npos; p = h.find_first_of("/[", p + 1)) {
    std::string_view rest = h.substr(p + 1);
    for (size_t m = 0; m < best; ++m)
      if (rest.starts_with(kMarkers[m].name)) {
        best = m;
        break;
      }
    if (best == 0) break;
  }
  return best;
}

// Drops an unfinished UTF-8 sequence at the end of a line cut at the limit.
std::string_view drop_partial_tail(std::string_view s) {
  size_t back = 0;
  while (back < 3 && back < s.size() && (static_cast<unsigned char>(s[s.size() - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == s.size()) return s;
  unsigned char lead = static_cast<unsigned char>(s[s.size() - 1 - back]);
  size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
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

ConsoleSession::~ConsoleSession() {
  if (log) std::fclose(log);
}

std::string_view classify_line(std::string_view t, bool err, std::string_view last_level) {
  std::string_view s = trim_leading_ws(t);
  if ((t.starts_with('\t') || t.starts_with("  ")) && s.starts_with("at ")) return kTrace;
  if (s.starts_with("Caused by:") || s.starts_with("Suppressed:") || (s.starts_with("... ") && s.ends_with(" more")))
    return kTrace;
  if (size_t m = find_marker(t); m != kNoMarker) return kMarkers[m].level;
  if (s.starts_with("# A fatal error has been detected")) return kFatal;
  if (s.starts_with('#') && last_level == kFatal) return kFatal;
  if (s.starts_with("Exception in thread")) return kError;
  std::string_view h = s.substr(0, s.find(':'));
  if (h.find(' ') == std::string_view::npos && h.find('.') != std::string_view::npos &&
      (h.ends_with("Exception") || h.ends_with("Error")))
    return kError;
  return err ? kWarn : kInfo;
}

std::string line_text(std::string_view raw) {
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string text = ascii ? std::string(raw) : utf8_lossy(raw);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

namespace {

// With the session locked.
void store_locked(ConsoleSession& s, std::string text, bool err) {
  if (s.log) {
    std::fwrite(text.data(), 1, text.size(), s.log);
    std::fputc('\n', s.log);
  }
  ConsoleLine line;
  line.level = classify_line(text, err, s.last_level);
  s.last_level = line.level;
  line.n = ++s.counter;
  line.err = err;
  line.text = std::move(text);
  if (s.lines.size() >= kConsoleRing) s.lines.pop_front();
  s.lines.push_back(line);
  s.pending.push_back(std::move(line));
  // Only the newest batch-full of pending lines is ever sent; older ones are
  // counted now rather than held until the flusher's next pass.
  if (s.pending.size() > kBatchLines) {
    s.pending.pop_front();
    ++s.skipped;
  }
}

// The lines of one read go in under one lock, so two busy streams do not
// hand the lock back and forth for every line; the log is then flushed.
void store_lines(ConsoleSession& s, std::vector<std::string>& texts, bool err) {
  std::lock_guard lock(s.mu);
  for (auto& t : texts) store_locked(s, std::move(t), err);
  texts.clear();
  if (s.log) std::fflush(s.log);
}

}  // namespace

void store_line(ConsoleSession& s, std::string text, bool err) {
  std::lock_guard lock(s.mu);
  store_locked(s, std::move(text), err);
}

void flush_console_log(ConsoleSession& s) {
  std::lock_guard lock(s.mu);
  if (s.log) std::fflush(s.log);
}

void game_output_reader(int fd, bool err, std::shared_ptr<ConsoleSession> session) {
  char buf[8192];
  std::string line;
  bool cut = false;  // the current line passed the limit; its rest is dropped
  std::vector<std::string> done;
  auto finish = [&] {
    done.push_back(line_text(cut ? drop_partial_tail(line) : std::string_view(line)));
    line.clear();
    cut = false;
  };
  for (;;) {
    long n = platform::read_some(fd, buf, sizeof buf);
    if (n < 0) break;  // the unfinished line is dropped
    if (n == 0) {
      if (!line.empty() || cut) finish();
      store_lines(*session, done, err);
      break;
    }
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t lf = chunk.find('\n');
      std::string_view part = chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf + 1);
      chunk.remove_prefix(part.size());
      if (!cut) {
        size_t room = kMaxLineBytes - line.size();
        if (part.size() > room && !(part.size() == room + 1 && part.back() == '\n')) {
          line.append(part.substr(0, room));
          cut = true;
        } else {
          line.append(part);
        }
      }
      if (part.back() == '\n') finish();
    }
    // Before waiting for more output every line read so far is stored and logged.
    store_lines(*session, done, err);
  }
  platform::close_fd(fd);
}

std::optional<OrderedJson> take_game_log_batch(ConsoleSession& s, const std::string& instance_id) {
  std::deque<ConsoleLine> taken;
  uint64_t skipped;
  {
    std::lock_guard lock(s.mu);
    if (s.pending.empty() && s.skipped == 0) return std::nullopt;
    taken.swap(s.pending);
    if (taken.size() > kBatchLines) {
      size_t excess = taken.size() - kBatchLines;
      s.skipped += excess;
      taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(excess));
    }
    skipped = s.skipped;
    s.skipped = 0;
  }
  OrderedJson batch = OrderedJson::object();
  batch["instanceId"] = instance_id;
  batch["lines"] = console_lines_json({std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())});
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
  return {s.lines.begin(), s.lines.end()};
}

OrderedJson console_line_json(const ConsoleLine& line) {
  OrderedJson j = OrderedJson::object();
  j["n"] = line.n;
  j["level"] = std::string(line.level);
  j["text"] = line.text;
  j["err"] = line.err;
  return j;
}

OrderedJson console_lines_json(const std::vector<ConsoleLine>& lines) {
  OrderedJson arr = OrderedJson::array();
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
                             const std::filesystem::path& log_path, int out_fd, int err_fd) {
  ConsoleRun run;
  run.session = std::make_shared<ConsoleSession>(std::fopen(log_path.c_str(), "wb"));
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
