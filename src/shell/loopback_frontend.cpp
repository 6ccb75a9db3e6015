// The loopback test server itself, built into a module of its own
// (ostrel-serve-ui.so beside the program): its HTTP library prepares OpenSSL
// when loaded, which no other command should pay for at its start.
#include "shell/loopback_server.h"
#include "shell/window_entry.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/termination.h"
#include "shell/app_protocol.h"
#include "shell/cli_frontend.h"
#include "shell/csp.h"
#include "shell/folder_scope.h"
#include "shell/page_gate.h"
#include "shell/ui_files.h"

namespace ostrel::shell {

namespace {

// The error text of an answer: its JSON string, or the JSON itself.
std::string error_text(const Answer& a) {
  Json j = Json::parse(a.json, nullptr, false);
  return j.is_string() ? j.get<std::string>() : a.json;
}

class RecordingWindow : public Window {
 public:
  void minimize() override { note("minimize"); }
  void unminimize() override { note("unminimize"); }
  void show() override {
    note("show");
    hidden_ = false;
  }
  void hide() override {
    note("hide");
    hidden_ = true;
  }
  void focus() override { note("focus"); }
  void note(const std::string& op) {
    std::lock_guard lk(mu_);
    ops_.push_back(op);
  }
  void mark(const std::string& name) {
    std::lock_guard lk(mu_);
    marks_.push_back(name);
  }
  Json state() {
    std::lock_guard lk(mu_);
    return {{"ops", ops_}, {"hidden", hidden_.load()}, {"marks", marks_}};
  }

 private:
  std::mutex mu_;
  std::vector<std::string> ops_, marks_;
  std::atomic<bool> hidden_{false};
};

// One open event stream.
struct Stream {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> q;
  bool closed = false;
};

class LoopbackFrontend : public Frontend, EventSink, public ShellHost {
 public:
  explicit LoopbackFrontend(ServeUiOptions o) : opts_(std::move(o)) {}

  Status build(const Context& ctx) override {
    ctx_ = ctx;
    if (opts_.ui_dir) {
      std::error_code ec;
      if (!std::filesystem::is_directory(*opts_.ui_dir, ec)) return fail("нет папки " + opts_.ui_dir->string());
      ctx_.files = folder_ui_files(*opts_.ui_dir);
    }
    if (!ctx_.files) return fail("нет файлов интерфейса");
    for (const auto& dir : ctx_.asset_scope) scope_.allow_directory(dir, true);
    if (auto log = platform::env("OSTREL_MESSAGE_LOG"); log && !log->empty()) message_log_ = *log;
    // Before the application's threads exist, so that they all leave the signals to the watcher.
    platform::watch_for_end([this] { loop_.post([this] { ending_ = true; }); });
    return {};
  }
  MainLoop& loop() override { return loop_; }
  EventSink& events() override { return *this; }
  Window* window() override { return &window_; }
  AssetScope& scope() override { return scope_; }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }

  int run(App& app, const std::function<void()>& setup) override {
    app_ = &app;
    gate_ = std::make_unique<PageGate>(*this, [this](const std::string& n, InvokeArgs a, Responder r) {
      return handler_ && handler_(n, std::move(a), std::move(r));
    });
    token_ = [] {
      std::string raw = platform::random_bytes(16);
      return to_hex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    }();
    policy_ = base_policy("");
    setup();

    httplib::Server svr;
    // Each event stream holds a worker for as long as it is open.
    svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
    svr.set_keep_alive_timeout(1);  // idle connections do not hold up the end
    routes(svr);
    int port = opts_.port == 0 ? svr.bind_to_any_port("127.0.0.1") : (svr.bind_to_port("127.0.0.1", opts_.port) ? opts_.port : -1);
    if (port <= 0) {
      std::fprintf(stderr, "serve-ui: cannot listen on 127.0.0.1:%d\n", opts_.port);
      return 1;
    }
    port_ = port;
    std::atomic<bool> listened{false};
    std::thread listener([&svr, &listened] {
      svr.listen_after_bind();
      listened = true;
    });
    OrderedJson hello;
    hello["url"] = "http://127.0.0.1:" + std::to_string(port);
    hello["token"] = token_;
    std::string line = dump_compact(hello) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    loop_.run_until([this] { return ending_; });
    stopping_ = true;
    close_streams();
    // A stop before the listener runs is lost, and the listener would then
    // never return: the end can come before the first request (standard input
    // closed from the start).
    while (!svr.is_running() && !listened) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    svr.stop();
    listener.join();
    // Calls still waiting are answered by nobody now; their threads are gone with svr.
    return 0;
  }

