// Start-up: the managed states, the setup hook that restores the saved game
// directory, the generated context built on a thread of its own, then the shell.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/app.h"
#include "core/dispatch.h"
#include "core/result.h"

namespace ostrel {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Ostrel Vizovide";
  int width = 1280, height = 768;
  int min_width = 1024, min_height = 640;
  bool centered = true;
  bool decorations = false;
};

// The interface files the shell serves, by key ("/index.html").
class UiFiles {
 public:
  virtual ~UiFiles() = default;
  // The file's bytes; nothing when the key is not there or its entry does not decode.
  virtual std::optional<std::string> read(std::string_view key) const = 0;
  // The CSP hashes of the scripts, "'sha256-<Base64>'".
  virtual std::vector<std::string> script_hashes() const = 0;
};

struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;
};

// What the shell is built from.
struct Context {
  std::string identifier;
  std::string version;
  std::vector<WindowConfig> windows;
  std::vector<std::filesystem::path> asset_scope;  // folders allowed from the start
  UpdaterConfig updater;
  std::shared_ptr<const UiFiles> files;
  std::shared_ptr<const UiFiles> icons;  // the window icons, "/cube-<size>.png"
};

using InvokeHandler = std::function<bool(const std::string& name, InvokeArgs args, Responder respond)>;
// The declaration of a command by its name; nothing for a name not bound.
using FindCommand = std::function<const CommandSpec*(std::string_view name)>;

// A front end the application runs in: the window shell, or the command line.
class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual Status build(const Context& ctx) = 0;
  virtual MainLoop& loop() = 0;
  virtual EventSink& events() = 0;
  virtual Window* window() = 0;  // after run() has created it; may be null
  virtual AssetScope& scope() = 0;
  // The declarations tell the page gate what each command's arguments may be.
  virtual void set_invoke_handler(InvokeHandler handler, FindCommand find) = 0;
  // Creates the windows, calls `setup` once on the main thread, runs the loop.
  virtual int run(App& app, const std::function<void()>& setup) = 0;
};

// A type-keyed list of states, registered before the application exists.
struct ManagedStates {
  std::vector<std::function<void(App&)>> installers;
  template <class T>
  void add(std::shared_ptr<T> s) {
    installers.push_back([s](App& app) { app.manage<T>(s); });
  }
};

// The setup hook; never fails.
void restore_saved_game_dir(App& app);

struct RunHooks {
  std::function<Context()> generate_context;
  std::function<void(ManagedStates&)> register_states;  // UpdateState, LoginState, Console
  std::function<void(Dispatcher&)> bind_commands;
};

// Builds and runs the application; returns the process exit code.
int run(Frontend& frontend, const RunHooks& hooks);

// Runs fn on a new thread with an 8 MiB stack and waits for it.
bool run_on_big_stack(const std::function<void()>& fn);

}  // namespace ostrel
