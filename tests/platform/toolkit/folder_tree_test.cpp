/*
 * Tests FolderTree, a tree widget whose one top item, Ordinateur, holds an item per mount and then
 * a Documents item. Folders read their sub-folders on first expansion, PathText gives the selected
 * folder's path in bytes with a trailing slash, and user actions reach on_event as event types.
 * ParseMountInfo, which turns mountinfo text into mounts, is tested on its own. Each fixture test
 * makes its own temp folder and passes it as the second mount, and the helpers find items by their
 * shown name and send mouse events to the viewport.
 */
#include "platform/toolkit/folder_tree.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "platform/toolkit/controls.h"
#include "tests/support/collation_locale.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the test temp dir, removed afterwards. `path` has no trailing '/'.
class TempFolder {
 public:
  // The name joins the test name and process id, so tests and concurrent runs do not share a
  // folder; remove_all first clears anything an earlier run under the same name left.
  TempFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    path_ = testing::TempDir() + "folder_tree_" + test->name() + "_" + std::to_string(getpid());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // Creates any missing parents, as "parent/child" needs, and returns the full path with no
  // trailing slash.
  std::string Make(const std::string& relative) const {
    fs::create_directories(path_ + "/" + relative);
    return path_ + "/" + relative;
  }

 private:
  std::string path_;
};

