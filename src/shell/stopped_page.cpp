/*
 * Builds a GTK page with a title and a text per language and two buttons, one running the caller's
 * callback and one closing the window. The styling is added to the whole screen and taken off by
 * the page's destroy handler; the callback belongs to the click connection, so neither outlives
 * the widgets. The page is returned shown but without a parent: the caller puts it into the
 * window.
 */
#include "shell/stopped_page.h"

#include <gtk/gtk.h>

#include <string>

namespace ostrel::shell {

namespace {

// Each selector starts at .ostrel-stopped because the provider covers the whole screen; the class
// names must match those passed to style().
constexpr const char* kStyle = R"CSS(
.ostrel-stopped { background-color: #07090C; color: #E8EAED; }
.ostrel-stopped .title { font-size: 20px; font-weight: bold; }
.ostrel-stopped .body { font-size: 14px; color: #B8BDC6; }
.ostrel-stopped .sep { min-height: 1px; background-color: #2A2F38; }
)CSS";

void style(GtkWidget* w, const char* cls) { gtk_style_context_add_class(gtk_widget_get_style_context(w), cls); }

// Plain text: the program's name is the only thing put into it.
GtkWidget* text_label(const std::string& text, const char* cls) {
  // The label takes its text literally, not as markup, so a name with & or < needs no escaping.
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(l), 64);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  style(l, cls);
  return l;
}

// Fills in the first %s only: "start %s again" with the name "Foo" gives "start Foo again". A
// pattern without %s comes back unchanged.
std::string with_name(const char* pattern, const std::string& name) {
  std::string s = pattern;
  if (auto at = s.find("%s"); at != std::string::npos) s.replace(at, 2, name);
  return s;
}

}  // namespace

GtkWidget* make_stopped_page(GtkWindow* window, std::function<void()> retry) {
  const char* title = gtk_window_get_title(window);
  // An untitled window gives null here, so the pointer is tested before its first character.
  const std::string name = title && *title ? title : "Ostrel Vizovide";

  // The whole page moves the frameless window.
  GtkWidget* page = gtk_event_box_new();
  style(page, "ostrel-stopped");
  // The page's style lasts as long as the page.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The reference from gtk_css_provider_new is kept for this handler. Without the removal every
  // stopped page would leave one more provider on the screen.
  g_signal_connect(page, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer css) {
                     gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(w), GTK_STYLE_PROVIDER(css));
                     g_object_unref(css);
                   }),
                   css);
  g_signal_connect(page, "button-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventButton* ev, gpointer) -> gboolean {
                     // The second press of a double click also arrives as GDK_2BUTTON_PRESS, which
                     // must not start another move; returning FALSE lets other handlers see the
                     // event.
                     if (ev->button != GDK_BUTTON_PRIMARY || ev->type != GDK_BUTTON_PRESS) return FALSE;
                     gtk_window_begin_move_drag(GTK_WINDOW(gtk_widget_get_toplevel(w)), static_cast<gint>(ev->button),
                                                static_cast<gint>(ev->x_root), static_cast<gint>(ev->y_root), ev->time);
                     return TRUE;
                   }),
                   nullptr);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(column), 32);
  bool first = true;
  for (const auto& t : kStoppedPage) {
    if (!first) {
      GtkWidget* sep = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      style(sep, "sep");
      gtk_box_pack_start(GTK_BOX(column), sep, FALSE, FALSE, 8);
    }
    first = false;
    gtk_box_pack_start(GTK_BOX(column), text_label(t.title, "title"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), text_label(with_name(t.body, name), "body"), FALSE, FALSE, 0);
  }

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* again = gtk_button_new_with_label(kStoppedRetry);
  GtkWidget* close = gtk_button_new_with_label(kStoppedClose);
  style(again, "suggested-action");
  // A C signal carries a single pointer, so the function lives on the heap; the closure's notify
  // deletes it when the handler goes away with the button.
  auto* held = new std::function<void()>(std::move(retry));
  g_signal_connect_data(again, "clicked", G_CALLBACK(+[](GtkButton*, gpointer fn) {
                          // The page goes away with the click: a copy outlives it.
                          auto run = *static_cast<std::function<void()>*>(fn);
                          // Nothing after this call may touch the button or the held function: the
                          // callback may have destroyed both.
                          run();
                        }),
                        held, +[](gpointer fn, GClosure*) { delete static_cast<std::function<void()>*>(fn); },
                        static_cast<GConnectFlags>(0));
  // Swapped, so that gtk_window_close gets the window rather than the button; it asks the window
  // to close, and its delete-event handlers still run.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_window_close), window);
  gtk_box_pack_start(GTK_BOX(buttons), again, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 12);

  gtk_container_add(GTK_CONTAINER(page), column);
  // The page is in no window yet, so the focus can only be taken once the button is mapped.
  g_signal_connect(again, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { gtk_widget_grab_focus(w); }), nullptr);
  gtk_widget_show_all(page);
  return page;
}

}  // namespace ostrel::shell
