/*
 * Checks the fully built window. The tests cover each control's class, place, text, state and
 * accessible name, settings the places do not show, keyboard Tab order, the exclusive option pair,
 * the folder tree's selection, and the width label's wording. Every test builds a fresh window in
 * SetUp and destroys it in TearDown. The fixture counts calls of the folder-change handler, so a
 * test can tell whether an action raised one. ActiveWindowTest also activates the window before
 * its keyboard tests.
 */
#include "ui/window.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "gallery/controls.h"
#include "platform/image/image.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"
#include "platform/toolkit/folder_tree.h"
#include "platform/toolkit/picture_list.h"
#include "tests/support/temp_folder.h"

namespace ui {
namespace {

using namespace gallery;

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // The handler increments folder_changes. Tests compare this count before and after an action.
    BuildWindow([this] { ++folder_changes; });
  }
  void TearDown() override {
    // Controls and images go after every test, so the next SetUp builds from nothing.
    platform::DestroyWindowAndControls();
    platform::ReleaseAllImages();
  }
  int folder_changes = 0;
};

TEST_F(WindowTest, EveryControlStandsWhereAndAsItShould) {
  // state is what GetState returns: 1 for checked or selected, the position for the slider, and
  // the value for the spin.
  struct Case {
    ControlNumber id;
    const char* qt_class;
    QRect geometry;
    std::string text;
    int state;
  };
  // Each geometry is x, y, width and height in the window's coordinates.
  const Case cases[] = {
      {kBannerImage, "QLabel", {10, 10, 728, 53}, "", 0},
      {kFolderTree, "QTreeWidget", {11, 73, 230, 300}, "", 0},
      {kPictureList, "QTreeWidget", {247, 73, 490, 300}, "", 0},
      {kOptionsFrame, "QFrame", {11, 380, 727, 65}, "", 0},
      {kTitleLabel, "QLabel", {20, 388, 90, 20}, "Titre de la page :", 0},
      {kTitleField, "QLineEdit", {20, 410, 110, 20}, "", 0},
      {kThumbnailsCheck, "QCheckBox", {150, 388, 70, 20}, " Vignettes :", 1},
      {kWidthSlider, "QSlider", {140, 410, 180, 25}, "", 2},
      {kWidthLabel, "QLabel", {235, 391, 95, 17}, "150 pixels de large", 0},
      {kColumnsLabel, "QLabel", {349, 391, 50, 20}, "Colonnes :", 0},
      {kColumnsSpin, "", {427, 388, 45, 25}, "8", 8},
      {kFixedColumnsOption, "QRadioButton", {404, 390, 20, 20}, "", 0},
      {kAutoOption, "QRadioButton", {404, 418, 92, 20}, "Auto", 1},
      {kWallpaperCheck, "QCheckBox", {500, 388, 80, 20}, " Papier peint :", 1},
      {kColourButton, "QPushButton", {500, 412, 80, 18}, "Couleur", 0},
      {kTilePreview, "QLabel", {590, 394, 32, 32}, "", 0},
      {kViewCheck, "QCheckBox", {650, 388, 80, 20}, " Visualiser", 1},
      {kGenerateButton, "QPushButton", {10, 450, 729, 28}, "Générer la page", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << c.id);
    QWidget* widget = platform::FindControlWidget(c.id);
    ASSERT_NE(widget, nullptr);
    // An empty qt_class, as on the spin row, skips the class check.
    if (*c.qt_class != '\0') {
      EXPECT_STREQ(widget->metaObject()->className(), c.qt_class);
    }
    EXPECT_EQ(widget->geometry(), c.geometry);
    EXPECT_EQ(platform::GetText(c.id), c.text);
    EXPECT_EQ(platform::GetState(c.id), c.state);
    // Every listed control must carry an accessible name.
    EXPECT_FALSE(widget->accessibleName().isEmpty());
  }
  EXPECT_FALSE(platform::ControlExists(12));
  QWidget* window = platform::MainWindowWidget();
  EXPECT_EQ(window->windowTitle(), "Marbelow");
  EXPECT_EQ(window->size(), QSize(749, 486));
  // Equal minimum and maximum sizes hold the window at 749 by 486.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window cannot be resized";
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowIcon().isNull());
  // Building sets selections and texts, yet the handler count must still be 0.
  EXPECT_EQ(folder_changes, 0) << "the build raises nothing the handler sees";
}

