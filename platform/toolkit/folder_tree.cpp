#include "platform/toolkit/folder_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <limits.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileIconProvider>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QStandardPaths>

#include "platform/listing/name_order.h"
#include "platform/toolkit/controls.h"

namespace platform {

namespace {

enum ItemKind : int { kComputerItem, kMountItem, kDocumentsItem, kFolderItem };

constexpr int kPathRole = Qt::UserRole;  // QByteArray: the item's path text
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kLoadedRole = Qt::UserRole + 2;  // children read once, on first expansion

// mountinfo is a few kilobytes even with hundreds of mounts; anything past this is not worth
// parsing and must not grow without bound.
constexpr std::size_t kMaxMountInfoBytes = std::size_t{8} << 20;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `folder` ends in '/'. d_type spares a stat for most entries; links and file systems that do
// not fill it in are checked by following the link.
bool IsSubFolder(const std::string& folder, const dirent* entry) {
  const std::string_view name = entry->d_name;
  if (name == "." || name == "..") {
    return false;
  }
  if (entry->d_type == DT_DIR) {
    return true;
  }
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
    return false;
  }
  return IsFolder(folder + std::string(name));
}

// Names of the sub-folders of `folder` (ending in '/') in name order; at most one, the first
// readdir gives, when `first_only`. Empty when the folder cannot be read.
std::vector<std::string> SubFolderNames(const std::string& folder, bool first_only) {
  std::vector<std::string> names;
  DirHandle dir(opendir(folder.c_str()));
  if (!dir) {
    return names;
  }
  while (const dirent* entry = readdir(dir.get())) {
    if (IsSubFolder(folder, entry)) {
      names.emplace_back(entry->d_name);
      if (first_only) {
        return names;
      }
    }
  }
  SortNames(names);
  return names;
}

QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string PathOf(const QTreeWidgetItem* item) {
  const QByteArray path = item->data(0, kPathRole).toByteArray();
  return std::string(path.constData(), static_cast<std::size_t>(path.size()));
}

int KindOf(const QTreeWidgetItem* item) { return item->data(0, kKindRole).toInt(); }

// The mount point's path text: "/" stays "/", any other point gets a trailing '/'.
std::string MountPathText(const std::string& point) { return point == "/" ? point : point + "/"; }

QTreeWidgetItem* MakeItem(int kind, std::string_view name, const std::string& path,
                          const QIcon& icon) {
  auto* item = new QTreeWidgetItem(QStringList{QFile::decodeName(Bytes(name))});
  item->setIcon(0, icon);
  item->setData(0, kPathRole, Bytes(path));
  item->setData(0, kKindRole, kind);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

QIcon FolderIcon() { return QFileIconProvider().icon(QFileIconProvider::Folder); }

QIcon DriveIcon() {
  return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                          QFileIconProvider().icon(QFileIconProvider::Drive));
}

// Network file systems can hang a stat when their server is gone; their mount points are
// folders anyway.
bool IsNetworkType(std::string_view type) {
  return type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" ||
         type == "fuse.sshfs" || type == "9p";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// udev writes unsafe characters of a label as \xNN.
std::string DecodeUdevName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
      out.push_back(static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3])));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Device path -> file-system label, from the links udev keeps.
std::map<std::string, std::string> DeviceLabels() {
  std::map<std::string, std::string> labels;
  const std::string folder = "/dev/disk/by-label/";
  DirHandle dir(opendir(folder.c_str()));
  if (!dir) {
    return labels;
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      const std::string device = RealPath(folder + name);
      if (!device.empty()) {
        labels[device] = DecodeUdevName(name);
      }
    }
  }
  return labels;
}

std::string ReadAll(int fd) {
  std::string text;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    return text;
  }
  char buffer[16384];
  while (text.size() < kMaxMountInfoBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The browsable mounts as they stand: parsed, without mount points that are files (bind-mounted
// configuration files in containers), named by label where the disk has one.
std::vector<Mount> CurrentMounts(const std::string& mountinfo) {
  std::vector<Mount> mounts = ParseMountInfo(mountinfo);
  std::erase_if(mounts, [](const Mount& m) {
    return m.point != "/" && !IsNetworkType(m.type) && !IsFolder(m.point);
  });
  const std::map<std::string, std::string> labels = DeviceLabels();
  if (!labels.empty()) {
    for (Mount& mount : mounts) {
      if (mount.point != "/" && mount.source.starts_with("/dev/")) {
        const auto found = labels.find(RealPath(mount.source));
        if (found != labels.end() && !found->second.empty()) {
          mount.name = found->second;
        }
      }
    }
  }
  return mounts;
}

std::string DocumentsFolder() {
  return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
      .toStdString();
}

}  // namespace

FolderTree::FolderTree(QWidget* parent) : EventTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);  // the computer item has no button or line of its own
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  setFocusPolicy(Qt::StrongFocus);

  computer_ = MakeItem(kComputerItem, "Ordinateur", "",
                       QIcon::fromTheme(QStringLiteral("computer"),
                                        QFileIconProvider().icon(QFileIconProvider::Computer)));
  computer_->setData(0, kLoadedRole, true);
  addTopLevelItem(computer_);

  connect(this, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { LoadChildren(item); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    // A selection hidden inside a collapsed item moves up to it, so the path text always names
    // a visible item.
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
      return;
    }
    for (QTreeWidgetItem* up = selected.front()->parent(); up != nullptr; up = up->parent()) {
      if (up == item) {
        setCurrentItem(item);
        return;
      }
    }
  });
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { Raise(kChange); });

  FollowMounts();
  SetDocuments(DocumentsFolder());
  computer_->setExpanded(true);
}

