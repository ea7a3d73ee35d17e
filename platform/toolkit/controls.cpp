#include "platform/toolkit/controls.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QWindow>

#include "platform/toolkit/control_widgets.h"
#include "platform/toolkit/controls_qt.h"
#include "platform/toolkit/controls_session.h"
#include "platform/toolkit/folder_tree.h"
#include "platform/toolkit/picture_list.h"

namespace platform {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toStdString(); }

// Centred on the whole primary screen by the window's outer size; a window larger than the
// screen starts at its corner.
void Centre(QWidget& window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  const QRect area = screen->geometry();
  const QSize outer = window.frameGeometry().size().expandedTo(window.size());
  const int left = (area.width() - std::min(area.width(), outer.width())) / 2;
  const int top = (area.height() - std::min(area.height(), outer.height())) / 2;
  // A top-level window's position is that of its frame.
  window.move(area.x() + left, area.y() + top);
}

// The window's close box only asks; the program decides when the window goes.
class MainWindow : public QWidget {
 public:
  MainWindow() : QWidget(nullptr, Qt::Window) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    RaiseCloseEvent();
  }

  // A window manager tells the frame only after the window is mapped; the first time the frame
  // is known the window is centred again by its outer size. Without a window manager the frame
  // stays empty and the first place was already right.
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (!centred_with_frame_ && isVisible() && frameGeometry().size() != size()) {
      centred_with_frame_ = true;
      Centre(*this);
    }
  }

  // Qt's own title bar on native Wayland offers maximise whatever the window asks for, and a
  // compositor may maximise a window anyway. The configure that follows must be obeyed to the
  // pixel or the compositor ends the connection, so the window may grow while maximised (see
  // FollowStateRequests); once the compositor has applied it, the program asks for the normal
  // state back, and when that is applied the window takes its one size again.
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || windowHandle() == nullptr) {
      return;
    }
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
      QWindow* handle = windowHandle();
      QTimer::singleShot(0, this, [handle] {
        handle->setWindowStates(handle->windowStates() &
                                ~(Qt::WindowMaximized | Qt::WindowFullScreen));
      });
    } else if (!fixed_size_.isEmpty() && maximumSize() != fixed_size_) {
      setFixedSize(fixed_size_);
    }
  }

 public:
  void SetFixedClientSize(QSize size) {
    fixed_size_ = size;
    setFixedSize(size);
  }

  // A request to maximise, from Qt's title bar or the program, lifts the size limit before the
  // compositor answers it.
  void FollowStateRequests() {
    QObject::connect(windowHandle(), &QWindow::windowStateChanged, this,
                     [this](Qt::WindowState state) {
                       if (state == Qt::WindowMaximized || state == Qt::WindowFullScreen) {
                         setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                       }
                     });
  }

 private:
  bool centred_with_frame_ = false;
  QSize fixed_size_;
};

struct Event {
  int code = kNoEvent;
  ControlEvent control;
};

struct Toolkit {
  std::unique_ptr<QApplication> app;
  MainWindow* window = nullptr;
  std::map<ControlId, QWidget*> controls;
  // The group the next option button joins; any other kind of control ends it.
  std::shared_ptr<OptionGroup> open_group;
  std::deque<Event> queue;
  ControlEvent current;
  std::map<std::pair<ControlId, int>, Handler> handlers;
  int setting_depth = 0;  // > 0 while the program sets a control's text or state
  Handler end_handler;
  Handler display_lost_handler;
  bool background_erase = false;
  MessageBoxFn message_box;
  OpenDocumentFn open_document;
  ChooseColourFn choose_colour;
};

Toolkit& Kit() {
  // Never destroyed: the application and the widgets go in ShutdownToolkit, not in a static
  // destructor after main has returned.
  static Toolkit* const kit = new Toolkit;
  return *kit;
}

// While one lives, controls raise nothing: the program's own changes are not user actions.
class Setting {
 public:
  Setting() { ++Kit().setting_depth; }
  ~Setting() { --Kit().setting_depth; }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
};

MainWindow& Window() {
  Toolkit& kit = Kit();
  if (kit.window == nullptr) {
    kit.window = new MainWindow;
  }
  return *kit.window;
}

// Puts `widget` under `id`, destroying the control that held the number.
template <typename W>
W* Place(ControlId id, W* widget, Rect rect) {
  Toolkit& kit = Kit();
  if (auto it = kit.controls.find(id); it != kit.controls.end()) {
    Setting quiet;
    delete it->second;
    kit.controls.erase(it);
  }
  widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
  widget->show();
  kit.controls[id] = widget;
  if constexpr (!std::is_same_v<W, OptionButton>) {
    kit.open_group = nullptr;
  }
  return widget;
}

