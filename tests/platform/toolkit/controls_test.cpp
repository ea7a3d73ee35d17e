/*
 * Tests a layer that keeps Qt widgets under integer control numbers and turns what the user does
 * into events in a queue of its own. RaiseControlEvent and RaiseCloseEvent add to that queue,
 * PollEvent and WaitEvent take from it, and CurrentEvent tells the control and type of the last
 * event taken. BindHandler adds a callback that runs when its event is raised. TearDown destroys
 * the window and every control, so each test starts with no controls.
 */
#include "platform/toolkit/controls.h"

#include <functional>
#include <utility>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/toolkit/controls_qt.h"

namespace platform {
namespace {

class ControlsTest : public testing::Test {
 protected:
  void TearDown() override { DestroyWindowAndControls(); }

  // Takes every queued event as (code, control, type).
  static std::vector<std::tuple<int, int, int>> Drain() {
    std::vector<std::tuple<int, int, int>> taken;
    // Events other than control events carry no control or type, so -1 is recorded for both.
    while (QueuedEventCount() > 0) {
      const int code = PollEvent();
      taken.emplace_back(code, code == kControlEvent ? CurrentEvent().control : -1,
                         code == kControlEvent ? CurrentEvent().type : -1);
    }
    return taken;
  }
};

TEST_F(ControlsTest, EventsComeOutInOrderAndAnEventIsNotQueuedTwiceBehindItself) {
  RaiseControlEvent(8, kClick);
  RaiseControlEvent(8, kClick);  // merged with the one before
  RaiseCloseEvent();
  // Not merged: the close event now sits between it and the earlier click.
  RaiseControlEvent(8, kClick);
  RaiseControlEvent(10, kUp);
  RaiseControlEvent(10, kDown);
  RaiseCloseEvent();
  // Merged, since the close before it is the last event queued.
  RaiseCloseEvent();
  using E = std::tuple<int, int, int>;
  EXPECT_EQ(Drain(), (std::vector<E>{E{kControlEvent, 8, kClick}, E{kCloseEvent, -1, -1},
                                     E{kControlEvent, 8, kClick}, E{kControlEvent, 10, kUp},
                                     E{kControlEvent, 10, kDown}, E{kCloseEvent, -1, -1}}));
}

TEST_F(ControlsTest, ABoundHandlerRunsWhenTheEventIsRaisedAndTheEventIsQueuedToo) {
  std::vector<int> seen;
  // Records the queue length as it runs: 1, the click, because the change it handles is queued
  // only after it returns.
  BindHandler(1, kChange, [&seen] { seen.push_back(QueuedEventCount()); });
  RaiseControlEvent(1, kClick);
  RaiseControlEvent(1, kChange);
  EXPECT_EQ(seen, std::vector<int>{1}) << "ran at once, before its own event was queued";
  EXPECT_EQ(QueuedEventCount(), 2);
}

TEST_F(ControlsTest, TheProgramsOwnChangesRaiseNothingButTheUsersDo) {
  CreateSlider(8, {0, 0, 180, 25}, 0, 20);
  CreateTextField(5, {0, 30, 100, 20});
  CreateCheckBox(6, {0, 60, 80, 20}, " Vignettes :");
  int handled = 0;
  BindHandler(8, kClick, [&handled] { ++handled; });
  // These are the program's own changes, so none queues an event or runs the handler, yet each
  // value holds.
  SetState(8, 7);
  SetText(5, "typed by the program");
  SetState(6, 1);
  EXPECT_EQ(QueuedEventCount(), 0);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(GetState(8), 7);
  EXPECT_EQ(GetState(6), 1);

  // triggerAction steps the slider as a user would, so it raises kClick for control 8 and runs the
  // bound handler once.
  qobject_cast<QSlider*>(FindControlWidget(8))->triggerAction(QSlider::SliderSingleStepAdd);
  auto* field = qobject_cast<QLineEdit*>(FindControlWidget(5));
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(field, &key);
  using E = std::tuple<int, int, int>;
  EXPECT_EQ(Drain(), (std::vector<E>{E{kControlEvent, 8, kClick}, E{kControlEvent, 5, kChange}}));
  EXPECT_EQ(handled, 1);
  // The typed a lands after the program's text, where setText left the cursor.
  EXPECT_EQ(GetText(5), "typed by the programa");
}

TEST_F(ControlsTest, CreatingUnderANumberInUseReplacesThatControl) {
  CreateButton(16, {10, 450, 729, 28}, "Générer la page");
  QPointer<QWidget> button = FindControlWidget(16);
  // Creating under 16 again destroys the button, and the QPointer turns null once its widget is
  // deleted.
  CreateProgressBar(16, {110, 453, 529, 22}, 0, 0);
  EXPECT_TRUE(button.isNull());
  auto* bar = qobject_cast<QProgressBar*>(FindControlWidget(16));
  ASSERT_NE(bar, nullptr);
  // An empty range shows an empty bar, not Qt's busy animation.
  EXPECT_LT(bar->minimum(), bar->maximum());
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->geometry(), QRect(110, 453, 529, 22));