FolderTree::~FolderTree() {
  mount_notifier_.reset();
  if (mountinfo_fd_ >= 0) {
    ::close(mountinfo_fd_);
  }
}

std::string FolderTree::PathText() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? std::string() : PathOf(selected.front());
}

QTreeWidgetItem* FolderTree::DocumentsItem() const {
  const int count = computer_->childCount();
  QTreeWidgetItem* last = count > 0 ? computer_->child(count - 1) : nullptr;
  return last != nullptr && KindOf(last) == kDocumentsItem ? last : nullptr;
}

void FolderTree::SetMounts(const std::vector<Mount>& mounts) {
  std::set<std::string> wanted;
  for (const Mount& mount : mounts) {
    wanted.insert(MountPathText(mount.point));
  }
  std::map<std::string, QTreeWidgetItem*> kept;
  for (int i = computer_->childCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* child = computer_->child(i);
    if (KindOf(child) != kMountItem) {
      continue;
    }
    if (wanted.count(PathOf(child)) != 0 && kept.count(PathOf(child)) == 0) {
      kept[PathOf(child)] = child;
    } else {
      delete child;
    }
  }
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::string path = MountPathText(mounts[i].point);
    const auto found = kept.find(path);
    QTreeWidgetItem* item = nullptr;
    if (found == kept.end()) {
      item = MakeItem(kMountItem, mounts[i].name, path, DriveIcon());
      // Like a drive, a mount shows a button before it is read: probing it here could stall the
      // whole tree on a slow or dead network mount.
      item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      computer_->insertChild(index, item);
      continue;
    }
    item = found->second;
    item->setText(0, QFile::decodeName(Bytes(mounts[i].name)));  // a label may have changed
    if (computer_->indexOfChild(item) != index) {
      // Sorted input keeps the kept items in order; this only runs for unsorted input.
      computer_->insertChild(index, computer_->takeChild(computer_->indexOfChild(item)));
    }
  }
}

void FolderTree::SetDocuments(std::string_view folder) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  QTreeWidgetItem* old = DocumentsItem();
  if (path.empty() || !IsFolder(path)) {
    delete old;
    return;
  }
  path = MountPathText(path);
  if (old != nullptr && PathOf(old) == path) {
    return;
  }
  delete old;
  const std::string name =
      QFile::encodeName(QStandardPaths::displayName(QStandardPaths::DocumentsLocation))
          .toStdString();
  QTreeWidgetItem* item =
      MakeItem(kDocumentsItem, name, path,
               QIcon::fromTheme(QStringLiteral("folder-documents"), FolderIcon()));
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  computer_->addChild(item);
}

void FolderTree::LoadChildren(QTreeWidgetItem* item) {
  if (item->data(0, kLoadedRole).toBool()) {
    return;
  }
  item->setData(0, kLoadedRole, true);
  const std::string folder = PathOf(item);
  const QIcon icon = FolderIcon();
  QList<QTreeWidgetItem*> children;
  for (const std::string& name : SubFolderNames(folder, false)) {
    const std::string path = folder + name + "/";
    QTreeWidgetItem* child = MakeItem(kFolderItem, name, path, icon);
    child->setChildIndicatorPolicy(SubFolderNames(path, true).empty()
                                       ? QTreeWidgetItem::DontShowIndicator
                                       : QTreeWidgetItem::ShowIndicator);
    children.append(child);
  }
  item->addChildren(children);
  // An item that turned out empty (or unreadable) loses its button.
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void FolderTree::FollowMounts() {
  mountinfo_fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (mountinfo_fd_ < 0) {
    SetMounts(ParseMountInfo(""));
    return;
  }
  SetMounts(CurrentMounts(ReadAll(mountinfo_fd_)));
  // The kernel flags a change of the mount table as an exceptional condition on this file.
  mount_notifier_ = std::make_unique<QSocketNotifier>(mountinfo_fd_, QSocketNotifier::Exception);
  connect(mount_notifier_.get(), &QSocketNotifier::activated, this, [this] { MountsChanged(); });
}

void FolderTree::MountsChanged() { SetMounts(CurrentMounts(ReadAll(mountinfo_fd_))); }

void FolderTree::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Asterisk) {
    // Qt would expand the whole branch, and every expansion here reads a folder: on a mount
    // that walks the entire disk. One level is enough.
    if (QTreeWidgetItem* item = currentItem()) {
      item->setExpanded(true);
    }
    event->accept();
    return;
  }
  EventTreeWidget::keyPressEvent(event);
}

// The selection, once made, is only ever moved: Qt's single selection lets Ctrl+click and
// Ctrl+Space take the selected item away, which would empty the current folder although only the
// computer item may do that. Every mouse and key action asks here what to do with the selection.
QItemSelectionModel::SelectionFlags FolderTree::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags command =
      EventTreeWidget::selectionCommand(index, event);
  const QItemSelectionModel* selection = selectionModel();
  const bool selects = index.isValid() && (command & QItemSelectionModel::Select);
  const bool drops = (command & QItemSelectionModel::Clear) ||
                     ((command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) &&
                      selection->isSelected(index));
  if (drops && !selects && selection->hasSelection()) {
    return QItemSelectionModel::NoUpdate;
  }
  return command;
}

}  // namespace platform
