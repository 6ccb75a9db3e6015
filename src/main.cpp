// The program's entry: with `invoke` it answers one command without a window,
// with `commands` it lists the commands it answers, with --help and --version
// it tells about itself, otherwise it opens the launcher's window.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "auth/login_state.h"
#include "commands.h"
#include "console/console.h"
#include "core/game_dir.h"
#include "core/interface_lang.h"
#include "core/log.h"
#include "core/startup.h"
#include "platform/display.h"
#include "shell/cli_frontend.h"
#include "shell/context.h"
#include "updater/update_state.h"
#include "shell/window_loader.h"
#ifdef OSTREL_SERVE_UI
#include "shell/loopback_server.h"
#endif

namespace {

ostrel::RunHooks hooks() {
  ostrel::RunHooks h;
  h.generate_context = ostrel::shell::generate_context;
  h.register_states = [](ostrel::ManagedStates& s) {
    s.add(std::make_shared<ostrel::UpdateState>());
    s.add(std::make_shared<ostrel::LoginState>());
    s.add(std::make_shared<ostrel::Console>());
  };
  h.bind_commands = ostrel::bind_all_commands;
  return h;
}

// The name the program was started by (the installed link, a build's file).
std::string program_name(const char* argv0) {
  std::string name = argv0 ? std::filesystem::path(argv0).filename().string() : "";
  return name.empty() ? "ostrel-vizovide" : name;
}

// The usage on standard output for --help (exit 0), on standard error after a
// wrong command line (exit 2).
int usage(const std::string& name, bool asked) {
  const std::string pad(name.size(), ' ');
  std::string text = "usage: " + name + "                      open the launcher\n"
                     "       " + name + " invoke NAME [JSON]   run one command, answer on standard output\n"
                     "       " + name + " commands             list the commands and their arguments as JSON\n"
#ifdef OSTREL_SERVE_UI
                     "       " + name + " serve-ui [--port N] [--ui-dir DIR]\n"
                     "       " + pad + "                      serve the interface on 127.0.0.1 for its tests\n"
#endif
                     "       " + name + " --version            print the version\n"
                     "       " + name + " --help               print this text\n";
  std::fputs(text.c_str(), asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// Binds the commands onto a dispatcher that runs nothing: no state, no start-up.
int print_commands() {
  ostrel::App app{ostrel::App::Parts{}};
  ostrel::Dispatcher d(app);
  ostrel::bind_all_commands(d);
  std::puts(ostrel::dump_compact(ostrel::commands_json(d)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = program_name(argc > 0 ? argv[0] : nullptr);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(name, true);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", name.c_str(), OSTREL_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) {
    if (argc < 3 || argc > 4) return usage(name, false);
    ostrel::set_diag_stream(stderr);
    ostrel::shell::CliFrontend fe(argv[2], argc == 4 ? argv[3] : "");
    return ostrel::run(fe, hooks());
  }
  if (argc >= 2 && std::strcmp(argv[1], "commands") == 0) return argc == 2 ? print_commands() : usage(name, false);
#ifdef OSTREL_SERVE_UI
  if (argc >= 2 && std::strcmp(argv[1], "serve-ui") == 0) {
    // The interface's test harness asks this to learn whether the build has the server.
    if (argc == 3 && std::strcmp(argv[2], "--help") == 0) {
      std::printf("usage: %s serve-ui [--port N] [--ui-dir DIR]\n", name.c_str());
      return 0;
    }
    ostrel::set_diag_stream(stderr);
    auto opts = ostrel::shell::parse_serve_ui_args(argc - 1, argv + 1);
    if (!opts) {
      std::fprintf(stderr, "%s\n", opts.error().c_str());
      return 2;
    }
    auto fe = ostrel::shell::make_loopback_frontend(*opts);
    if (!fe) {
      std::fprintf(stderr, "%s\n", fe.error().c_str());
      return 1;
    }
    return ostrel::run(**fe, hooks());
  }
#endif
  if (argc >= 2) return usage(name, false);
  if (!ostrel::platform::display_reachable()) {
    // In the language last chosen in the interface, as the window would start in it.
    if (ostrel::saved_interface_lang(ostrel::app_config_dir()) == "en")
      std::fprintf(stderr, "%s: there is no graphical display, so the launcher's window has nowhere to open (DISPLAY or "
                   "WAYLAND_DISPLAY lead to no running server); commands without a window: %s --help\n", name.c_str(), name.c_str());
    else
      std::fprintf(stderr, "%s: нет графического дисплея, окну лаунчера негде открыться (DISPLAY или WAYLAND_DISPLAY "
                   "не ведут к работающему серверу); команды без окна: %s --help\n", name.c_str(), name.c_str());
    return 1;
  }
  auto fe = ostrel::shell::open_window_frontend(argc, argv);
  if (!fe) {
    std::fprintf(stderr, "%s\n", fe.error().c_str());
    return 1;
  }
  return ostrel::run(**fe, hooks());
}
