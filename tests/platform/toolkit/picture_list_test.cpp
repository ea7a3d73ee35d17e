/*
 * Tests PictureList, a tree widget that lists the files of one folder matching a
 * semicolon-separated pattern list, against real files in a temporary folder made for each test.
 * Each test writes files, hands the list a folder or a pattern list through SetText, then reads
 * back row texts, cells, or the event codes the list reports through on_event, which the fixture
 * records in order. Sorting and selection are driven by synthetic mouse and key events sent
 * straight to the widgets. Folder watching is tested by spinning the event loop until a deadline.
 * Names are compared as bytes, re-encoded with Qt's file name encoding.
 */
#include "platform/toolkit/picture_list.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "platform/toolkit/controls.h"
#include "tests/support/collation_locale.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The list's starting patterns; the ordering test expects jpg, jpeg, gif and png files grouped in
// this pattern order.
constexpr const char* kPatterns = "*.jpg;*.jpeg;*.bmp;*.gif;*.png";

// Turns file name bytes into the QString the list would show, so findItems can match the row of a
// name given as raw bytes.
QString Decoded(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// A list over a folder of its own under the test temp dir. `folder_` ends in '/'.
class PictureListTest : public testing::Test {
 protected:
  // The folder name carries the test name and process id, so test cases and parallel runs do not
  // share a folder, and any leftover from an earlier run is removed first.
  PictureListTest() : list_(nullptr, kPatterns) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    folder_ =
        testing::TempDir() + "picture_list_" + test->name() + "_" + std::to_string(getpid()) + "/";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // 500 pixels is wider than the four 100-pixel columns, so every header section can be clicked
    // at a position.
    list_.resize(500, 300);
    // Records each event code the list raises, in order, for the tests to compare.
    list_.on_event = [this](int type) { events_.push_back(type); };
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~PictureListTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the list reads it; an existing file is truncated.
  void Write(const std::string& name, std::size_t size) {
    std::ofstream(folder_ + name, std::ios::binary) << std::string(size, 'x');
  }
  // A name as the list shows it, back in bytes: a byte that is not UTF-8 shows as U+FFFD.
  static std::string Shown(const std::string& bytes) {
    return QFile::encodeName(Decoded(bytes)).toStdString();
  }
  // Row names in display order, re-encoded to bytes so they compare with the byte strings the
  // tests wrote.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < list_.topLevelItemCount(); ++i) {
      names.push_back(QFile::encodeName(list_.topLevelItem(i)->text(0)).toStdString());
    }
    return names;
  }
  std::string folder_;
  PictureList list_;
  std::vector<int> events_;
};

TEST_F(PictureListTest, ListsFilesByPatternThenInNameOrder) {
  // Pins en_US collation, so the expected order within each group does not depend on the machine's
  // LANG.
  const support::ScopedCollationLocale desktop;
  // Made in a scrambled order, so readdir's order is no help.
  for (const char* name :
       {"b.png", "IMG_10.jpg", "a.jpg", ".cach\xc3\xa9.gif", "PHOTO.JPG", "c.jpeg", "notes.txt",
        "img_9.jpg", "\xc3\x89t\xc3\xa9.jpg", "ete.jpg", "bad\xff.png", "IMG_9.jpg"}) {
    Write(name, 1);
  }
  // A directory named like a picture must be left out, while a symlink to a matching file is
  // listed like the file.
  fs::create_directory(folder_ + "x.jpg");
  fs::create_symlink(folder_ + "a.jpg", folder_ + "link.png");

  list_.SetText(folder_);
  // Files are grouped by pattern in kPatterns order, matched without regard to case (PHOTO.JPG
  // falls under *.jpg). Within a group they follow collation, with numbers compared by value:
  // IMG_9 comes before IMG_10, and ete before Été. Dot files and non-UTF-8 names are listed;
  // notes.txt is not.
  const std::vector<std::string> want = {
      "a.jpg",
      "ete.jpg",
      "\xc3\x89t\xc3\xa9.jpg",
      "IMG_9.jpg",
      "img_9.jpg",
      "IMG_10.jpg",
      "PHOTO.JPG",
      "c.jpeg",
      ".cach\xc3\xa9.gif",
      "b.png",
      Shown("bad\xff.png"),
      "link.png",
  };
  EXPECT_EQ(Names(), want);

  // A name that matches two patterns is listed once for each.
  list_.SetText("a*;*.JPG");
  // a* picks a.jpg, then *.JPG, again without regard to case, picks every .jpg name including
  // a.jpg a second time. c.jpeg, the gif and the pngs match neither pattern.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"a.jpg", "a.jpg", "ete.jpg", "\xc3\x89t\xc3\xa9.jpg",
                                      "IMG_9.jpg", "img_9.jpg", "IMG_10.jpg", "PHOTO.JPG"}));
}

