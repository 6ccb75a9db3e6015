// The program's entry: with `invoke` it answers one command without a window,
// with `commands` it lists the commands it answers, otherwise it opens the
// launcher's window.
#include <cstdio>
#include <cstring>
#include <string>

#include "auth/login_state.h"
#include "commands.h"
#include "console/console.h"
#include "core/log.h"
#include "core/startup.h"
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

int usage() {
  std::fputs("usage: ostrel                      open the launcher\n"
             "       ostrel invoke NAME [JSON]   run one command, answer on standard output\n"
             "       ostrel commands             list the commands and their arguments as JSON\n"
#ifdef OSTREL_SERVE_UI
             "       ostrel serve-ui [--port N] [--ui-dir DIR]\n"
             "                                   serve the interface on 127.0.0.1 for its tests\n"
#endif
             ,
             stderr);
  return 2;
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
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) {
    if (argc < 3 || argc > 4) return usage();
    ostrel::set_diag_stream(stderr);
    ostrel::shell::CliFrontend fe(argv[2], argc == 4 ? argv[3] : "");
    return ostrel::run(fe, hooks());
  }
  if (argc >= 2 && std::strcmp(argv[1], "commands") == 0) return argc == 2 ? print_commands() : usage();
#ifdef OSTREL_SERVE_UI
  if (argc >= 2 && std::strcmp(argv[1], "serve-ui") == 0) {
    // The interface's test harness asks this to learn whether the build has the server.
    if (argc == 3 && std::strcmp(argv[2], "--help") == 0) {
      std::puts("usage: ostrel serve-ui [--port N] [--ui-dir DIR]");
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
  if (argc >= 2) return usage();
  auto fe = ostrel::shell::open_window_frontend(argc, argv);
  if (!fe) {
    std::fprintf(stderr, "%s\n", fe.error().c_str());
    return 1;
  }
  return ostrel::run(**fe, hooks());
}
