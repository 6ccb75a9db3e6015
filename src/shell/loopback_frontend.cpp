// The loopback test server itself, built into a module of its own
// (ostrel-serve-ui.so beside the program): its HTTP library prepares OpenSSL
// when loaded, which no other command should pay for at its start.
#include "shell/loopback_server.h"
#include "shell/window_entry.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
  void set_invoke_handler(InvokeHandler handler, FindCommand find) override {
    handler_ = std::move(handler);
    find_ = std::move(find);
  }

  int run(App& app, const std::function<void()>& setup) override {
    app_ = &app;
    gate_ = std::make_unique<PageGate>(*this, [this](const std::string& n, InvokeArgs a, Responder r) {
      return handler_ && handler_(n, std::move(a), std::move(r));
    }, [this](std::string_view n) { return find_ ? find_(n) : nullptr; });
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
    // The library listens only on a socket of a private folder; callers reach
    // it through the door, which takes each request whole first.
    char inner_dir[] = "/tmp/ostrel-serve-ui-XXXXXX";
    if (!::mkdtemp(inner_dir)) {
      std::fprintf(stderr, "serve-ui: cannot make its socket folder\n");
      return 1;
    }
    inner_path_ = std::string(inner_dir) + "/http.sock";
    svr.set_address_family(AF_UNIX);
    int door = svr.bind_to_port(inner_path_, 80) ? listen_door(opts_.port) : -1;
    if (door < 0) {
      std::fprintf(stderr, "serve-ui: cannot listen on 127.0.0.1:%d\n", opts_.port);
      ::unlink(inner_path_.c_str());
      ::rmdir(inner_dir);
      return 1;
    }
    std::atomic<bool> listened{false};
    std::thread listener([&svr, &listened] {
      svr.listen_after_bind();
      listened = true;
    });
    std::thread doorman([this, door] { admit(door); });
    OrderedJson hello;
    hello["url"] = "http://127.0.0.1:" + std::to_string(port_);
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
    doorman.join();
    svr.stop();
    listener.join();
    {
      std::unique_lock lk(door_mu_);
      door_cv_.wait(lk, [this] { return passing_ == 0; });
    }
    ::unlink(inner_path_.c_str());
    ::rmdir(inner_dir);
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

  // ---- the door ----

  // Connections waiting or passing at once; past it a new one is closed.
  static constexpr int kMaxPassing = 256;
  // Bytes of unfinished requests held at once, over all connections.
  static constexpr uint64_t kMaxHeldBytes = 64ull << 20;

  // The loopback socket callers connect to; its port is the server's.
  int listen_door(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1024) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(fd);
      return -1;
    }
    port_ = ntohs(a.sin_port);
    return fd;
  }

  // Each connection on a thread of its own, so a slow one holds up only itself.
  void admit(int door) {
    while (!stopping_) {
      pollfd p{door, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      int fd = ::accept4(door, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard lk(door_mu_);
        if (passing_ >= kMaxPassing) {
          ::close(fd);
          continue;
        }
        ++passing_;
      }
      try {
        std::thread([this, fd] {
          pass(fd);
          ::close(fd);
          std::lock_guard lk(door_mu_);
          --passing_;
          door_cv_.notify_all();
        }).detach();
      } catch (...) {
        ::close(fd);
        std::lock_guard lk(door_mu_);
        --passing_;
      }
    }
    ::close(door);
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  static void refuse(int fd, int status, const std::string& reason) {
    const char* word = status == 408 ? "Request Timeout" : status == 413 ? "Payload Too Large"
                       : status == 431 ? "Request Header Fields Too Large" : status == 501 ? "Not Implemented"
                       : status == 503 ? "Service Unavailable" : "Bad Request";
    send_all(fd, "HTTP/1.1 " + std::to_string(status) + " " + word +
                     "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(reason.size()) +
                     "\r\nConnection: close\r\n\r\n" + reason);
    // What the caller still sends is read and dropped for a moment, so the
    // refusal reaches it rather than a reset of the connection.
    ::shutdown(fd, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buf[16384];
    for (size_t dropped = 0; dropped < (16u << 20) && std::chrono::steady_clock::now() < until;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }

  // One request: taken whole within its time and bounds, passed on, and
  // its answer (an event stream too) carried back until either side ends.
  void pass(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kRequestArrivalLimit;
    std::string got;
    uint64_t held = 0;
    auto release = [&] {
      held_bytes_ -= held;
      held = 0;
    };
    RequestHead head;
    char buf[65536];
    for (;;) {
      head = judge_request_head(got);
      if (head.kind != RequestHead::Kind::more) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        release();
        return refuse(fd, 408, "the request took too long to arrive");
      }
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 200)));
      if (stopping_) return release();
      if (ready <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return release();
      if ((held_bytes_ += static_cast<uint64_t>(n)) > kMaxHeldBytes) {
        held += static_cast<uint64_t>(n);
        release();
        return refuse(fd, 503, "too many requests at once");
      }
      held += static_cast<uint64_t>(n);
      got.append(buf, static_cast<size_t>(n));
    }
    if (head.kind == RequestHead::Kind::refused) {
      release();
      return refuse(fd, head.status, head.reason);
    }
    int inner = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", inner_path_.c_str());
    if (inner < 0 || ::connect(inner, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (inner >= 0) ::close(inner);
      release();
      return refuse(fd, 503, "the server is ending");
    }
    // The server may answer and close before it has read the body (a refused
    // path): what it answered is relayed all the same, so a send that fails
    // does not end the exchange.
    if (send_all(inner, head.forwarded)) (void)send_all(inner, std::string_view(got).substr(head.head_bytes, head.body_bytes));
    got = std::string();
    release();
    while (!stopping_) {
      pollfd p[2] = {{inner, POLLIN, 0}, {fd, POLLIN, 0}};
      if (::poll(p, 2, 200) <= 0) continue;
      if (p[0].revents) {
        ssize_t n = ::recv(inner, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !send_all(fd, std::string_view(buf, static_cast<size_t>(n)))) break;
      }
      if (p[1].revents) {
        // Anything more the caller sends is no part of this request; its end ends the answer.
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
    }
    ::close(inner);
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
  FindCommand find_;
  App* app_ = nullptr;
  std::unique_ptr<PageGate> gate_;
  std::string token_, policy_;
  int port_ = 0;
  std::string inner_path_;
  std::mutex door_mu_;
  std::condition_variable door_cv_;
  int passing_ = 0;
  std::atomic<uint64_t> held_bytes_{0};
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
