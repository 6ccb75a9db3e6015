/*
 * Carries calls, answers and events between the page and the program, and keeps the page running.
 * A script message enters at on_message, is checked against the token and the load number, and
 * goes to the gate; its answer returns on the main loop through send_answer. Events take deliver,
 * and both ways end in call_page, which sends only to an interface page. Each load start renumbers
 * the document, so answers for an earlier one are dropped. content_manager() must be called before
 * attach(), because installing the scripts uses it.
 */
#include "shell/web_bridge.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "core/app.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "shell/app_protocol.h"
#include "shell/bridge_script.h"
#include "shell/gtk_dialogs.h"
#include "shell/render_environment.h"
#include "shell/scheme_response.h"
#include "shell/stopped_page.h"

namespace ostrel::shell {

namespace {

// Two digits for each byte: 16 bytes give 32 characters.
std::string random_hex(size_t bytes) {
  std::string raw = platform::random_bytes(bytes);
  return to_hex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

// The slash belongs to the prefix, so a longer host name that merely begins with the origin's text
// does not match.
bool is_app_uri(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

// GLib accepts only valid UTF-8 here, so other bytes are converted first. The result is a floating
// reference, which the builder takes over.
GVariant* text_variant(const std::string& s) {
  return g_variant_new_string(is_valid_utf8(s) ? s.c_str() : utf8_lossy(s).c_str());
}

}  // namespace

// A sliding window: old times are dropped, and a refused call is not recorded. With reloads at 0,
// 1000 and 2000 ms, one at 30000 is refused; at 60001 the first is more than 60000 ms old, so a
// reload is allowed again.
bool RestartBudget::allow(double now_ms) {
  std::erase_if(recent_, [&](double t) { return now_ms - t > window_ms_; });
  if (recent_.size() >= kMax) return false;
  recent_.push_back(now_ms);
  return true;
}

WebBridge::WebBridge(Parts parts)
    : parts_(std::move(parts)),
      token_(random_hex(16)),
      drop_([this](const char* phase, const std::vector<std::string>& paths) {
        // The rules learn the dropped paths before the page hears of the drop, so a call it makes
        // in reply finds them noted. gate_ is still null while this callback is built and is set
        // in the constructor body.
        if (std::string_view(phase) == "drop") gate_->rules().note_drop(paths);
        if (app_) app_->emit("shell:drop", Json{{"phase", phase}, {"paths", paths}});
      }) {
  gate_ = std::make_unique<PageGate>(*this, [this](const std::string& name, InvokeArgs args, Responder respond) {
    // Calling an empty std::function would throw, so an unset handler gives false, and an unset
    // finder below gives null.
    const InvokeHandler& h = *parts_.handler;
    return h && h(name, std::move(args), std::move(respond));
  }, [this](std::string_view name) -> const CommandSpec* {
    const FindCommand& f = *parts_.find;
    return f ? f(name) : nullptr;
  });
  // May be null, so uses of hooks_ test it first.
  hooks_ = make_test_hooks(*this);
  if (hooks_ && hooks_->reload_window_ms() > 0) restarts_ = RestartBudget(hooks_->reload_window_ms());
}

WebBridge::~WebBridge() { detach(); }

// Made at the first call and kept; the bridge owns this reference until detach().
WebKitUserContentManager* WebBridge::content_manager() {
  if (ucm_) return ucm_;
  ucm_ = webkit_user_content_manager_new();
  // The part after "::" must equal the name registered below. The signal is connected first, so no
  // message can come before its receiver.
  g_signal_connect(ucm_, "script-message-received::ostrel",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* res, gpointer self) {
                     static_cast<WebBridge*>(self)->on_message(webkit_javascript_result_get_js_value(res));
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(ucm_, "ostrel");
  return ucm_;
}

void WebBridge::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
  connect_view();
}

// Can be called twice, as the destructor calls it again: the pointers are cleared after use. With
// view_ null, from_our_page() is false, so later answers and events go nowhere.
void WebBridge::detach() {
  if (stopped_page_) {
    g_object_unref(view_);  // the reference the stopped page held
    stopped_page_ = nullptr;
  }
  view_ = nullptr;
  window_ = nullptr;
  if (ucm_) g_object_unref(ucm_);
  ucm_ = nullptr;
}

void WebBridge::quit(int exit_code) {
  // Stored before the loop is told to end, so exit_code() is right once it returns.
  exit_code_ = exit_code;
  gtk_main_quit();
}

bool WebBridge::from_our_page() const {
  // Behind the stopped page the view still exists and may still have an interface address, so that
  // case is ruled out separately. A null address counts as not ours.
  const char* uri = view_ && !stopped_page_ ? webkit_web_view_get_uri(view_) : nullptr;
  return is_app_uri(uri ? uri : "");
}

// The view takes no reference of its own that outlasts the call: the
// argument is sunk here and released after, or every answer and event would
// stay in memory.
void WebBridge::call_page(const char* body, GVariant* args) {
  GVariant* held = g_variant_ref_sink(args);
  // Answers and events are for the interface only; failures (a page still
  // loading, or not ours) change nothing.
  if (from_our_page())
    webkit_web_view_call_async_javascript_function(view_, body, -1, held, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(held);
}

// Only text crosses into the page: the web view refuses other argument types.
void WebBridge::send_answer(uint64_t for_load, uint64_t id, bool ok, const Answer& a) {
  if (for_load != load_) return;  // the page that asked is gone
  // The head tells the page how to read the payload: with "bytes" true it is Base64 of binary
  // data, otherwise the answer's JSON text.
  Json head = {{"id", id}, {"load", for_load}, {"ok", ok}, {"bytes", a.bytes.has_value()}};
  GVariantBuilder b;
  // The dictionary's keys become the variables named in the script body, so "head" and "payload"
  // must match it.
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "head", text_variant(dump_compact(head)));
  g_variant_builder_add(&b, "{sv}", "payload", text_variant(a.bytes ? base64_encode(*a.bytes) : a.json));
  call_page("window.__OSTREL__._resolve(head, payload);", g_variant_builder_end(&b));
}

// Carries no load number, unlike an answer: the event goes to whichever interface document is in
// the view now.
void WebBridge::deliver(const std::string& event, const std::string& payload_json) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "event", text_variant(event));
  g_variant_builder_add(&b, "{sv}", "payload", text_variant(payload_json));
  call_page("window.__OSTREL__._emit(event, payload);", g_variant_builder_end(&b));
}

void WebBridge::on_message(JSCValue* value) {
  if (!from_our_page() || !jsc_value_is_object(value)) return;
  char* text = jsc_value_to_json(value, 0);
  if (!text) return;
  // Exceptions are off: bad text gives a discarded value, which fails the is_object test below.
  Json msg = Json::parse(text, nullptr, false);
  g_free(text);
  // Only the script that the shell put into the top frame knows the token.
  if (!msg.is_object() || msg.value("t", Json()) != Json(token_)) return;
  const Json& load_v = msg.value("load", Json());
  const Json& id_v = msg.value("id", Json());
  const Json& cmd_v = msg.value("cmd", Json());
  const Json& args_v = msg.value("args", Json());
  // Types are checked before any get(), which could throw on a mismatch. Negative or fractional
  // numbers fail too, and the arguments must be JSON text inside a string, parsed further down.
  if (!load_v.is_number_unsigned() || !id_v.is_number_unsigned() || !cmd_v.is_string() || !args_v.is_string()) return;
  if (load_v.get<uint64_t>() != load_) return;  // a message of a document being replaced
  uint64_t id = id_v.get<uint64_t>(), for_load = load_;
  std::string cmd = cmd_v.get<std::string>();

  // Shared, because the responder is copied to the hooks and to the gate and all copies must see
  // one flag. It is read and set only inside run_on_main, so it needs no lock.
  auto answered = std::make_shared<bool>(false);
  const unsigned late_ms = hooks_ ? hooks_->answer_delay_ms() : 0;
  Responder respond = [this, id, for_load, answered, late_ms](bool ok, Answer a) {
    parts_.loop->run_on_main([this, id, for_load, answered, late_ms, ok, a = std::move(a)] {
      if (*answered) return;  // one answer per call
      *answered = true;
      if (late_ms == 0) return send_answer(for_load, id, ok, a);
      // The timeout owns this copy: the callback takes it into a unique_ptr, runs it once and
      // removes the timer. send_answer checks the load number again, as the page may have changed
      // during the delay.
      auto* later = new std::function<void()>([this, for_load, id, ok, a] { send_answer(for_load, id, ok, a); });
      g_timeout_add(late_ms, +[](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
        (*fn)();
        return G_SOURCE_REMOVE;
      }, later);
    });
  };
  // Parsed after the responder exists, so that bad arguments are answered with an error rather
  // than leaving the page waiting.
  auto parsed = parse_invoke_args(args_v.get<std::string>());
  if (!parsed) return respond(false, Answer::of(Json("invalid JSON arguments: " + parsed.error())));
  // The hooks see the parsed value first; only if they decline is it moved into the gate.
  if (hooks_ && hooks_->call(cmd, parsed.value().value, respond)) return;
  gate_->call(cmd, std::move(parsed).value(), respond);
}

// False means an unknown operation. A known one returns true even with no window, where it does
// nothing.
bool WebBridge::window_op(const std::string& op) {
  if (hooks_ && hooks_->swallow_window_op(op)) return true;
  GtkWindow* w = window_;
  if (op == "minimize") {
    if (w) gtk_window_iconify(w);
  } else if (op == "toggle_maximize") {
    if (w) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  } else if (op == "close") {
    if (w) gtk_window_close(w);
  } else if (op == "start_dragging") {
    edges_.begin_move();
  } else {
    return false;
  }
  return true;
}

void WebBridge::open_dialog(const DialogRequest& req, std::function<void(std::optional<std::string>)> done) {
  // The hooks get done without a move, so it is still whole for the real dialog if they decline.
  if (hooks_ && hooks_->answer_dialog(req, done)) return;
  run_file_dialog(window_, req, std::move(done));
}

void WebBridge::release_cached() {
  // Only the web process's memory cache: the disk cache of remote pictures stays.
  if (!view_) return;
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view_));
  // A time span of 0 clears entries of any age. The work is asynchronous and its result is not
  // awaited.
  webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
}

