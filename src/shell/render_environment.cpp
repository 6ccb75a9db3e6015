#include "shell/render_environment.h"

#include <gtk/gtk.h>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/system_info.h"

namespace ostrel::shell {

bool adapt_to_software_rendering() {
  if (platform::gpu_render_node_present()) return false;
  // Inherited by the web view's process; the launcher's own children are
  // started without it (see platform/process.h).
  if (!platform::env(platform::kWebViewPaintVariable)) platform::set_env(platform::kWebViewPaintVariable, "1");
  auto keep = platform::env("OSTREL_SOFTWARE_ANIMATIONS");
  if (keep && *keep == "1") return true;
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  return true;
}

void prefer_dark_look() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace ostrel::shell
