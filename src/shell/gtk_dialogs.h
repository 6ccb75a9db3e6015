// The native file dialogs of the window: GtkFileChooserNative, answered
// asynchronously so the page and the back end go on meanwhile.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "shell/page_gate.h"

typedef struct _GtkWindow GtkWindow;

namespace ostrel::shell {

// The shell's own words in a dialog, in the page's language (Russian unless
// the page is English).
struct DialogTexts {
  const char* accept;   // the chooser's button
  const char* cancel;
  const char* replace_question;  // printf pattern, %s = the file name
  const char* replace;
};
DialogTexts dialog_texts(const DialogRequest& req);

// Calls `done` once on the main thread: the chosen path, or nothing.
void run_file_dialog(GtkWindow* parent, const DialogRequest& req, std::function<void(std::optional<std::string>)> done);

}  // namespace ostrel::shell