template <typename W>
W* Find(ControlId id) {
  return qobject_cast<W*>(FindControlWidget(id));
}

void DefaultMessageBox(std::string_view title, std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::Ok,
                  Kit().window);
  box.exec();
}

void DefaultOpenDocument(const std::string& path) {
  // A bare name is resolved against the working directory, as the shell would.
  const QString local = QFile::decodeName(QByteArray::fromStdString(path));
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(local).absoluteFilePath()));
}

int DefaultChooseColour() {
  // The first custom slot starts black at every opening; the others keep what the user put there.
  QColorDialog::setCustomColor(0, QColor(0, 0, 0));
  const QColor colour = QColorDialog::getColor(QColor(0, 0, 0), Kit().window, QString());
  if (!colour.isValid()) {
    return -1;
  }
  return colour.red() | colour.green() << 8 | colour.blue() << 16;
}

}  // namespace

namespace {

// Read when the display goes, not when the guard is armed: the handler may be bound after.
void RunDisplayLostHandler() {
  if (const Handler lost = Kit().display_lost_handler) {
    lost();
  }
}

// The palette the desktop's style and theme give, every colour marked as set: a palette taken as
// it is would count as unset and give way to the new style's own.
QPalette DesktopPalette() {
  const QPalette desktop = QApplication::palette();
  QPalette kept;
  for (int group = 0; group < QPalette::NColorGroups; ++group) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto g = static_cast<QPalette::ColorGroup>(group);
      const auto r = static_cast<QPalette::ColorRole>(role);
      kept.setBrush(g, r, desktop.brush(g, r));
    }
  }
  return kept;
}

// Whether the letters and digits of a plain line draw inside the line the font gives them: a label
// starts its line at its top edge, so ink above the ascent is cut there.
bool InkStaysInLine(const QFont& font) {
  const QFontMetrics metrics(font);
  const QRect ink = metrics.tightBoundingRect(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
  return ink.top() >= -metrics.ascent() && ink.bottom() < metrics.descent();
}

}  // namespace

QFont WindowFont() {
  QFont font(QStringLiteral("Liberation Sans Narrow"));
  font.setPixelSize(kWindowFontPixels);
  font.setStyleHint(QFont::SansSerif);
  // The desktop's hinting, unless it draws outside the line: FreeType 2.14's light hinting, the
  // usual desktop setting, lifts the dots of i and j a row above this font's ascent at 12 pixels,
  // and a label would cut that row. The font's own instructions (full hinting) keep every glyph on
  // its line, as the light hinting of FreeType 2.13 and before did. The ink is measured, not a
  // library's version.
  for (const QFont::HintingPreference hinting :
       {QFont::PreferDefaultHinting, QFont::PreferFullHinting}) {
    font.setHintingPreference(hinting);
    if (InkStaysInLine(font)) {
      return font;
    }
  }
  font.setHintingPreference(QFont::PreferDefaultHinting);
  return font;
}

