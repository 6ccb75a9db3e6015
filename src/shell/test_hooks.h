// What test and benchmark builds add to the window: the page checks' own
// command, marks on standard output, a blank page, late answers, a short
// crash-reload span. A build without OSTREL_TEST_HOOKS holds none of them:
// make_test_hooks gives nothing.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "shell/page_gate.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace ostrel {
class App;
}

namespace ostrel::shell {

// What the hooks see of the window.
class HookedWindow {
 public:
  virtual ~HookedWindow() = default;
  virtual App* app() const = 0;
  virtual GtkWindow* window() const = 0;
  virtual GtkWidget* view() const = 0;
  // Ends the main loop; the program exits with this code.
  virtual void quit(int exit_code) = 0;
};

class TestHooks {
 public:
  virtual ~TestHooks() = default;
  // A window operation the page checks record: true when it must not happen
  // for real (minimising or closing would end the checks).
  virtual bool swallow_window_op(const std::string& op) = 0;
  // Answers a dialog without a hand on the display; false: show it.
  virtual bool answer_dialog(const DialogRequest& req, const std::function<void(std::optional<std::string>)>& done) = 0;
  // A command only the hooks know; false: not theirs.
  virtual bool call(const std::string& cmd, const Json& args, const Responder& respond) = 0;
  // Scripts for each new document, after the bridge.
  virtual std::vector<std::string> document_scripts() = 0;
  virtual void mark(const std::string& name) = 0;
  // Every answer is held back this long.
  virtual unsigned answer_delay_ms() const = 0;
  // The span over which reloads of a crashed page are counted; 0: the usual minute.
  virtual unsigned reload_window_ms() const = 0;
  // A page served in place of the interface, if any.
  virtual const char* page_override() const = 0;
  // The page checks fetch pictures from the test's own HTTPS server.
  virtual bool trust_any_certificate() const = 0;
};

// The hooks this start asked for through its environment, or nothing.
std::unique_ptr<TestHooks> make_test_hooks(HookedWindow& window);

}  // namespace ostrel::shell
