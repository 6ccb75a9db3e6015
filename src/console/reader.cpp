#include "console/reader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>
#include <thread>

#include "console/classify.h"
#include "console/console.h"
#include "core/text.h"
#include "platform/process.h"

namespace ostrel {
namespace {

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

}  // namespace

std::string line_text(std::string_view raw) {
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  std::string text;
  append_line_text(text, raw);
  return text;
}

namespace {

constexpr std::string_view kMask = "********";
// A line that ends in this much of a secret's start waits for the stream's
// next line, which may hold the rest. Shorter ends are too common in plain
// text to hold a line back for; only the rest in the next line is masked then.
constexpr size_t kHeldPiece = 4;

// The secret starts in the last `window` bytes of `text` and runs to its end:
// the positions where it does, longest piece first.
template <class F>
void each_secret_start_at_end(std::string_view text, std::string_view secret, F&& found) {
  if (secret.empty()) return;
  size_t window = std::min(text.size(), secret.size() - 1);
  for (size_t p = text.size() - window; p < text.size(); ++p) {
    const void* hit = std::memchr(text.data() + p, secret[0], text.size() - p);
    if (!hit) return;
    p = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (secret.starts_with(text.substr(p)) && found(p)) return;
  }
}

bool ends_in_secret_start(std::string_view text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    bool held = false;
    each_secret_start_at_end(text, s, [&](size_t p) { return held = text.size() - p >= kHeldPiece; });
    if (held) return true;
  }
  return false;
}

// A secret split by a line break: the end of `first` and the start of the
// text at `off` in `bytes` both give way to the mask.
void mask_across_break(std::string& first, std::string& bytes, size_t off, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    each_secret_start_at_end(first, s, [&](size_t p) {
      std::string_view rest = std::string_view(s).substr(first.size() - p);
      if (!std::string_view(bytes).substr(off).starts_with(rest)) return false;
      bytes.replace(off, rest.size(), kMask);
      first.replace(p, first.size() - p, kMask);
      return true;
    });
  }
}

// The lines of one read of one stream, decoded and classified before the
// session is locked, so the lock covers only what orders the two streams.
class LineBatch {
 public:
  LineBatch(bool err, const std::vector<std::string>& secrets) : err_(err), secrets_(secrets) {}

  // `cut`: the line was cut at the limit, maybe inside a secret. A line
  // ending in the start of a secret is held until the next one is seen.
  void add_raw(std::string_view raw, bool cut = false) {
    size_t off = bytes_.size();
    append_line_text(bytes_, raw);
    mask_secrets(bytes_, secrets_, off, cut);
    if (secrets_.empty()) return finish_line(off);
    if (held_) {
      mask_across_break(*held_, bytes_, off, secrets_);
      bytes_.insert(off, *held_);
      size_t len = held_->size();
      held_.reset();
      finish_line(off, len);
      off += len + 1;
    } else {
      mask_across_break(tail_, bytes_, off, secrets_);
    }
    std::string_view text = std::string_view(bytes_).substr(off);
    if (!cut && ends_in_secret_start(text, secrets_)) {
      held_.emplace(text);
      bytes_.resize(off);
      return;
    }
    tail_.assign(text.substr(text.size() - std::min(text.size(), kHeldPiece - 1)));
    finish_line(off);
  }
  // The stream ended: a held line has no next one.
  void release_held() {
    if (!held_) return;
    size_t off = bytes_.size();
    bytes_.append(*held_);
    held_.reset();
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
    write_launch_log(s, bytes_);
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

  void finish_line(size_t off) { finish_line(off, bytes_.size() - off); }
  // The line of `len` bytes at `off`, which may be followed by a later one.
  void finish_line(size_t off, size_t len) {
    entries_.push_back({off, len, classify_alone(std::string_view(bytes_).substr(off, len), err_)});
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(off + len), '\n');  // the batch's bytes are exactly what the log gets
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
  std::optional<std::string> held_;  // a line ending in a secret's start
  std::string tail_;                 // the last bytes of the stream's last line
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
    if (n < 0) {  // the unfinished line is dropped
      batch.release_held();
      if (!batch.empty()) store_batch(*session, batch);
      break;
    }
    if (n == 0) {
      if (!partial.empty() || cut) finish_partial();
      batch.release_held();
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

}  // namespace ostrel