void WebBridge::mark(const std::string& name) {
  if (hooks_) hooks_->mark(name);
}

// The host picks the source: interface files with the policy the answer brings, assets through the
// folder scope with no policy, and 404 for the rest. Each path finishes the request, or the page
// would wait for it.
void WebBridge::on_scheme_request(WebKitURISchemeRequest* req) {
  SchemeRequest r = parse_scheme_uri(webkit_uri_scheme_request_get_uri(req));
  if (r.host == SchemeRequest::Host::App) {
    if (const char* page = hooks_ ? hooks_->page_override() : nullptr)
      return finish_scheme_request(req, 200, "text/html", page, parts_.policy);
    AppAnswer a = answer_app_request(*parts_.files, r.path, parts_.base_policy);
    return finish_scheme_request(req, a.status, a.mime, std::move(a.bytes), a.policy);
  }
  if (r.host == SchemeRequest::Host::Asset) {
    AppAnswer a = answer_asset_request(*parts_.scope, r.path);
    return finish_scheme_request(req, a.status, a.mime, std::move(a.bytes));
  }
  finish_scheme_request(req, 404, "text/plain; charset=utf-8", "not found");
}

// A fresh bridge for each document, numbered, before any of its own scripts.
void WebBridge::install_scripts() {
  // Removed first, or the previous document's bridge script with its old number would run in the
  // new page too.
  webkit_user_content_manager_remove_all_scripts(ucm_);
  // From here the former document is stale. If a call came from load 3 and load_ is now 4, its
  // answer is dropped in send_answer, and late messages numbered 3 are dropped in on_message.
  ++load_;
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  auto add = [&](const std::string& src) {
    WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    // The manager keeps its own reference, so ours is released.
    webkit_user_content_manager_add_script(ucm_, script);
    webkit_user_script_unref(script);
  };
  // Added first, so the bridge is there when the later scripts run.
  add(bridge_script(token_, load_));
  if (parts_.software_paint) add(kSoftwarePaintScript);
  if (hooks_)
    for (const auto& s : hooks_->document_scripts()) add(s);
}