TEST_F(WindowTest, SettingsBeyondThePlacesAreRight) {
  auto* slider = qobject_cast<QSlider*>(platform::FindControlWidget(kWidthSlider));
  // The slider's 21 positions, 0 to 20, are the ones WidthLabelText turns into widths.
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 20);
  EXPECT_EQ(slider->tickInterval(), 1);
  auto* list = dynamic_cast<platform::PictureList*>(platform::FindControlWidget(kPictureList));
  // This guards the column checks, since a null result would crash them.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columnCount(), 4);
  EXPECT_EQ(list->columnWidth(0), 188);
  EXPECT_EQ(list->columnWidth(1), 80);
  EXPECT_EQ(list->columnWidth(2), 100);
  EXPECT_EQ(list->columnWidth(3), 100);
  auto* banner = qobject_cast<QLabel*>(platform::FindControlWidget(kBannerImage));
  EXPECT_EQ(banner->pixmap().size(), QSize(728, 53)) << "the banner decoded";
  auto* tile = qobject_cast<QLabel*>(platform::FindControlWidget(kTilePreview));
  EXPECT_EQ(tile->pixmap().toImage().pixel(0, 0), qRgb(255, 255, 255));
  for (ControlNumber id : {kColourButton, kGenerateButton}) {
    auto* button = qobject_cast<QPushButton*>(platform::FindControlWidget(id));
    // Neither button may be a default or auto-default button.
    EXPECT_FALSE(button->isDefault() || button->autoDefault());
  }
}

// The control that holds the keyboard focus, by number; -1 for none (the window itself).
int FocusedControl() {
  // focusWidget gives the child that last held focus inside the window, or null if none did.
  QWidget* focused = platform::MainWindowWidget()->focusWidget();
  for (int id : {kFolderTree, kPictureList, kTitleField, kThumbnailsCheck, kWidthSlider,
                 kColumnsSpin, kFixedColumnsOption, kAutoOption, kWallpaperCheck, kColourButton,
                 kViewCheck, kGenerateButton}) {
    QWidget* control = platform::FindControlWidget(id);
    // isAncestorOf credits a focused inner widget, such as the spin's line edit, to the control
    // that contains it.
    if (focused != nullptr && (control == focused || control->isAncestorOf(focused))) {
      return id;
    }
  }
  return -1;
}

// Presses `key` where the focus is, as the keyboard would, `count` times; the stops it reached.
std::vector<int> Press(Qt::Key key, int count) {
  std::vector<int> stops;
  for (int i = 0; i < count; ++i) {
    QWidget* at = platform::MainWindowWidget()->focusWidget();
    // With nothing focused, the key goes to the window itself, which is how the first Tab from no
    // focus is sent.
    QTest::keyClick(at != nullptr ? at : platform::MainWindowWidget(), key);
    stops.push_back(FocusedControl());
  }
  return stops;
}

// The keyboard tests need the window active. If activation fails, the test stops at the assertion.
class ActiveWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    QWidget* window = platform::MainWindowWidget();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
};

TEST_F(ActiveWindowTest, TabReachesEveryStopInOrderBothWaysFromNoFocus) {
  EXPECT_EQ(FocusedControl(), -1) << "no control has the focus before the first Tab";
  // Twelve presses cover the 11 stops and wrap back to kFolderTree. kPictureList never appears, so
  // it is not a stop.
  const std::vector<int> forward = {kFolderTree,  kTitleField,     kThumbnailsCheck,
                                    kWidthSlider, kColumnsSpin,    kFixedColumnsOption,
                                    kAutoOption,  kWallpaperCheck, kColourButton,
                                    kViewCheck,   kGenerateButton, kFolderTree};
  EXPECT_EQ(Press(Qt::Key_Tab, 12), forward);
  // This starts from kFolderTree, where the forward run ended, so the first Backtab wraps to
  // kGenerateButton.
  const std::vector<int> backward = {kGenerateButton, kViewCheck,   kColourButton,
                                     kWallpaperCheck, kAutoOption,  kFixedColumnsOption,
                                     kColumnsSpin,    kWidthSlider, kThumbnailsCheck,
                                     kTitleField,     kFolderTree,  kGenerateButton};
  EXPECT_EQ(Press(Qt::Key_Backtab, 12), backward);
  // Whichever option is selected, both stay stops.
  platform::SetState(kFixedColumnsOption, 1);
  // From kGenerateButton, six Backtabs still pass through both option buttons after the selection
  // has moved to the fixed one.
  EXPECT_EQ(Press(Qt::Key_Backtab, 6),
            (std::vector<int>{kViewCheck, kColourButton, kWallpaperCheck, kAutoOption,
                              kFixedColumnsOption, kColumnsSpin}));
  // The button a run puts back is still the last stop.
  platform::CreateButton(kGenerateButton, kGenerateButtonRect, kGenerateText);
  // With focus on View, two Tabs must reach the new Generate button and then wrap to kFolderTree.
  platform::FindControlWidget(kViewCheck)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Press(Qt::Key_Tab, 2), (std::vector<int>{kGenerateButton, kFolderTree}));
}

