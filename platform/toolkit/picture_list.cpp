/*
 * Lists the files of one folder that match a ';'-separated pattern list, in a four-column tree
 * view. SetText changes the folder or the patterns, moves the watcher to the folder and calls
 * Relist, which rebuilds every row. The watcher calls Relist again whenever the folder changes on
 * disk. While Relist runs, relisting_ stops the selection change it causes from raising an event.
 * Header clicks sort the rows through PictureRow's comparison.
 */
#include "platform/toolkit/picture_list.h"

#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include "platform/listing/name_order.h"
#include "platform/toolkit/controls.h"

namespace platform {
namespace {

// kColumnCount must stay last: it counts the columns before it.
enum Column : int { kNameColumn, kSizeColumn, kTypeColumn, kModifiedColumn, kColumnCount };
constexpr int kInitialColumnWidth = 100;

// Lets a unique_ptr close the directory on every return from EntryNames.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Sorts by what a cell stands for: sizes and times by value, texts without regard to case.
class PictureRow : public QTreeWidgetItem {
 public:
  PictureRow(const QStringList& cells, qint64 size, qint64 modified)
      : QTreeWidgetItem(cells), size_(size), modified_(modified) {}

  // The cast holds because Relist adds only PictureRow items. Equal sizes, times or types fall
  // through to the name.
  bool operator<(const QTreeWidgetItem& other) const override {
    const auto& row = static_cast<const PictureRow&>(other);
    // With no tree to ask, rows compare by name.
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : kNameColumn;
    if (column == kSizeColumn && size_ != row.size_) {
      return size_ < row.size_;
    }
    if (column == kModifiedColumn && modified_ != row.modified_) {
      return modified_ < row.modified_;
    }
    if (column == kTypeColumn) {
      const int by_type = text(kTypeColumn).compare(other.text(kTypeColumn), Qt::CaseInsensitive);
      if (by_type != 0) {
        return by_type < 0;
      }
    }
    const int by_name = text(kNameColumn).compare(other.text(kNameColumn), Qt::CaseInsensitive);
    // Names equal without case are ordered by case, so "A.jpg" and "a.jpg" always sort the same
    // way.
    return by_name != 0 ? by_name < 0 : text(kNameColumn) < other.text(kNameColumn);
  }

 private:
  qint64 size_;
  qint64 modified_;  // seconds since the epoch
};

// Only the name cell shows the selection; the other cells of the selected row stay plain.
class NameCellSelection : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Works on a copy of the option, so only this cell's painting loses the selected and focus
  // states.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain(option);
    if (index.column() != kNameColumn) {
      plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    }
    QStyledItemDelegate::paint(painter, plain, index);
  }
};

// Empty pieces are dropped: "*.jpg;;*.png" gives two patterns and "" gives none.
std::vector<std::string_view> SplitPatterns(std::string_view list) {
  std::vector<std::string_view> patterns;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    if (end > start) {
      patterns.push_back(list.substr(start, end - start));
    }
    start = end + 1;
  }
  return patterns;
}

// FNM_CASEFOLD lets "*.jpg" match "B.JPG". FNM_NOESCAPE treats a backslash as a plain character.
bool Matches(const std::string& pattern, const std::string& name) {
  // "*.*" stands for every name here, with or without a dot.
  return pattern == "*.*" ||
         fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

// Entry names of `folder` in name order, "." and ".." left out; empty when unreadable.
std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) {
    return names;
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  // Sorting here fixes the order of each pattern's files in the list.
  SortNames(names);
  return names;
}