void InitToolkit() {
  Toolkit& kit = Kit();
  if (kit.app != nullptr || QApplication::instance() != nullptr) {
    return;
  }
  kit.app = session::OpenApplication();
  QApplication::setQuitOnLastWindowClosed(false);
  // The places and sizes are fixed pixels, measured with Fusion: every desktop draws the controls
  // with it, in the palette the desktop's own style and theme chose, so a dark desktop stays dark.
  // The controls' own font is set on the window (WindowFont).
  QApplication::style();  // the desktop's style, made now so that its palette is known
  const QPalette desktop_palette = DesktopPalette();
  QApplication::setStyle(new WindowStyle);
  QApplication::setPalette(desktop_palette);
  session::CatchEndSignals();
  session::GuardDisplayLoss([] { return Kit().app != nullptr; }, RunDisplayLostHandler);
  // Lets the desktop match the window with its launcher and icon.
  QGuiApplication::setDesktopFileName("org.marbelow.Marbelow");
  // The colour chooser and the message box speak the user's language.
  auto* translator = new QTranslator(kit.app.get());
  if (translator->load(QLocale::system(), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}

void ShutdownToolkit() {
  DestroyWindowAndControls();
  Kit().app.reset();
}

void OpenMainWindow(std::string_view title, int client_width, int client_height) {
  MainWindow& window = Window();
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  window.setWindowTitle(ToQString(title));
  window.SetFixedClientSize(QSize(client_width, client_height));
  window.setFont(WindowFont());
  Centre(window);
  // No control has the keyboard focus until the first Tab: the window holds it itself, so that
  // Qt does not hand it to the first control when the window becomes active.
  window.setFocusPolicy(Qt::NoFocus);
  window.setFocus(Qt::OtherFocusReason);
  window.show();
  window.FollowStateRequests();
  session::GuardDisplayLoss([] { return Kit().app != nullptr; }, RunDisplayLostHandler);
}

void SetWindowIcon(const Image& icon) {
  if (icon.empty() || icon.channels != 4) {
    return;
  }
  QImage image(icon.pixels.data(), icon.width, icon.height, static_cast<qsizetype>(icon.stride()),
               QImage::Format_ARGB32);
  Window().setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
}

QWidget* FindControlWidget(ControlId id) {
  const auto it = Kit().controls.find(id);
  return it == Kit().controls.end() ? nullptr : it->second;
}

QWidget* MainWindowWidget() { return Kit().window; }

void CreateImageControl(ControlId id, Rect rect, ImageId image_id) {
  auto* label = Place(id, new QLabel(&Window()), rect);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (const Image* image = FindImage(image_id); image != nullptr && !image->empty()) {
    // Natural size, at the top-left corner: the control takes the size of its picture.
    const QImage::Format format =
        image->channels == 4 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
    const QImage view(image->pixels.data(), image->width, image->height,
                      static_cast<qsizetype>(image->stride()), format);
    label->setPixmap(QPixmap::fromImage(view.copy()));
    label->resize(image->width, image->height);
  }
}

void CreateFolderTree(ControlId id, Rect rect) {
  auto* tree = Place(id, new FolderTree(&Window()), rect);
  tree->setFont(QApplication::font());  // the desktop's font: the tree is large enough for it
  tree->on_event = [id](int type) { RaiseControlEvent(id, type); };
}

void CreatePictureList(ControlId id, Rect rect, std::string_view patterns) {
  auto* list = Place(id, new PictureList(&Window(), patterns), rect);
  list->setFont(QApplication::font());
  list->on_event = [id](int type) { RaiseControlEvent(id, type); };
}

void CreateFrame(ControlId id, Rect rect) {
  auto* frame = Place(id, new QFrame(&Window()), rect);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setLineWidth(1);
  frame->setAutoFillBackground(false);
}

void CreateLabel(ControlId id, Rect rect, std::string_view text) {
  auto* label = Place(id, new QLabel(ToQString(text), &Window()), rect);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CreateTextField(ControlId id, Rect rect) {
  auto* field = Place(id, new QLineEdit(&Window()), rect);
  // Qt 6.8 measures this font by its typographic metrics, whose ascent is shorter than an accented
  // capital, and reports the difference as leading; the line centred on that shorter height put
  // the accent of "É" under the frame. Letting the line reach the leading below the field centres
  // it that much lower. Qt 6.4 folds the gap into the ascent: no leading, nothing moves.
  field->setTextMargins(0, 0, 0, -QFontMetrics(field->font()).leading());
  QObject::connect(field, &QLineEdit::textEdited, field, [id] { RaiseControlEvent(id, kChange); });
}

void CreateCheckBox(ControlId id, Rect rect, std::string_view text) {
  auto* box = Place(id, new QCheckBox(ToQString(text), &Window()), rect);
  QObject::connect(box, &QCheckBox::clicked, box, [id] { RaiseControlEvent(id, kClick); });
}

void CreateSlider(ControlId id, Rect rect, int minimum, int maximum) {
  auto* slider = Place(id, new QSlider(Qt::Horizontal, &Window()), rect);
  slider->setRange(minimum, maximum);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(1);
  slider->setPageStep(std::max(1, (maximum - minimum) / 5));
  QObject::connect(slider, &QSlider::valueChanged, slider, [id] { RaiseControlEvent(id, kClick); });
  QObject::connect(slider, &QSlider::sliderReleased, slider,
                   [id] { RaiseControlEvent(id, kClick); });
}

void CreateSpin(ControlId id, Rect rect, int minimum, int maximum) {
  Place(id,
        new SpinField(&Window(), minimum, maximum, [id](int type) { RaiseControlEvent(id, type); }),
        rect);
}

void CreateOptionButton(ControlId id, Rect rect, std::string_view text) {
  Toolkit& kit = Kit();
  std::shared_ptr<OptionGroup> group =
      kit.open_group != nullptr ? kit.open_group : std::make_shared<OptionGroup>();
  auto* button = Place(id, new OptionButton(ToQString(text), &Window(), group), rect);
  kit.open_group = std::move(group);
  QObject::connect(button, &QRadioButton::clicked, button, [id] { RaiseControlEvent(id, kClick); });
}

void CreateButton(ControlId id, Rect rect, std::string_view text) {
  auto* button = Place(id, new QPushButton(ToQString(text), &Window()), rect);
  button->setAutoDefault(false);
  button->setDefault(false);
  QObject::connect(button, &QPushButton::clicked, button, [id] { RaiseControlEvent(id, kClick); });
}

void CreateProgressBar(ControlId id, Rect rect, int minimum, int maximum) {
  auto* bar = Place(id, new QProgressBar(&Window()), rect);
  bar->setFocusPolicy(Qt::NoFocus);
  bar->setTextVisible(false);
  // Qt animates an empty range as busy; an empty run shows an empty bar instead.
  bar->setRange(minimum, std::max(maximum, minimum + 1));
  bar->setValue(minimum);
  bar->setProperty("marbelow_maximum", maximum);
}

bool ControlExists(ControlId id) { return FindControlWidget(id) != nullptr; }

int GetState(ControlId id) {
  QWidget* widget = FindControlWidget(id);
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
    return button->isChecked() ? 1 : 0;
  }
  if (auto* slider = qobject_cast<QSlider*>(widget)) {
    return slider->value();
  }
  if (auto* spin = dynamic_cast<SpinField*>(widget)) {
    return spin->value();
  }
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    return bar->value();
  }
  return 0;
}

void SetState(ControlId id, int state) {
  Setting quiet;
  QWidget* widget = FindControlWidget(id);
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
    button->setChecked(state != 0);
  } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
    slider->setValue(state);
  } else if (auto* spin = dynamic_cast<SpinField*>(widget)) {
    spin->SetValue(state);
  } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    bar->setValue(std::clamp(state, bar->minimum(), bar->property("marbelow_maximum").toInt()));
    // setValue repaints there and then whenever the bar shows the change; an explicit repaint on
    // top of it drew the bar a second time for every picture of a run.
  }
}

