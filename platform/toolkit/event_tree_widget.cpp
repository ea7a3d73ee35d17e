#include "platform/toolkit/event_tree_widget.h"

#include <QApplication>
#include <QMouseEvent>

#include "platform/toolkit/controls.h"

namespace platform {

EventTreeWidget::EventTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

void EventTreeWidget::Raise(int type) {
  if (on_event) {
    on_event(type);
  }
}

void EventTreeWidget::mousePressEvent(QMouseEvent* event) {
  after_double_click_ = false;
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  if (event->button() == Qt::RightButton) {
    // The item under the pointer becomes the selection before the right-click is reported, so a
    // handler of either event sees the item the user pointed at.
    if (item != nullptr) {
      setCurrentItem(item);
    }
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton) {
    press_pos_ = pos;
    press_index_ =
        item != nullptr ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
    drag_raised_ = false;
    if (item == nullptr) {
      // A click beside the items keeps the selection, where Qt would clear it.
      event->accept();
      return;
    }
  }
  QTreeWidget::mousePressEvent(event);
}

void EventTreeWidget::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  const bool ends_double_click = after_double_click_;
  after_double_click_ = false;
  if (event->button() == Qt::LeftButton) {
    press_index_ = QPersistentModelIndex();
    if (!ends_double_click && !drag_raised_) {  // a drop ends a drag, not a click
      Raise(kClick);
    }
    drag_raised_ = false;
  } else if (event->button() == Qt::RightButton && !ends_double_click) {
    Raise(kRightClick);
  }
}

void EventTreeWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  after_double_click_ = true;
  if (event->button() == Qt::LeftButton) {
    QTreeWidget::mouseDoubleClickEvent(event);  // expands or collapses a tree item
    Raise(kDoubleClick);
  } else if (event->button() == Qt::RightButton) {
    Raise(kRightDoubleClick);
  }
}

void EventTreeWidget::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) == 0 || !press_index_.isValid()) {
    QTreeWidget::mouseMoveEvent(event);
    return;
  }
  // Moving with the button down never sweeps the selection along: it either stays a press or
  // becomes the drag of the pressed item, which is selected first.
  const QPoint moved = event->position().toPoint() - press_pos_;
  if (!drag_raised_ && moved.manhattanLength() >= QApplication::startDragDistance()) {
    drag_raised_ = true;
    if (QTreeWidgetItem* item = itemFromIndex(press_index_)) {
      setCurrentItem(item);
    }
    Raise(kDragStart);
  }
  event->accept();
}

}  // namespace platform
