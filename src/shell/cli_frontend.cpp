/*
 * Runs one command without a window. run does the setup, parses the arguments, hands the command
 * to the handler and then works off the queue on its own thread until the answer is written and
 * the app has no holds left. The exit code is 0 for a successful answer and 1 otherwise.
 */
#include "shell/cli_frontend.h"

#include <cstdio>

namespace ostrel::shell {

void QueueLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    q_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void QueueLoop::run_until(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> fn;
    {
      std::unique_lock lk(mu_);
      // Wake now and then: background work may end without posting anything.
      cv_.wait_for(lk, std::chrono::milliseconds(50), [&] { return !q_.empty(); });
      if (q_.empty()) continue;
      fn = std::move(q_.front());
      q_.pop_front();
    }
    // Called with the mutex released, so the work may itself post without a deadlock.
    fn();
  }
  // Events produced before the end still go out.
  std::deque<std::function<void()>> rest;
  {
    std::lock_guard lk(mu_);
    rest.swap(q_);
  }
  for (auto& fn : rest) fn();
}

CliFrontend::CliFrontend(std::string command, std::string args_json)
    : command_(std::move(command)), args_json_(std::move(args_json)) {}

void CliFrontend::deliver(const std::string& event, const std::string& payload_json) {
  // The event name is escaped here, but the payload is put in as it stands and must already be
  // JSON.
  std::string line = "{\"event\":" + dump_compact(Json(event)) + ",\"payload\":" + payload_json + "}\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int CliFrontend::run(App& app, const std::function<void()>& setup) {
  setup();
  // The callbacks below hold these locals by reference, so once the handler has taken the command,
  // run may return only after the answer.
  bool answered = false;
  int code = 1;
  auto answer = [&](bool ok, const std::string& json) {
    std::string line = json + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    code = ok ? 0 : 1;
    answered = true;
  };
  auto parsed = parse_invoke_args(args_json_);
  if (!parsed) {
    answer(false, dump_compact(Json("invalid JSON arguments: " + parsed.error())));
    return code;
  }
  bool handled = handler_(command_, std::move(parsed).value(), [&](bool ok, Answer a) {
    if (a.bytes) {
      // A raw answer has no JSON form; the command line shows it as an array of bytes.
      Json arr = Json::array();
      for (unsigned char c : *a.bytes) arr.push_back(c);
      answer(ok, dump_compact(arr));
    } else {
      answer(ok, a.json);
    }
  });
  // An unknown command is answered here, so that the loop's condition can still come true.
  if (!handled) answer(false, dump_compact(Json(Dispatcher::not_found_text(command_))));
  // Holds keep the process alive after the answer, until background work is done.
  loop_.run_until([&] { return answered && app.holds() == 0; });
  return code;
}

}  // namespace ostrel::shell
