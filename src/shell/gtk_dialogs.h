// The native file dialogs of the window: GtkFileChooserNative, answered
// asynchronously so the page and the back end go on meanwhile.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "shell/page_gate.h"

typedef struct _GtkWindow GtkWindow;

namespace ostrel::shell {

// Calls `done` once on the main thread: the chosen path, or nothing.
void run_file_dialog(GtkWindow* parent, const DialogRequest& req, std::function<void(std::optional<std::string>)> done);

}  // namespace ostrel::shell