  CreateProgressBar(16, {110, 453, 529, 22}, 0, 3);
  SetState(16, 2);
  EXPECT_EQ(GetState(16), 2);
  SetState(16, 9);
  // 9 is past the maximum of 3, so the state is held at 3.
  EXPECT_EQ(GetState(16), 3);
  CreateButton(16, {10, 450, 729, 28}, "Générer la page");
  EXPECT_EQ(GetText(16), "Générer la page");
  EXPECT_EQ(GetState(16), 0);
}

TEST_F(ControlsTest, TheSpinFieldReportsStepsWithoutWritingItsField) {
  CreateSpin(10, {427, 388, 45, 25}, 1, 100);
  SetState(10, 99);
  SetText(10, "99");
  auto* spin = FindControlWidget(10);
  auto arrows = spin->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
  up->click();
  // The two up steps queue kUp twice in a row, so they merge into the one kUp the drain sees.
  up->click();  // stopped at the end, reported all the same
  EXPECT_EQ(GetState(10), 100);
  // The field keeps 99 although the state is 100.
  EXPECT_EQ(GetText(10), "99");
  auto* field = spin->findChild<QLineEdit*>();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(field, &down);
  EXPECT_EQ(GetState(10), 99);
  using E = std::tuple<int, int, int>;
  EXPECT_EQ(Drain(), (std::vector<E>{E{kControlEvent, 10, kUp}, E{kControlEvent, 10, kDown}}));

  // Typed digits become the value, held within the range.
  field->selectAll();
  QKeyEvent five(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
  QApplication::sendEvent(field, &five);
  // With the text selected, typing 5 replaces it, giving 5.
  EXPECT_EQ(GetState(10), 5);
  QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, "0");
  QApplication::sendEvent(field, &zero);
  QApplication::sendEvent(field, &zero);
  // Two more zeros make 500, past the maximum, so the state is held at 100.
  EXPECT_EQ(GetState(10), 100);
}

TEST_F(ControlsTest, OptionButtonsMadeInARowFormOneGroup) {
  CreateCheckBox(6, {0, 0, 80, 20}, "x");
  CreateOptionButton(50, {0, 30, 20, 20}, "");
  CreateOptionButton(51, {0, 60, 92, 20}, "Auto");
  SetState(51, 1);
  // Buttons 50 and 51 were made one after the other, so setting one clears the other.
  EXPECT_EQ(GetState(50), 0);
  SetState(50, 1);
  EXPECT_EQ(GetState(51), 0);
  SetState(6, 1);
  EXPECT_EQ(GetState(50), 1) << "a check box is no member of the group";
}

TEST_F(ControlsTest, PollingTakesQueuedEventsBeforeToolkitWorkAndWaitsOnlyAsAsked) {
  // Empties the queue and any pending toolkit work before the checks.
  while (PollEvent() != kNoEvent) {
  }
  EXPECT_EQ(PollEvent(), kNoEvent);
  // A wait with nothing to do blocks for work, where the event dispatcher says it is about to
  // block, and gives up when its time is out; work that comes while it blocks ends the wait.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  ASSERT_NE(dispatcher, nullptr);
  int blocked = 0;
  std::function<void()> on_block;
  const QMetaObject::Connection watch =
      QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        ++blocked;
        if (on_block) {
          // exchange clears on_block before calling it, so it runs only on the first block.
          std::exchange(on_block, nullptr)();
        }
      });
  EXPECT_EQ(WaitEvent(30), kNoEvent);
  EXPECT_GE(blocked, 1) << "it looked for work and went back without waiting";
  // Posts queued work at the moment the wait blocks, so only that work can end the wait early.
  on_block = [] {
    QMetaObject::invokeMethod(
        qApp, [] {}, Qt::QueuedConnection);
  };
  // The long limit only bounds a failure.
  EXPECT_EQ(WaitEvent(60000), kToolkitWork);
  QObject::disconnect(watch);

  RaiseCloseEvent();
  EXPECT_EQ(WaitEvent(1000), kCloseEvent);
  // The raise happens inside toolkit work, so it takes two polls to reach the event.
  QMetaObject::invokeMethod(
      qApp, [] { RaiseControlEvent(13, kClick); }, Qt::QueuedConnection);
  EXPECT_EQ(PollEvent(), kToolkitWork) << "the poll that delivers work reports the work";
  EXPECT_EQ(PollEvent(), kControlEvent) << "and a later poll takes the event it raised";
  EXPECT_EQ(CurrentEvent().control, 13);
}

}  // namespace
}  // namespace platform