// Converts bytes to text as QFile does for file names, which is how names are compared with item
// text here.
QString Decoded(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QTreeWidgetItem* Child(QTreeWidgetItem* item, const std::string& name) {
  for (int i = 0; i < item->childCount(); ++i) {
    // Matches the shown text, so a name that is not UTF-8 is found by its decoded form; the first
    // match wins, and none gives nullptr.
    if (item->child(i)->text(0) == Decoded(name)) {
      return item->child(i);
    }
  }
  return nullptr;
}

// A name as the tree shows it, back in bytes: a byte that is not UTF-8 shows as U+FFFD.
std::string Shown(const std::string& bytes) {
  // A name with a stray byte comes back with that byte replaced by the UTF-8 bytes of U+FFFD, so
  // it no longer equals the input.
  return QFile::encodeName(Decoded(bytes)).toStdString();
}

std::vector<std::string> ChildNames(const QTreeWidgetItem* item) {
  std::vector<std::string> names;
  for (int i = 0; i < item->childCount(); ++i) {
    names.push_back(QFile::encodeName(item->child(i)->text(0)).toStdString());
  }
  return names;
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons held) {
  // The global position is mapped from the viewport point; `button` is the one that changed and
  // `held` those down after the event.
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A tree over a temp folder: the root, the temp folder as a second mount, and a Documents item.
class FolderTreeTest : public testing::Test {
 protected:
  // Members are built in declaration order, so temp_ exists before tree_ is given its path, and
  // tree_ is destroyed before temp_ removes the folder.
  FolderTreeTest() : tree_(nullptr) {
    // The temp folder is the second mount, which MountItem reaches as child 1.
    tree_.SetMounts({{"/", "/", "", ""}, {temp_.path(), "temp", "", ""}});
    tree_.resize(300, 400);
    tree_.on_event = [this](int type) { events_.push_back(type); };
  }
  QTreeWidgetItem* MountItem() { return tree_.ComputerItem()->child(1); }
  QPoint Centre(QTreeWidgetItem* item) { return tree_.visualItemRect(item).center(); }

  TempFolder temp_;
  FolderTree tree_;
  std::vector<int> events_;
};

TEST_F(FolderTreeTest, StartsExpandedWithMountsThenDocumentsAndNothingSelected) {
  const std::string documents = temp_.Make("Mes documents");
  tree_.SetDocuments(documents);
  QTreeWidgetItem* computer = tree_.ComputerItem();
  EXPECT_EQ(tree_.topLevelItemCount(), 1);
  EXPECT_EQ(computer->text(0), "Ordinateur");
  EXPECT_TRUE(computer->isExpanded());
  // Three children: the two mounts, then Documents, since its folder exists.
  ASSERT_EQ(computer->childCount(), 3);
  EXPECT_EQ(computer->child(0)->text(0), "/");
  EXPECT_EQ(computer->child(1)->text(0), "temp");
  EXPECT_TRUE(tree_.selectedItems().isEmpty());
  EXPECT_EQ(tree_.PathText(), "");

  // A Documents folder that does not exist is dropped, leaving the two mounts.
  tree_.SetDocuments(temp_.path() + "/missing");
  EXPECT_EQ(computer->childCount(), 2);
}

TEST_F(FolderTreeTest, PathTextIsTheFullPathInBytesEndingInSlash) {
  const std::string accented = "dossier avec espaces/\xc3\xa9t\xc3\xa9 \xc3\xa0 Paris";
  const std::string not_utf8 = "bad\xff\xfe name";
  temp_.Make(accented);
  temp_.Make(not_utf8);
  const std::string documents = temp_.Make("Documents");
  // Given with a trailing slash, yet PathText gives it with just one.
  tree_.SetDocuments(documents + "/");

  QTreeWidgetItem* computer = tree_.ComputerItem();
  QTreeWidgetItem* mount = MountItem();
  // Expanding reads the folder's children, and Child finds nothing before that.
  mount->setExpanded(true);
  QTreeWidgetItem* spaced = Child(mount, "dossier avec espaces");
  ASSERT_NE(spaced, nullptr);
  spaced->setExpanded(true);
  QTreeWidgetItem* bad = Child(mount, not_utf8);
  ASSERT_NE(bad, nullptr);

  struct Case {
    QTreeWidgetItem* item;
    std::string want;
  };
  // The computer item has no path, so it gives an empty string; the root gives a single slash, not
  // two.
  const Case cases[] = {
      {computer, ""},
      {computer->child(0), "/"},
      {mount, temp_.path() + "/"},
      {computer->child(2), documents + "/"},
      {Child(spaced, "\xc3\xa9t\xc3\xa9 \xc3\xa0 Paris"), temp_.path() + "/" + accented + "/"},
      {bad, temp_.path() + "/" + not_utf8 + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ASSERT_NE(c.item, nullptr);
    tree_.setCurrentItem(c.item);
    EXPECT_EQ(tree_.PathText(), c.want);
  }
  tree_.clearSelection();
  // With no selection the path is empty.
  EXPECT_EQ(tree_.PathText(), "");
}

TEST_F(FolderTreeTest, ReadsSubFoldersOnFirstExpansionOnly) {
  temp_.Make("parent/child");
  temp_.Make("empty");
  temp_.Make(".hidden");
  fs::create_directory_symlink(temp_.path() + "/parent", temp_.path() + "/link");
  fs::create_symlink(temp_.path() + "/nowhere", temp_.path() + "/dangling");
  std::ofstream(temp_.path() + "/photo.jpg") << "not a folder";

  QTreeWidgetItem* mount = MountItem();
  // Unread, the mount has no children, yet it still shows an expand button.
  EXPECT_EQ(mount->childCount(), 0);
  EXPECT_EQ(mount->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  mount->setExpanded(true);
  // Hidden ones and links to folders included, files and dangling links left out.
  EXPECT_EQ(ChildNames(mount), (std::vector<std::string>{".hidden", "empty", "link", "parent"}));
  EXPECT_EQ(mount->childCount(), 4);
  EXPECT_NE(Child(mount, ".hidden"), nullptr);

  // A button only where there is a sub-folder to show; children are still unread.
  EXPECT_EQ(Child(mount, "parent")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(Child(mount, "link")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  // A folder with no sub-folder gets no button, so reading a level also looks inside each folder
  // found.
  EXPECT_EQ(Child(mount, "empty")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  EXPECT_EQ(Child(mount, "parent")->childCount(), 0);

  // A folder made after the first read stays out, because collapsing and expanding again does not
  // read the folder a second time.
  temp_.Make("late");
  mount->setExpanded(false);
  mount->setExpanded(true);
  EXPECT_EQ(Child(mount, "late"), nullptr);
  EXPECT_EQ(mount->childCount(), 4);
}

TEST_F(FolderTreeTest, ChildrenComeInNameOrder) {
  // Names are ordered under the collation locale this scopes.
  const support::ScopedCollationLocale desktop;
  // Made in a scrambled order, so readdir's order is no help.
  for (const char* name :
       {"IMG_10", "zoo", "caf\xe9", "\xc3\x89t\xc3\xa9", "img_9", "Ab", "ete", "IMG_9", ".config",
        "aa", "IMG_10/b", "IMG_10/A", "IMG_10/10", "IMG_10/9"}) {
    temp_.Make(name);
  }
  std::ofstream(temp_.path() + "/b.jpg") << "a file between the folders";
  QTreeWidgetItem* mount = MountItem();
  mount->setExpanded(true);
  // Case does not separate names, digit runs count by value so IMG_9 precedes IMG_10, names equal
  // but for case go uppercase first, and the name that is not UTF-8 sits by its shown form; the
  // file b.jpg is absent.
  const std::vector<std::string> want = {
      ".config",           "aa",    "Ab",    Shown("caf\xe9"), "ete",
      "\xc3\x89t\xc3\xa9", "IMG_9", "img_9", "IMG_10",         "zoo"};
  EXPECT_EQ(ChildNames(mount), want);
  QTreeWidgetItem* numbered = Child(mount, "IMG_10");
  ASSERT_NE(numbered, nullptr);
  numbered->setExpanded(true);
  // Inside IMG_10: 9 before 10 by value, and digits before letters.
  EXPECT_EQ(ChildNames(numbered), (std::vector<std::string>{"9", "10", "A", "b"}));
}

TEST_F(FolderTreeTest, UnreadableFolderGetsNoChildrenAndLosesItsButton) {
  // The second mount points at a folder that was never made.
  tree_.SetMounts({{"/", "/", "", ""}, {temp_.path() + "/gone", "gone", "", ""}});
  QTreeWidgetItem* mount = MountItem();
  mount->setExpanded(true);
  EXPECT_EQ(mount->childCount(), 0);
  // After the failed read the button shows only when there are children, which hides it here.
  EXPECT_EQ(mount->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

TEST_F(FolderTreeTest, MountChangesKeepTheItemsThatStay) {
  temp_.Make("b/inside");
  // b gets a sub-folder first, so its item has a child to keep.
  const std::string a = temp_.Make("a"), b = temp_.path() + "/b", c = temp_.Make("c");
  const std::string documents = temp_.Make("docs");
  tree_.SetDocuments(documents);
  tree_.SetMounts({{"/", "/", "", ""}, {a, "a", "", ""}, {b, "b", "", ""}});
  QTreeWidgetItem* computer = tree_.ComputerItem();
  QTreeWidgetItem* kept = computer->child(2);
  kept->setExpanded(true);
  ASSERT_EQ(kept->childCount(), 1);

  // a goes, b stays and c comes: b's item must be the same object, still expanded and holding its
  // child, now at place 1.
  tree_.SetMounts({{"/", "/", "", ""}, {b, "b", "", ""}, {c, "c", "", ""}});
  ASSERT_EQ(computer->childCount(), 4);
  EXPECT_EQ(computer->child(1), kept);
  EXPECT_TRUE(kept->isExpanded());
  EXPECT_EQ(kept->childCount(), 1);
  EXPECT_EQ(computer->child(2)->text(0), "c");
  tree_.setCurrentItem(computer->child(3));
  EXPECT_EQ(tree_.PathText(), documents + "/");  // Documents stays last
}

TEST_F(FolderTreeTest, SelectionMovesRaiseChange) {
  temp_.Make("sub");
  tree_.show();
  QTreeWidgetItem* mount = MountItem();
  // Selecting by program raises kChange too.
  tree_.setCurrentItem(mount);
  EXPECT_EQ(events_, std::vector<int>{kChange});

  // A right-click selects the item under the pointer before it is reported.
  events_.clear();
  QTreeWidgetItem* root = tree_.ComputerItem()->child(0);
  SendMouse(tree_.viewport(), QEvent::MouseButtonPress, Centre(root), Qt::RightButton,
            Qt::RightButton);
  SendMouse(tree_.viewport(), QEvent::MouseButtonRelease, Centre(root), Qt::RightButton,
            Qt::NoButton);
  EXPECT_EQ(tree_.PathText(), "/");
  EXPECT_EQ(events_, (std::vector<int>{kChange, kRightClick}));

  // So does starting to drag an item; moving with the button down selects nothing else.
  events_.clear();
  const QPoint from = Centre(mount);
  // The press selects the mount, so kChange; moving toward the computer item then starts a drag,
  // not a new selection.
  SendMouse(tree_.viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  SendMouse(tree_.viewport(), QEvent::MouseMove, Centre(tree_.ComputerItem()), Qt::NoButton,
            Qt::LeftButton);
  SendMouse(tree_.viewport(), QEvent::MouseButtonRelease, Centre(tree_.ComputerItem()),
            Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(tree_.PathText(), temp_.path() + "/");
  EXPECT_EQ(events_, (std::vector<int>{kChange, kDragStart}));

  // A click beside the items keeps the selection.
  events_.clear();
  // Five pixels above the viewport's bottom is below every item.
  const QPoint below(10, tree_.viewport()->height() - 5);
  SendMouse(tree_.viewport(), QEvent::MouseButtonPress, below, Qt::LeftButton, Qt::LeftButton);
  SendMouse(tree_.viewport(), QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(tree_.PathText(), temp_.path() + "/");
  EXPECT_EQ(events_, std::vector<int>{kClick});

  // Collapsing the item that holds the selection moves the selection up to it.
  mount->setExpanded(true);
  tree_.setCurrentItem(Child(mount, "sub"));
  events_.clear();
  mount->setExpanded(false);
  EXPECT_EQ(tree_.PathText(), temp_.path() + "/");
  EXPECT_EQ(events_, std::vector<int>{kChange});
}

TEST_F(FolderTreeTest, DoubleClickIsReportedOnceWithoutASecondClick) {
  tree_.show();
  const QPoint at = Centre(MountItem());
  QWidget* view = tree_.viewport();
  // Qt sends a double-click as press, release, double-click, release, so no second kClick is
  // reported; the first press selects the mount, hence kChange, and the right-clicks after it
  // change nothing.
  SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  SendMouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  SendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  SendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
  SendMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
  SendMouse(view, QEvent::MouseButtonDblClick, at, Qt::RightButton, Qt::RightButton);
  SendMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(events_,
            (std::vector<int>{kChange, kClick, kDoubleClick, kRightClick, kRightDoubleClick}));
  EXPECT_TRUE(MountItem()->isExpanded());  // the double-click opened it
}

TEST(FolderTreeMounts, ParsesMountInfoAndKeepsWhatAUserBrowses) {
  // In each line the fifth field is the mount point, and after the lone - come the file system
  // type and the source; \040 stands for a space and \134 for a backslash.
  const std::string text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
      "28 1 254:0 / / rw,relatime - overlay overlay rw,lowerdir=/a\n"
      "24 28 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
      "26 24 0:24 / /dev/shm rw - tmpfs tmpfs rw\n"
      "40 28 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
      "41 28 8:1 / /media/me/USB\\040Stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
      "42 28 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw\n"
      "43 28 0:41 / /tmp rw - tmpfs tmpfs rw\n"
      "44 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
      "45 28 0:42 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
      "46 28 0:43 / /home/me/.cache/doc rw - fuse.portal portal rw\n"
      "47 28 0:44 / /mnt/back\\134slash rw - ext4 /dev/sdc1 rw\n"
      "48 28 0:45 / /home rw - xfs /dev/sdd1 rw\n"
      "49 28 0:46 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
      "garbage line without separator\n"
      "50 28 0:47 / /run/media/me/disk rw - ext4 /dev/sde1 rw\n"
      "51 28 0:48 / /srv/odd rw - ext4\n";
  struct Want {
    std::string point, name, type;
  };
  // Results come sorted by mount point with / first, not in text order; the name is the point's
  // last part, or / for the root.
  const Want want[] = {
      {"/", "/", "overlay"},
      {"/home", "home", "xfs"},  // the one mounted last over the same point
      {"/media/me/USB Stick", "USB Stick", "vfat"},
      {"/mnt/back\\slash", "back\\slash", "ext4"},
      {"/run/media/me/disk", "disk", "ext4"},
      {"/tmp", "tmp", "tmpfs"},
  };
  // Left out here: proc, sysfs, devtmpfs and binfmt_misc, tmpfs under /dev and /run/user, the
  // squashfs under /snap, the overlay under /var/lib/docker, the portal fuse mount in a cache
  // folder, the line with no - and the line with no source, while the tmpfs on /tmp is kept.
  const std::vector<Mount> got = ParseMountInfo(text);
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].point, want[i].point);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].type, want[i].type);
  }
  // Index 2 is the USB stick; its source is the field after the type.
  EXPECT_EQ(got[2].source, "/dev/sdb1");
}

TEST(FolderTreeMounts, RootIsAlwaysThere) {
  // Empty text, junk, and text that lists only another mount all still give / first.
  for (const std::string_view text :
       {std::string_view(""), std::string_view("1 2 3\n\n- - -\n\\\\\\"),
        std::string_view("9 1 0:1 / /mnt/x rw - ext4 /dev/x rw")}) {
    const std::vector<Mount> got = ParseMountInfo(text);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().point, "/");
    EXPECT_EQ(got.front().name, "/");
  }
}

}  // namespace
}  // namespace platform
