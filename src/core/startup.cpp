#include "core/startup.h"

#include <cstdio>
#include <cstdlib>

#include "core/fs_util.h"
#include "core/game_dir.h"
#include "core/text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

// The folder the settings name; nothing when they name none (the default then).
std::optional<fs::path> saved_game_dir(App& app) {
  auto path = settings_json_path(app);
  if (!path) return std::nullopt;
  auto bytes = read_file(*path);
  if (!bytes) return std::nullopt;
  auto obj = read_settings_json(*bytes);
  if (!obj) return std::nullopt;
  auto it = obj->find("gameDir");
  if (it == obj->end() || !it->is_string()) return std::nullopt;
  return fs::path(it->get<std::string>());
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A change of folder the launcher was killed in. Renamed before the settings
// were written: the settings are finished now. Settings already naming the
// new folder: only the journal was left. Otherwise the old folder is still
// the one in use, and the next change to the same place finishes or cleans
// the copy.
std::optional<fs::path> finish_killed_move(App& app, const std::optional<fs::path>& saved) {
  auto move = read_game_dir_move(app);
  if (!move) return saved;
  const fs::path def = default_game_dir();
  const fs::path in_use = saved.value_or(def);
  const auto setting = same_path(move->to, def) ? std::nullopt : std::optional<fs::path>(move->to);
  if (same_path(in_use, move->to)) {
    clear_game_dir_move(app);
    return saved;
  }
  if (move->rename && same_path(in_use, move->from) && !is_dir(move->from) && is_dir(move->to) &&
      inspect_game_dir(path_text(move->to)).minecraft) {
    if (save_game_dir_setting(app, setting)) clear_game_dir_move(app);
    return setting;
  }
  return saved;
}

}  // namespace

void restore_saved_game_dir(App& app) {
  auto dir = finish_killed_move(app, saved_game_dir(app));
  if (!dir || !is_dir(*dir)) return;
  if (auto* scope = app.asset_scope()) scope->allow_directory(*dir, true);  // a refusal is ignored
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
  }, [&dispatcher](std::string_view name) { return dispatcher.find(name); });
  return frontend.run(app, [&] { restore_saved_game_dir(app); });
}

}  // namespace ostrel