// A crashed page would leave the player a dead window: it is loaded again, but
// not forever when it dies every time it starts; then the stopped page says so.
void WebBridge::on_page_ended(WebKitWebProcessTerminationReason reason) {
  // Reads and clears the flag in one step, so it excuses a single end of the process and not a
  // later one.
  const bool hung = std::exchange(ending_hung_, false);
  diag(reason == WEBKIT_WEB_PROCESS_CRASHED ? "web view process crashed" : "web view process ended");
  // An end asked for through the API is left alone unless it was for a hung page. This comes
  // before the budget, so ignored ends use up no reloads.
  if ((reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !hung) || stopped_page_) return;
  if (restarts_.allow(platform::ms_since_start())) return webkit_web_view_reload(view_);
  diag("the page keeps crashing; the window shows the stopped page");
  show_stopped_page();
}

void WebBridge::end_hung_page() {
  if (!view_ || stopped_page_) return;
  diag("the page stopped answering; its web process is ended");
  // Set before the call, since the termination signal may arrive during it and on_page_ended reads
  // the flag.
  ending_hung_ = true;
  webkit_web_view_terminate_web_process(view_);
}

void WebBridge::show_stopped_page() {
  // The last test also prevents a second reference to the view, which load_again() and detach()
  // release only once.
  if (!window_ || !view_ || stopped_page_) return;
  g_object_ref(view_);  // kept out of the window until the page is loaded again
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The retry button goes away with its page: the reload waits for the loop.
  stopped_page_ = make_stopped_page(window_, [this] { parts_.loop->post([this] { load_again(); }); });
  gtk_container_add(GTK_CONTAINER(window_), stopped_page_);
}