std::string GetText(ControlId id) {
  QWidget* widget = FindControlWidget(id);
  if (auto* tree = dynamic_cast<FolderTree*>(widget)) {
    return tree->PathText();
  }
  if (auto* list = dynamic_cast<PictureList*>(widget)) {
    return list->Folder();
  }
  if (auto* spin = dynamic_cast<SpinField*>(widget)) {
    return ToUtf8(spin->field()->text());
  }
  if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    return ToUtf8(field->text());
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    return ToUtf8(button->text());
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    return ToUtf8(label->text());
  }
  return {};
}

void SetText(ControlId id, std::string_view text) {
  Setting quiet;
  QWidget* widget = FindControlWidget(id);
  if (auto* list = dynamic_cast<PictureList*>(widget)) {
    list->SetText(text);
  } else if (auto* spin = dynamic_cast<SpinField*>(widget)) {
    spin->field()->setText(ToQString(text));
  } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    field->setText(ToQString(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(ToQString(text));
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToQString(text));
  }
}

void SetColumnWidth(ControlId id, int column, int width) {
  if (auto* list = dynamic_cast<PictureList*>(FindControlWidget(id))) {
    list->setColumnWidth(column, width);
  }
}

void SetAccessibleName(ControlId id, std::string_view name) {
  if (QWidget* widget = FindControlWidget(id)) {
    widget->setAccessibleName(ToQString(name));
    if (auto* spin = dynamic_cast<SpinField*>(widget)) {
      spin->field()->setAccessibleName(ToQString(name));
    }
  }
}

void EnableBackgroundErase() {
  Toolkit& kit = Kit();
  if (!kit.background_erase && kit.window != nullptr) {
    // Qt paints double-buffered; what is left is not to clear the window under its children.
    kit.window->setAttribute(Qt::WA_OpaquePaintEvent, false);
    kit.window->setAutoFillBackground(true);
  }
  kit.background_erase = true;
}

bool BackgroundEraseEnabled() { return Kit().background_erase; }

namespace {

int TakeQueued() {
  Toolkit& kit = Kit();
  const Event event = kit.queue.front();
  kit.queue.pop_front();
  if (event.code == kControlEvent) {
    kit.current = event.control;
  }
  return event.code;
}

bool DoToolkitWork(QEventLoop::ProcessEventsFlags flags) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) {
    return false;
  }
  // Posted events (deferred deletes, queued signals) count as work too.
  const bool did = dispatcher->processEvents(flags);
  QCoreApplication::sendPostedEvents();
  return did;
}

