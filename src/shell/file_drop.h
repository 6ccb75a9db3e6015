// Files dropped on the window: the page never navigates to a dropped file; it
// gets shell:drop {phase: enter | leave | drop, paths}.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrel::shell {

// The local paths of a drop's URI list (file:// only).
std::vector<std::string> dropped_paths(GtkSelectionData* data);

class FileDrop {
 public:
  using Send = std::function<void(const char* phase, const std::vector<std::string>& paths)>;
  explicit FileDrop(Send send) : send_(std::move(send)) {}
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;
  void attach(GtkWidget* view);  // the view outlives this

 private:
  gboolean on_motion(GtkWidget* w, GdkDragContext* ctx, guint32 time);
  void on_leave();
  gboolean on_drop(GtkWidget* w, GdkDragContext* ctx, guint32 time);
  void on_data(GdkDragContext* ctx, GtkSelectionData* data, guint32 time);
  void cancel_leave();

  Send send_;
  bool entered_ = false, asked_ = false, dropping_ = false;
  guint leave_idle_ = 0;
};

}  // namespace ostrel::shell