TEST_F(PictureListTest, CellsShowSizeInKilobytesTypeAndTimeWithoutSeconds) {
  struct Case {
    std::string name;
    std::size_t size;
    QString want;
  };
  // Sizes round up to whole kilobytes of 1024 bytes: 1025 bytes gives 2 KB, 5 MiB plus one byte
  // gives 5121 KB, and an empty file stays at 0 KB. The non-UTF-8 name checks that its row still
  // gets its cells.
  const Case cases[] = {
      {"zero.jpg", 0, "0 KB"},
      {"one.jpg", 1, "1 KB"},
      {"kilo.jpg", 1024, "1 KB"},
      {"more.jpg", 1025, "2 KB"},
      {"big.jpg", 5 * 1024 * 1024 + 1, "5121 KB"},
      {"bad\xff.jpg", 3, "1 KB"},
  };
  for (const Case& c : cases) {
    Write(c.name, c.size);
  }
  list_.SetText(folder_);
  ASSERT_EQ(list_.topLevelItemCount(), static_cast<int>(std::size(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row is looked up by its decoded text, so a name shown with U+FFFD must still match
    // exactly once.
    const QList<QTreeWidgetItem*> rows = list_.findItems(Decoded(c.name), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->text(1), c.want);
    EXPECT_FALSE(rows[0]->text(2).isEmpty());
  }

  // 04:05:59 on 2021-03-02, local time: the minutes show, the seconds do not.
  const QDateTime when(QDate(2021, 3, 2), QTime(4, 5, 59));
  // Access and modification times are both set to the same second. Only the modification time is
  // read back, from column 3.
  const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder_ + "one.jpg").c_str(), times, 0), 0);
  // Listing the same folder again reads the new time without waiting for the watcher.
  list_.SetText(folder_);
  const QString modified = list_.findItems("one.jpg", Qt::MatchExactly).value(0)->text(3);
  EXPECT_TRUE(modified.contains("05")) << modified.toStdString();
  EXPECT_FALSE(modified.contains("59")) << modified.toStdString();

  // Headers are in French, and each of the four columns starts 100 pixels wide.
  EXPECT_EQ(list_.headerItem()->text(0), "Nom");
  EXPECT_EQ(list_.headerItem()->text(1), "Taille");
  EXPECT_EQ(list_.headerItem()->text(2), "Type");
  EXPECT_EQ(list_.headerItem()->text(3), "Modifié");
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(list_.columnWidth(column), 100);
  }
}

TEST_F(PictureListTest, SetTextEmptiesReplacesPatternsOrChangesFolder) {
  Write("a.jpg", 1);
  Write("b.png", 1);
  // A new list has no folder and no rows.
  EXPECT_EQ(list_.Folder(), "");
  EXPECT_EQ(list_.topLevelItemCount(), 0);

  list_.SetText(folder_);
  EXPECT_EQ(list_.Folder(), folder_);
  EXPECT_EQ(list_.topLevelItemCount(), 2);

  // A text that is not a folder path replaces the pattern list and lists the same folder again.
  list_.SetText("*.png");
  EXPECT_EQ(list_.Folder(), folder_);
  EXPECT_EQ(Names(), std::vector<std::string>{"b.png"});

  // Empty text clears both the folder and the rows.
  list_.SetText("");
  EXPECT_EQ(list_.Folder(), "");
  EXPECT_EQ(list_.topLevelItemCount(), 0);

  list_.SetText(folder_.substr(0, folder_.size() - 1));  // the trailing '/' is added
  EXPECT_EQ(list_.Folder(), folder_);
  EXPECT_EQ(Names(), std::vector<std::string>{"b.png"});  // the pattern list stayed

  // The events check covers the whole test: listing, filtering, clearing and a missing folder
  // raise no event.
  list_.SetText(folder_ + "missing/");
  EXPECT_EQ(list_.topLevelItemCount(), 0);
  EXPECT_TRUE(events_.empty());
}