// A session that asks the program to end is answered at the first poll after the request: from
// the loop at once, from a run between two pictures. The bound handler ends the program; without
// one, or if it returns, the poll reports a close event.
bool EndAnswered() {
  if (!session::EndRequested()) {
    return false;
  }
  if (const Handler end = Kit().end_handler) {
    end();
  }
  return true;
}

}  // namespace

int PollEvent() {
  Toolkit& kit = Kit();
  if (EndAnswered()) {
    return kCloseEvent;
  }
  if (!kit.queue.empty()) {
    return TakeQueued();
  }
  const bool did = DoToolkitWork(QEventLoop::AllEvents);
  if (EndAnswered()) {
    return kCloseEvent;
  }
  return did ? kToolkitWork : kNoEvent;
}

int WaitEvent(int ms) {
  Toolkit& kit = Kit();
  if (EndAnswered()) {
    return kCloseEvent;
  }
  if (!kit.queue.empty()) {
    return TakeQueued();
  }
  if (DoToolkitWork(QEventLoop::AllEvents)) {
    return EndAnswered() ? kCloseEvent : kToolkitWork;
  }
  bool timed_out = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&timed_out] { timed_out = true; });
  timer.start(std::max(0, ms));
  while (true) {
    const bool did = DoToolkitWork(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (EndAnswered()) {
      return kCloseEvent;
    }
    if (timed_out) {
      return kNoEvent;
    }
    if (did) {
      return kToolkitWork;
    }
  }
}

void PaintOnly() { static_cast<void>(DoToolkitWork(QEventLoop::ExcludeUserInputEvents)); }

ControlEvent CurrentEvent() { return Kit().current; }

void SetEndHandler(std::function<void()> end) { Kit().end_handler = std::move(end); }

void SetDisplayLostHandler(std::function<void()> leave_whole) {
  Kit().display_lost_handler = std::move(leave_whole);
}

void SetDisplayBrokenFn(std::function<bool()> broken) {
  session::SetDisplayBrokenProbe(std::move(broken));
}

void ForgetEndRequest() { session::ClearEndRequest(); }

void BindHandler(ControlId id, int type, Handler handler) {
  Kit().handlers[{id, type}] = std::move(handler);
}

namespace {

void Enqueue(const Event& event) {
  Toolkit& kit = Kit();
  if (!kit.queue.empty()) {
    const Event& last = kit.queue.back();
    if (last.code == event.code && last.control.control == event.control.control &&
        last.control.type == event.control.type) {
      return;
    }
  }
  kit.queue.push_back(event);
}

}  // namespace

void RaiseControlEvent(ControlId id, int type) {
  Toolkit& kit = Kit();
  if (kit.setting_depth > 0) {
    return;
  }
  if (const auto it = kit.handlers.find({id, type}); it != kit.handlers.end()) {
    const Handler handler = it->second;  // the handler may rebind itself
    handler();
  }
  Enqueue(Event{kControlEvent, ControlEvent{id, type}});
}

void RaiseCloseEvent() { Enqueue(Event{kCloseEvent, ControlEvent{}}); }

int QueuedEventCount() { return static_cast<int>(Kit().queue.size()); }

void DestroyWindowAndControls() {
  Toolkit& kit = Kit();
  {
    Setting quiet;
    for (auto& [id, widget] : kit.controls) {
      delete widget;
    }
    kit.controls.clear();
    kit.open_group.reset();
    delete kit.window;
    kit.window = nullptr;
  }
  kit.queue.clear();
  kit.handlers.clear();
  kit.current = ControlEvent{};
  kit.background_erase = false;
}

void ShowMessage(std::string_view title, std::string_view text) {
  if (Kit().message_box) {
    Kit().message_box(title, text);
  } else {
    DefaultMessageBox(title, text);
  }
}

void OpenDocument(const std::string& path) {
  if (Kit().open_document) {
    Kit().open_document(path);
  } else {
    DefaultOpenDocument(path);
  }
}

int ChooseColour() { return Kit().choose_colour ? Kit().choose_colour() : DefaultChooseColour(); }

void SetMessageBoxFn(MessageBoxFn fn) { Kit().message_box = std::move(fn); }
void SetOpenDocumentFn(OpenDocumentFn fn) { Kit().open_document = std::move(fn); }
void SetChooseColourFn(ChooseColourFn fn) { Kit().choose_colour = std::move(fn); }

}  // namespace platform
