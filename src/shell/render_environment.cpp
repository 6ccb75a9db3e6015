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
  GtkSettings* gtk = gtk_settings_get_default();
  g_object_set(gtk, "gtk-enable-animations", FALSE, nullptr);
  // The web view's overlay scroll bars fade out after every scroll, which
  // here has the whole window composited at full rate for seconds, about four
  // cores; bars that stay are drawn once.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(gtk), "gtk-overlay-scrolling"))
    g_object_set(gtk, "gtk-overlay-scrolling", FALSE, nullptr);
  return true;
}

void prefer_dark_look() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace ostrel::shell
