/*
 * Follows a drag over the view and reports its phases through one callback. The first motion asks
 * for the URIs, and their arrival in on_data sends "enter"; a drop asks again, and that arrival
 * sends "drop". Since both answers come through the same signal, dropping_ tells them apart. A
 * leave is put off to an idle callback, which the next motion or a drop takes back.
 */
#include "shell/file_drop.h"

namespace ostrel::shell {

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
  for (gchar** u = uris; u && *u; ++u) {
    // Gives null for a URI that is no local file, such as an http link, which is then skipped. The
    // returned string is owned here and must be freed.
    if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

namespace {

// Only sends the request: the data comes later through "drag-data-received".
void ask_for_uris(GtkWidget* w, GdkDragContext* ctx, guint32 time) {
  gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
}

}  // namespace

// The idle callback holds a bare pointer to this object and must not run after it is gone.
FileDrop::~FileDrop() { cancel_leave(); }

void FileDrop::attach(GtkWidget* view) {
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer self) -> gboolean {
                     return static_cast<FileDrop*>(self)->on_motion(w, ctx, time);
                   }),
                   this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, guint, gpointer self) {
                     static_cast<FileDrop*>(self)->on_leave();
                     // Keeps the view's default handler from running after this one. The motion
                     // and drop handlers reach the same by returning TRUE.
                     g_signal_stop_emission_by_name(w, "drag-leave");
                   }),
                   this);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer self) -> gboolean {
                     return static_cast<FileDrop*>(self)->on_drop(w, ctx, time);
                   }),
                   this);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                                  gpointer self) {
                     static_cast<FileDrop*>(self)->on_data(ctx, data, time);
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                   }),
                   this);
}

void FileDrop::cancel_leave() {
  if (!leave_idle_) return;
  g_source_remove(leave_idle_);
  leave_idle_ = 0;
}

gboolean FileDrop::on_motion(GtkWidget* w, GdkDragContext* ctx, guint32 time) {
  cancel_leave();  // left and came back before the leave went out
  // Motion comes many times during one drag, but the URIs are asked for once.
  if (!asked_) {
    asked_ = true;
    ask_for_uris(w, ctx, time);
  }
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK sends a leave just before each drop: acting on it at once would lose
// the drop, so it goes out from an idle callback that a drop cancels.
void FileDrop::on_leave() {
  // One pending leave is enough, and a leave during a drop must not clear the flags that on_data
  // still needs.
  if (leave_idle_ || dropping_) return;
  leave_idle_ = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* d = static_cast<FileDrop*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten or cancel_leave
        // would remove a source that no longer exists.
        d->leave_idle_ = 0;
        // A drag that left before its URIs came has sent no "enter", so it sends no "leave"
        // either.
        if (d->entered_) d->send_("leave", {});
        d->entered_ = d->asked_ = d->dropping_ = false;
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean FileDrop::on_drop(GtkWidget* w, GdkDragContext* ctx, guint32 time) {
  cancel_leave();
  dropping_ = true;
  ask_for_uris(w, ctx, time);
  return TRUE;
}

void FileDrop::on_data(GdkDragContext* ctx, GtkSelectionData* data, guint32 time) {
  auto paths = dropped_paths(data);
  if (dropping_) {
    send_("drop", paths);
    // TRUE reports success, and FALSE tells the source not to delete its files, as the drop is a
    // copy.
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    entered_ = asked_ = dropping_ = false;
    return;
  }
  if (!entered_) {
    entered_ = true;
    send_("enter", paths);
  }
}

}  // namespace ostrel::shell
