// The frameless window's edges and drag region: a 6 px border of the view
// resizes the window, and the page's drag region moves it while the press
// that asked for it is held.
#pragma once
#include <gtk/gtk.h>

#include <optional>

namespace ostrel::shell {

// The edge (or corner) of a view of this size that a point lies on.
std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height);

class FramelessEdges {
 public:
  // Connected before WebKit's own handlers (class handlers) run; both outlive this.
  void attach(GtkWindow* window, GtkWidget* view);
  // The page's start_dragging: only while the press that asked for it is
  // held, as a move begun after the release would stick to the pointer.
  void begin_move();

 private:
  gboolean on_motion(GdkEventMotion* ev);
  gboolean on_press(GdkEventButton* ev);
  gboolean on_release(GdkEventButton* ev);
  std::optional<GdkWindowEdge> edge_of(double x, double y) const;

  GtkWindow* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  // The view's last primary press, until its release: what a move starts from.
  struct Press {
    bool held = false;
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;
  bool edge_cursor_ = false;
};

}  // namespace ostrel::shell