  // ---- events ----

  void deliver(const std::string& event, const std::string& payload_json) override {
    log_progress_label(payload_json);
    std::string msg = "data: {\"event\":" + dump_compact(Json(event)) + ",\"payload\":" + payload_json + "}\n\n";
    std::lock_guard lk(streams_mu_);
    for (auto& s : streams_) {
      std::lock_guard sl(s->mu);
      s->q.push_back(msg);
      s->cv.notify_one();
    }
  }

  // ---- the shell's own names ----

  bool window_op(const std::string& op) override {
    if (op != "minimize" && op != "toggle_maximize" && op != "close" && op != "start_dragging") return false;
    window_.note(op);
    return true;
  }

  void open_dialog(const DialogRequest& req, std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lk(dialogs_mu_);
      if (!queued_.empty()) {
        answer = queued_.front();
        queued_.pop_front();
      }
      if (answer && req.kind == "save") answer = with_save_extension(*answer, req.filters);
      Json entry = dialog_request_json(req);
      entry["answer"] = answer ? Json(*answer) : Json();
      asked_.push_back(entry);
    }
    done(answer);
  }

  void mark(const std::string& name) override { window_.mark(name); }

 private:
  void log_line(const std::string& text) {
    if (message_log_.empty() || text.empty()) return;
    std::lock_guard lk(log_mu_);
    std::ofstream out(message_log_, std::ios::app | std::ios::binary);
    std::string one = text;
    for (char& c : one)
      if (c == '\n' || c == '\r') c = ' ';
    out << one << "\n";
  }

  void log_progress_label(const std::string& payload_json) {
    if (message_log_.empty()) return;
    Json p = Json::parse(payload_json, nullptr, false);
    if (p.is_object() && p.contains("label") && p["label"].is_string()) log_line(p["label"].get<std::string>());
  }

