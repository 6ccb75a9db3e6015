#include "core/startup.h"

#include <cstdio>
#include <cstdlib>

#include "core/fs_util.h"
#include "core/game_dir.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel {

void restore_saved_game_dir(App& app) {
  auto path = settings_json_path(app);
  if (!path) return;
  auto bytes = read_file(*path);
  if (!bytes) return;
  auto obj = read_settings_json(*bytes);
  if (!obj) return;
  auto it = obj->find("gameDir");
  if (it == obj->end() || !it->is_string()) return;
  fs::path dir(it->get<std::string>());
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  if (auto* scope = app.asset_scope()) scope->allow_directory(dir, true);  // a refusal is ignored
  set_game_dir_override(dir);
}

bool run_on_big_stack(const std::function<void()>& fn) {
  return platform::run_on_thread_with_stack(8u * 1024u * 1024u, fn);
}

int run(Frontend& frontend, const RunHooks& hooks) {
  ManagedStates states;
  if (hooks.register_states) hooks.register_states(states);

  Context ctx;
  bool built = false;
  if (!run_on_big_stack([&] {
        try {
          ctx = hooks.generate_context();
          built = true;
        } catch (...) {
        }
      })) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  if (!built) {
    std::fputs("the generated context failed during creation\n", stderr);
    return 101;
  }

  if (auto st = frontend.build(ctx); !st) {
    std::fprintf(stderr, "error while running Ostrel Vizovide: %s\n", st.error().c_str());
    std::abort();
  }

  App::Parts parts;
  parts.loop = &frontend.loop();
  parts.events = &frontend.events();
  parts.scope = &frontend.scope();
  parts.window = frontend.window();
  parts.config_dir = app_config_dir();
  parts.version = ctx.version;
  App app(parts);
  for (auto& install : states.installers) install(app);

  Dispatcher dispatcher(app);
  if (hooks.bind_commands) hooks.bind_commands(dispatcher);
  frontend.set_invoke_handler([&dispatcher](const std::string& name, InvokeArgs args, Responder respond) {
    return dispatcher.invoke(name, std::move(args), std::move(respond));
  });
  return frontend.run(app, [&] { restore_saved_game_dir(app); });
}

}  // namespace ostrel
