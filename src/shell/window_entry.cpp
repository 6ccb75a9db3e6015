// Built into the window module only (see CMakeLists.txt).
#include "shell/window_entry.h"

#include "shell/gtk_frontend.h"

extern "C" __attribute__((visibility("default"))) ostrel::Frontend* ostrel_window_frontend(int abi, int* argc,
                                                                                          char*** argv) {
  if (abi != ostrel::shell::kWindowAbi) return nullptr;
  return new ostrel::shell::GtkFrontend(*argc, *argv);
}