TEST_F(ActiveWindowTest, BackTabWithNoFocusGoesToTheLastStop) {
  // With no focus, a single Backtab lands on the last stop.
  EXPECT_EQ(Press(Qt::Key_Backtab, 1), std::vector<int>{kGenerateButton});
}

TEST_F(WindowTest, TheOptionPairStaysExclusiveAndOneIsAlwaysSelected) {
  auto* fixed = qobject_cast<QRadioButton*>(platform::FindControlWidget(kFixedColumnsOption));
  auto* automatic = qobject_cast<QRadioButton*>(platform::FindControlWidget(kAutoOption));
  // Each check reads the pair as (fixed, auto).
  const auto states = [] {
    return std::pair{platform::GetState(kFixedColumnsOption), platform::GetState(kAutoOption)};
  };
  QTest::mouseClick(fixed, Qt::LeftButton);
  EXPECT_EQ(states(), std::pair(1, 0));
  QTest::mouseClick(fixed, Qt::LeftButton);
  EXPECT_EQ(states(), std::pair(1, 0)) << "a click on the selected button keeps it";
  QTest::keyClick(automatic, Qt::Key_Space);
  EXPECT_EQ(states(), std::pair(0, 1));
  QTest::keyClick(automatic, Qt::Key_Space);
  EXPECT_EQ(states(), std::pair(0, 1));
  // The queued-event count is taken before the program's own SetState calls and compared after
  // them.
  const int queued = platform::QueuedEventCount();
  platform::SetState(kFixedColumnsOption, 1);
  EXPECT_EQ(states(), std::pair(1, 0));
  platform::SetState(kAutoOption, 1);
  EXPECT_EQ(states(), std::pair(0, 1));
  EXPECT_EQ(platform::QueuedEventCount(), queued) << "the program's own settings raise nothing";
}

TEST_F(WindowTest, NoUserActionClearsTheTreeSelection) {
  auto* tree = dynamic_cast<platform::FolderTree*>(platform::FindControlWidget(kFolderTree));
  support::TempFolder folder;
  tree->SetDocuments(folder.path().string());
  // This takes the Documents item as the computer item's last child once SetDocuments has run.
  QTreeWidgetItem* documents = tree->ComputerItem()->child(tree->ComputerItem()->childCount() - 1);
  const auto click = [tree](QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers,
                      tree->visualItemRect(item).center());
  };
  click(documents, Qt::NoModifier);
  // A plain click selects it, and GetText gives the folder with its trailing '/'.
  ASSERT_EQ(platform::GetText(kFolderTree), folder.folder());
  const int changes = folder_changes;
  click(documents, Qt::ControlModifier);
  EXPECT_EQ(platform::GetText(kFolderTree), folder.folder()) << "Ctrl+click";
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(platform::GetText(kFolderTree), folder.folder()) << "Ctrl+Space";
  // This point, 5 pixels in and 3 above the viewport's bottom, lies beside the items.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    QPoint(5, tree->viewport()->height() - 3));
  EXPECT_EQ(platform::GetText(kFolderTree), folder.folder()) << "Ctrl+click beside the items";
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(5, tree->viewport()->height() - 3));
  EXPECT_EQ(platform::GetText(kFolderTree), folder.folder()) << "click beside the items";
  EXPECT_TRUE(documents->isSelected());
  // None of the attempts above raised a folder change.
  EXPECT_EQ(folder_changes, changes);
  // The computer item is the one way to an empty folder, and Ctrl+click moves as a click does.
  click(tree->ComputerItem(), Qt::ControlModifier);
  // The computer item yields an empty folder text and exactly one more change.
  EXPECT_EQ(platform::GetText(kFolderTree), "");
  EXPECT_EQ(folder_changes, changes + 1);
}

TEST(WidthLabelText, IsTheWidthInPlainDigits) {
  // The three cases fit 120 + 15 × position: 0 → 120, 2 → 150 and 20 → 420.
  EXPECT_EQ(WidthLabelText(0), "120 pixels de large");
  EXPECT_EQ(WidthLabelText(2), "150 pixels de large");
  EXPECT_EQ(WidthLabelText(20), "420 pixels de large");
}

}  // namespace
}  // namespace ui