QString SizeText(qint64 bytes) {
  // Rounds up to whole kilobytes: 0 gives "0 KB", 1024 gives "1 KB", 1025 gives "2 KB".
  return QString::number((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

QString ModifiedText(qint64 seconds) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
  const QLocale locale;
  // Some locales (the C locale among them) put seconds in their short time format.
  QString time_format = locale.timeFormat(QLocale::ShortFormat);
  // Removes the seconds together with their separator, so "HH:mm:ss" becomes "HH:mm".
  time_format.remove(QRegularExpression(QStringLiteral("[:.]s{1,2}")));
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(local.time(), time_format);
}

QString DecodedName(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

PictureList::PictureList(QWidget* parent, std::string_view patterns)
    : EventTreeWidget(parent), patterns_(patterns) {
  setColumnCount(kColumnCount);
  setHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Taille"), QStringLiteral("Type"),
                   QStringLiteral("Modifié")});
  for (int column = 0; column < kColumnCount; ++column) {
    setColumnWidth(column, kInitialColumnWidth);
  }
  // Rows sort only through SortByHeader, and the indicator stays hidden until the first header
  // click.
  header()->setStretchLastSection(false);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(false);
  setItemDelegate(new NameCellSelection(this));
  setFocusPolicy(Qt::ClickFocus);  // never reached by Tab

  connect(header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SortByHeader(column); });
  // Relist's clear() changes the selection, and the guard keeps that from reaching the program as
  // a user's change.
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!relisting_) {
      Raise(kChange);
    }
  });
  // A change on disk lists the folder again, which drops the selection and any sort.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Relist(); });
}

void PictureList::SetText(std::string_view text) {
  if (text.empty()) {
    folder_.clear();
  } else if (text.find('/') == std::string_view::npos) {
    patterns_ = text;
  } else {
    folder_ = text;
    if (folder_.back() != '/') {
      folder_ += '/';
    }
  }
  // Dropping every watched path before adding keeps at most one folder watched. A path that is not
  // a folder is listed as empty and not watched.
  const QStringList watched = watcher_.directories();
  if (!watched.isEmpty()) {
    watcher_.removePaths(watched);
  }
  if (!folder_.empty() && QFileInfo(DecodedName(folder_)).isDir()) {
    watcher_.addPath(DecodedName(folder_));
  }
  Relist();
}

void PictureList::Relist() {
  relisting_ = true;
  clear();
  // Rows come back in listing order, so the next header click starts ascending.
  sort_column_ = -1;
  header()->setSortIndicatorShown(false);
  if (!folder_.empty()) {
    const std::vector<std::string> names = EntryNames(folder_);
    const QMimeDatabase mime_types;
    const QFileIconProvider icons;
    QList<QTreeWidgetItem*> rows;
    for (const std::string_view pattern_view : SplitPatterns(patterns_)) {
      const std::string pattern(pattern_view);
      for (const std::string& name : names) {
        if (!Matches(pattern, name)) {
          continue;
        }
        const std::string path = folder_ + name;
        struct stat st {};
        // A dangling link is still a file of the folder: it is listed with the link's own data.
        if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) {
          continue;  // gone since the listing
        }
        // Folders are left out, and so are links to folders, since stat follows the link.
        if (S_ISDIR(st.st_mode)) {
          continue;
        }
        const QFileInfo info(DecodedName(path));
        auto* row =
            new PictureRow({DecodedName(name), SizeText(st.st_size),
                            mime_types.mimeTypeForFile(info).comment(), ModifiedText(st.st_mtime)},
                           st.st_size, st.st_mtime);
        row->setIcon(kNameColumn, icons.icon(info));
        row->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        rows.append(row);
      }
    }
    // Adding every row in one call.
    addTopLevelItems(rows);
  }
  relisting_ = false;
}

void PictureList::SortByHeader(int column) {
  // The first click on a column sorts ascending. A second click on the same column turns it
  // descending, and a third turns it ascending again.
  sort_order_ = column == sort_column_ && sort_order_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder;
  sort_column_ = column;
  header()->setSortIndicatorShown(true);
  sortItems(column, sort_order_);
}

void PictureList::keyPressEvent(QKeyEvent* event) {
  // Without a selection, Enter goes on to the base class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !selectedItems().isEmpty()) {
    Raise(kDoubleClick);  // Enter opens nothing; it is reported like a double-click
    event->accept();
    return;
  }
  EventTreeWidget::keyPressEvent(event);
}

}  // namespace platform