void WebBridge::load_again() {
  // The retry is posted, so it can run after an earlier retry or after detach(); then there is
  // nothing to swap back.
  if (!stopped_page_) return;
  // A GtkWindow holds one child, so the stopped page must go before the view is added.
  gtk_widget_destroy(stopped_page_);
  stopped_page_ = nullptr;
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Released only after the window has taken its own reference, or the view could be destroyed
  // here.
  g_object_unref(view_);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  webkit_web_view_reload(view_);
}

void WebBridge::connect_view() {
  WebKitWebView* view = view_;
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<WebBridge*>(self)->on_page_ended(reason);
                   }),
                   this);
  // The window shows the interface only; outside addresses go through open_link.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     // Response decisions are not navigation decisions, so they must leave before
                     // the cast below. FALSE hands the decision to the web view's default.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // Only navigation in this view to the interface passes. A new-window request
                     // is ignored even for an interface address.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri ? uri : "")) return FALSE;
                     webkit_policy_decision_ignore(d);
                     return TRUE;
                   }),
                   nullptr);
  // No second window, ever.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // The menu only where it helps: over editable or selected text.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) -> gboolean {
                     // TRUE suppresses the menu, hence the negation.
                     return !(webkit_hit_test_result_context_is_editable(hit) ||
                              webkit_hit_test_result_context_is_selection(hit));
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
                     // At the start of a load the new document has not run yet, so its scripts and
                     // number are in place in time. Reloads after a crash pass here too.
                     if (ev == WEBKIT_LOAD_STARTED) static_cast<WebBridge*>(self)->install_scripts();
                   }),
                   this);
  // Uses window_, which attach() sets before calling this method.
  edges_.attach(window_, GTK_WIDGET(view));
  // Drops on the view reach the callback given in the constructor.
  drop_.attach(GTK_WIDGET(view));
}

}  // namespace ostrel::shell