TEST_F(PictureListTest, HeaderClickSortsByValueAndSecondClickReverses) {
  // Sizes whose texts sort differently from their values: "10 KB" < "9 KB".
  Write("a.jpg", 9 * 1024);
  Write("b.jpg", 10 * 1024);
  Write("c.jpg", 1);
  list_.SetText(folder_);
  list_.show();
  // Sends a left press and release 10 pixels into the section of `column`, in the header
  // viewport's coordinates. Qt's header takes this as a click that sorts by that column.
  auto click_header = [this](int column) {
    QWidget* header = list_.header()->viewport();
    const QPoint at(list_.header()->sectionViewportPosition(column) + 10, header->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), QPointF(header->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(header, &event);
    }
  };
  using Names3 = std::vector<std::string>;
  // The first click sorts by byte count, not by text: c (1 byte), a (9 KB), b (10 KB). A second
  // click on the same column reverses the order.
  click_header(1);
  EXPECT_EQ(Names(), (Names3{"c.jpg", "a.jpg", "b.jpg"}));
  click_header(1);
  EXPECT_EQ(Names(), (Names3{"b.jpg", "a.jpg", "c.jpg"}));
  // A click on another column starts that column ascending, whatever order the previous column was
  // in.
  click_header(0);
  EXPECT_EQ(Names(), (Names3{"a.jpg", "b.jpg", "c.jpg"}));
  click_header(0);
  EXPECT_EQ(Names(), (Names3{"c.jpg", "b.jpg", "a.jpg"}));

  // 1000000000 seconds makes b the oldest and 1600000000 puts a in between, while c keeps its
  // write time, the newest.
  const timespec older[2] = {{1000000000, 0}, {1000000000, 0}};
  const timespec newer[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder_ + "a.jpg").c_str(), newer, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (folder_ + "b.jpg").c_str(), older, 0), 0);
  // The list is read again so the new times are in the rows before sorting by the modified column.
  list_.SetText(folder_);
  click_header(3);
  EXPECT_EQ(Names().front(), "b.jpg");
  EXPECT_EQ(Names().back(), "c.jpg");  // written just now
}

TEST_F(PictureListTest, FollowsFilesWrittenIntoItsFolder) {
  Write("a.jpg", 1);
  list_.SetText(folder_);
  ASSERT_EQ(list_.topLevelItemCount(), 1);

  // Only the new file should become a row, not the new directory, and the list must find it
  // without a call to SetText.
  Write("fond.jpg", 2000);
  fs::create_directory(folder_ + "mini");
  // Polls the event loop for up to 10 seconds, 50 ms at a time, because change notices arrive
  // asynchronously.
  const QDeadlineTimer deadline(10000);
  while (list_.topLevelItemCount() < 2 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  ASSERT_EQ(list_.findItems("fond.jpg", Qt::MatchExactly).size(), 1);
  EXPECT_EQ(list_.topLevelItemCount(), 2);

  // Deleting a listed file must remove its row the same way.
  fs::remove(folder_ + "a.jpg");
  const QDeadlineTimer second(10000);
  while (list_.topLevelItemCount() > 1 && !second.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"fond.jpg"});
}

TEST_F(PictureListTest, SelectionAndKeysRaiseEvents) {
  Write("a.jpg", 1);
  Write("b.jpg", 1);
  list_.SetText(folder_);
  list_.show();
  QTreeWidgetItem* second = list_.topLevelItem(1);

  // Making a row current raises kChange once.
  list_.setCurrentItem(list_.topLevelItem(0));
  EXPECT_EQ(events_, std::vector<int>{kChange});

  events_.clear();
  // A right press and release at the second row's centre selects it, then raises kChange followed
  // by kRightClick.
  const QPoint at = list_.visualItemRect(second).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(
        type, QPointF(at), QPointF(list_.viewport()->mapToGlobal(at)), Qt::RightButton,
        type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list_.viewport(), &event);
  }
  EXPECT_EQ(list_.selectedItems().value(0), second);
  EXPECT_EQ(events_, (std::vector<int>{kChange, kRightClick}));

  events_.clear();
  // Return sent to the list is reported as kDoubleClick.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&list_, &enter);
  EXPECT_EQ(events_, std::vector<int>{kDoubleClick});

  // Listing again drops the selection quietly.
  events_.clear();
  list_.SetText(folder_);
  EXPECT_TRUE(list_.selectedItems().isEmpty());
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace platform