  // Runs one page call on the main loop and waits for its answer.
  Answer call(const std::string& name, const std::string& body, bool& ok) {
    auto done = std::make_shared<std::promise<std::pair<bool, Answer>>>();
    auto fut = done->get_future();
    auto parsed = parse_invoke_args(body);
    if (!parsed) {
      ok = false;
      return Answer::of(Json("invalid JSON arguments: " + parsed.error()));
    }
    loop_.post([this, name, args = std::move(parsed).value(), done]() mutable {
      auto once = std::make_shared<std::once_flag>();
      gate_->call(name, std::move(args), [done, once](bool ok, Answer a) {
        std::call_once(*once, [&] { done->set_value({ok, std::move(a)}); });
      });
    });
    // A call still waiting when the server ends must let its worker go.
    while (fut.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
      if (stopping_) {
        ok = false;
        return Answer::of(Json("serve-ui: the server is ending"));
      }
    auto [answered_ok, answer] = fut.get();
    ok = answered_ok;
    return answer;
  }

  void close_streams() {
    std::lock_guard lk(streams_mu_);
    for (auto& s : streams_) {
      std::lock_guard sl(s->mu);
      s->closed = true;
      s->cv.notify_all();
    }
  }

  LoopbackRequest describe(const httplib::Request& req) const {
    LoopbackRequest r;
    r.host = req.get_header_value("Host");
    r.origin = req.get_header_value("Origin");
    r.path = req.path;  // decoded, as the routes match it
    r.raw_path = req.target.substr(0, req.target.find('?'));
    r.token_header = req.get_header_value("X-Ostrel-Token");
    r.token_query = req.get_param_value("t");
    return r;
  }

  void routes(httplib::Server& svr) {
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (auto why = loopback_refusal(describe(req), port_, token_)) {
        res.status = why->first;
        res.set_content(why->second, "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    svr.Post(R"(/__ipc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      bool ok = false;
      Answer a = call(req.matches[1], req.body, ok);
      if (!ok) {
        std::string text = error_text(a);
        log_line(text);
        res.status = 422;
        // A failure with a kind keeps its fields; a plain one is its text.
        if (text == a.json) res.set_content(text, "application/json");
        else res.set_content(text, "text/plain; charset=utf-8");
      } else if (a.bytes) {
        res.set_content(*a.bytes, "application/octet-stream");
      } else {
        res.set_content(a.json, "application/json");
      }
    });

    svr.Get("/__ipc/events", [this](const httplib::Request&, httplib::Response& res) {
      auto s = std::make_shared<Stream>();
      {
        std::lock_guard lk(streams_mu_);
        streams_.push_back(s);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [s](size_t, httplib::DataSink& sink) {
            std::unique_lock lk(s->mu);
            if (!s->cv.wait_for(lk, std::chrono::seconds(15), [&] { return s->closed || !s->q.empty(); })) {
              std::string beat = ": keep-alive\n\n";  // finds a reader that has gone
              lk.unlock();
              return sink.write(beat.data(), beat.size());
            }
            if (s->closed) {
              lk.unlock();
              sink.done();
              return true;
            }
            std::deque<std::string> batch;
            batch.swap(s->q);
            lk.unlock();
            for (const auto& m : batch)
              if (!sink.write(m.data(), m.size())) return false;
            return true;
          },
          [this, s](bool) {
            std::lock_guard lk(streams_mu_);
            std::erase(streams_, s);
          });
      // The stream opens with a comment, so the reader knows it is listening.
      std::lock_guard sl(s->mu);
      s->q.push_back(": open\n\n");
    });

    svr.Get(R"(/__asset/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string raw = req.target.substr(0, req.target.find('?'));
      AppAnswer a = answer_asset_request(scope_, raw.substr(std::string("/__asset").size()));
      res.status = a.status;
      res.set_content(std::move(a.bytes), a.mime);
    });

    svr.Post("/__test/dialog", [this](const httplib::Request& req, httplib::Response& res) {
      Json body = Json::parse(req.body, nullptr, false);
      Json list = body.is_array() ? body : body.is_object() && body.contains("answers") ? body["answers"]
                                       : body.is_object() && body.contains("answer")  ? Json::array({body["answer"]})
                                                                                       : Json();
      if (!list.is_array()) {
        res.status = 400;
        res.set_content("expected {\"answers\":[…]} or {\"answer\":…}", "text/plain; charset=utf-8");
        return;
      }
      std::lock_guard lk(dialogs_mu_);
      for (const auto& a : list)
        queued_.push_back(a.is_string() ? std::optional<std::string>(a.get<std::string>()) : std::nullopt);
      res.set_content(dump_compact(Json{{"queued", queued_.size()}}), "application/json");
    });

    svr.Get("/__test/dialogs", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lk(dialogs_mu_);
      res.set_content(dump_compact(asked_), "application/json");
    });

    svr.Post("/__test/drop", [this](const httplib::Request& req, httplib::Response& res) {
      Json body = Json::parse(req.body, nullptr, false);
      std::string phase = body.is_object() ? body.value("phase", std::string("drop")) : std::string();
      if ((phase != "enter" && phase != "leave" && phase != "drop") || !body.value("paths", Json::array()).is_array()) {
        res.status = 400;
        res.set_content("expected {\"phase\":\"enter|leave|drop\",\"paths\":[…]}", "text/plain; charset=utf-8");
        return;
      }
      std::vector<std::string> paths;
      for (const auto& p : body.value("paths", Json::array()))
        if (p.is_string()) paths.push_back(p.get<std::string>());
      if (phase == "drop") gate_->rules().note_drop(paths);
      app_->emit("shell:drop", Json{{"phase", phase}, {"paths", paths}});
      res.set_content("null", "application/json");
    });

    svr.Get("/__test/window", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(dump_compact(window_.state()), "application/json");
    });

    // Everything else is a page file.
    svr.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::string raw = req.target.substr(0, req.target.find('?'));
      AppAnswer a = answer_app_request(*ctx_.files, raw, policy_,
                                       [this](std::string& html) { add_transport_meta(html, token_); });
      res.status = a.status;
      if (!a.policy.empty()) res.set_header("Content-Security-Policy", a.policy);
      res.set_content(std::move(a.bytes), a.mime);
    });
  }

  ServeUiOptions opts_;
  Context ctx_;
  QueueLoop loop_;
  bool ending_ = false;  // main loop only
  std::atomic<bool> stopping_{false};
  RecordingWindow window_;
  FolderScope scope_;
  InvokeHandler handler_;
  App* app_ = nullptr;
  std::unique_ptr<PageGate> gate_;
  std::string token_, policy_;
  int port_ = 0;
  std::string message_log_;
  std::mutex log_mu_;

  std::mutex streams_mu_;
  std::vector<std::shared_ptr<Stream>> streams_;

  std::mutex dialogs_mu_;
  std::deque<std::optional<std::string>> queued_;
  Json asked_ = Json::array();
};

}  // namespace

}  // namespace ostrel::shell

extern "C" __attribute__((visibility("default"))) ostrel::Frontend* ostrel_serve_ui_frontend(
    int abi, const ostrel::shell::ServeUiOptions* options) {
  if (abi != ostrel::shell::kWindowAbi) return nullptr;
  return new ostrel::shell::LoopbackFrontend(*options);
}
