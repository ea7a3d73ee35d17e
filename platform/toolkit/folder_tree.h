// The folder tree: the computer, the mounted file systems and Documents, each folder's
// sub-folders read on its first expansion. Paths are file-system bytes, each ending in '/'.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeWidget>

class QSocketNotifier;

#include "platform/toolkit/event_tree_widget.h"
#include "platform/toolkit/mount_table.h"

namespace platform {

class FolderTree : public EventTreeWidget {
 public:
  // Builds the computer item with the current mounts and Documents, expanded, nothing selected,
  // and starts following mounts.
  explicit FolderTree(QWidget* parent);
  ~FolderTree() override;

  // Path text of the selected item: "" for nothing selected or the computer item; otherwise the
  // item's full path in bytes, ending in '/' (the root mount is "/").
  std::string PathText() const;

  QTreeWidgetItem* ComputerItem() const { return computer_; }

  // Makes the mount items under the computer item match `mounts`, in that order, before the
  // Documents item. Items whose mount point stays are kept with their children.
  void SetMounts(const std::vector<Mount>& mounts);
  // Makes the last item under the computer item show `folder` (bytes, with or without a trailing
  // '/'), or removes it when `folder` is empty or not a folder.
  void SetDocuments(std::string_view folder);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

 private:
  void LoadChildren(QTreeWidgetItem* item);
  void FollowMounts();
  void MountsChanged();
  QTreeWidgetItem* DocumentsItem() const;

  QTreeWidgetItem* computer_ = nullptr;
  int mountinfo_fd_ = -1;
  std::unique_ptr<QSocketNotifier> mount_notifier_;
};

}  // namespace platform
