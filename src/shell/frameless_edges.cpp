#include "shell/frameless_edges.h"

namespace ostrel::shell {

namespace {

constexpr int kResizeBorder = 6;  // px

const char* cursor_name(GdkWindowEdge e) {
  switch (e) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

}  // namespace

std::optional<GdkWindowEdge> edge_at(double x, double y, int w, int h) {
  bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

void FramelessEdges::attach(GtkWindow* window, GtkWidget* view) {
  window_ = window;
  view_ = view;
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* ev, gpointer self) -> gboolean {
                     return static_cast<FramelessEdges*>(self)->on_motion(ev);
                   }),
                   this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* ev, gpointer self) -> gboolean {
                     return static_cast<FramelessEdges*>(self)->on_press(ev);
                   }),
                   this);
  g_signal_connect(view, "button-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* ev, gpointer self) -> gboolean {
                     return static_cast<FramelessEdges*>(self)->on_release(ev);
                   }),
                   this);
}

void FramelessEdges::begin_move() {
  if (!window_ || !press_.held) return;
  press_.held = false;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), static_cast<gint>(press_.x_root),
                             static_cast<gint>(press_.y_root), press_.time);
}

std::optional<GdkWindowEdge> FramelessEdges::edge_of(double x, double y) const {
  if (gtk_window_is_maximized(window_)) return std::nullopt;
  return edge_at(x, y, gtk_widget_get_allocated_width(view_), gtk_widget_get_allocated_height(view_));
}

gboolean FramelessEdges::on_motion(GdkEventMotion* ev) {
  std::optional<GdkWindowEdge> edge = edge_of(ev->x, ev->y);
  GdkWindow* gw = gtk_widget_get_window(view_);
  if (edge) {
    GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(view_), cursor_name(*edge));
    gdk_window_set_cursor(gw, c);
    if (c) g_object_unref(c);
    edge_cursor_ = true;
    return TRUE;
  }
  if (edge_cursor_) {
    gdk_window_set_cursor(gw, nullptr);
    edge_cursor_ = false;
  }
  return FALSE;
}

gboolean FramelessEdges::on_press(GdkEventButton* ev) {
  if (ev->button != GDK_BUTTON_PRIMARY || ev->type != GDK_BUTTON_PRESS) return FALSE;
  if (auto edge = edge_of(ev->x, ev->y)) {
    gtk_window_begin_resize_drag(window_, *edge, static_cast<gint>(ev->button), static_cast<gint>(ev->x_root),
                                 static_cast<gint>(ev->y_root), ev->time);
    return TRUE;
  }
  press_ = {true, ev->button, ev->x_root, ev->y_root, ev->time};
  return FALSE;
}

gboolean FramelessEdges::on_release(GdkEventButton* ev) {
  if (ev->button == GDK_BUTTON_PRIMARY) press_.held = false;
  return FALSE;
}

}  // namespace ostrel::shell
