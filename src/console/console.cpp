#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "core/app.h"

namespace ostrel {
namespace {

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

ConsoleLine& ConsoleRing::push() {
  if (slots_.size() < kConsoleRing) return slots_.emplace_back();
  ConsoleLine& slot = slots_[head_];
  head_ = (head_ + 1) % kConsoleRing;
  return slot;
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
