// The tree widget both list controls are made of: the folder tree and the picture list.
#pragma once

#include <functional>

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeWidget>

namespace platform {

// A QTreeWidget that reports mouse actions as control event types (click 0, double-click 1,
// right-click 2, right double-click 3, drag start 6). A right press and the start of a drag
// select the item under the pointer first. Both list controls share these rules.
class EventTreeWidget : public QTreeWidget {
 public:
  explicit EventTreeWidget(QWidget* parent);

  // Receives every event type the control raises; may be empty.
  std::function<void(int type)> on_event;

 protected:
  void Raise(int type);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPoint press_pos_;
  QPersistentModelIndex press_index_;  // the row under a left press, while the button is down
  bool drag_raised_ = false;
  bool after_double_click_ = false;  // the release that ends a double-click is no click
};

}  // namespace platform
