// Every text of the window against the room its control's style gives it, in the real built
// window. CTest runs this under each Qt style and platform theme that is installed
// (QT_STYLE_OVERRIDE, QT_QPA_PLATFORMTHEME); MARBELOW_FIT_TABLE=1 prints the measures.
#include <cstdlib>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <gtest/gtest.h>

#include "gallery/controls.h"
#include "platform/image/image.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"
#include "ui/window.h"

namespace ui {
namespace {

using namespace gallery;

// One text as the window shows it: how wide and high its glyphs run against the rectangle the
// style lets it use.
struct Measure {
  std::string control;
  QString text;
  int advance = 0;
  int room = 0;
  int ink_top = 0, ink_bottom = 0;    // glyph extent, widget coordinates
  int room_top = 0, room_bottom = 0;  // where the control shows or clips text
  bool must_fit_across = true;        // the title field scrolls sideways instead
};

Measure OfLabel(const std::string& name, ControlNumber id) {
  auto* label = qobject_cast<QLabel*>(platform::FindControlWidget(id));
  const QFontMetrics metrics = label->fontMetrics();
  const QRect room = label->contentsRect();
  const QRect ink = metrics.tightBoundingRect(label->text()).translated(0, metrics.ascent());
  return {name,         label->text(),          metrics.horizontalAdvance(label->text()),
          room.width(), room.top() + ink.top(), room.top() + ink.bottom(),
          room.top(),   room.bottom()};
}

Measure OfButton(const std::string& name, ControlNumber id) {
  auto* button = qobject_cast<QAbstractButton*>(platform::FindControlWidget(id));
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.iconSize = button->iconSize();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button) != nullptr) {
    element = QStyle::SE_CheckBoxContents;
  } else if (qobject_cast<QRadioButton*>(button) != nullptr) {
    element = QStyle::SE_RadioButtonContents;
  }
  const QRect room = button->style()->subElementRect(element, &option, button);
  const QFontMetrics metrics = button->fontMetrics();
  // Styles centre the text line vertically in its rectangle.
  const int top = room.top() + (room.height() - metrics.height() + 1) / 2;
  const QRect ink = metrics.tightBoundingRect(option.text).translated(0, top + metrics.ascent());
  return {name,
          option.text,
          metrics.horizontalAdvance(option.text),
          room.width(),
          ink.top(),
          ink.bottom(),
          0,
          button->height() - 1};
}

// A line edit draws its text in the style's contents rectangle less the text margins, 2 pixels in
// from either side, the line centred and clipped to that rectangle. `visible_right` is where
// something covers the field (the spin's arrows), in the field's coordinates.
Measure OfLineEdit(const std::string& name, QLineEdit* field, int visible_right) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->contentsRect();
  option.lineWidth = field->hasFrame()
                         ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field)
                         : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  // The line is placed in the contents less the text margins; what shows of it is what of that
  // lies inside the frame (a negative margin reaches beyond it).
  const QRect inside = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
  const QRect contents = inside.marginsRemoved(field->textMargins());
  const QRect shown = contents.intersected(inside);
  constexpr int kHorizontalMargin = 2;
  const QFontMetrics metrics = field->fontMetrics();
  const QString text = field->text();
  const int line_height = std::max(metrics.boundingRect(text).height(), metrics.height());
  const int top = contents.y() + (contents.height() - line_height + 1) / 2;
  const QRect ink = metrics.tightBoundingRect(text).translated(0, top + metrics.ascent());
  const int left = contents.left() + kHorizontalMargin;
  const int right = std::min(contents.right() - kHorizontalMargin, visible_right);
  return {name,
          text,
          metrics.horizontalAdvance(text),
          right - left + 1,
          ink.top(),
          ink.bottom(),
          shown.top(),
          shown.bottom()};
}

bool StyleInstalled(const QString& name) {
  return QStyleFactory::keys().contains(name, Qt::CaseInsensitive);
}

bool ThemeInstalled(const QString& name) {
  const QDir themes(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes");
  for (const QString& file : themes.entryList({"*.so"})) {
    if (file.contains(name, Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

class WindowFit : public testing::Test {
 protected:
  void SetUp() override {
    const QString style = qEnvironmentVariable("QT_STYLE_OVERRIDE");
    const QString theme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    if (!style.isEmpty() && !StyleInstalled(style)) {
      GTEST_SKIP() << "style " << style.toStdString() << " not installed";
    }
    if (!theme.isEmpty() && !ThemeInstalled(theme)) {
      GTEST_SKIP() << "platform theme " << theme.toStdString() << " not installed";
    }
    BuildWindow([] {});
    QApplication::processEvents();
  }
  void TearDown() override {
    platform::DestroyWindowAndControls();
    platform::ReleaseAllImages();
  }
};

TEST_F(WindowFit, EveryTextShowsWholeInItsControl) {
  auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name(), "fusion") << "the style the places were measured with";
  EXPECT_EQ(QFontInfo(platform::WindowFont()).family(), "Liberation Sans Narrow")
      << "the window's font is installed";

  std::vector<Measure> measures = {
      OfLabel("TitleLabel", kTitleLabel),          OfButton("ThumbnailsCheck", kThumbnailsCheck),
      OfLabel("WidthLabel", kWidthLabel),          OfLabel("ColumnsLabel", kColumnsLabel),
      OfButton("AutoOption", kAutoOption),         OfButton("WallpaperCheck", kWallpaperCheck),
      OfButton("ColourButton", kColourButton),     OfButton("ViewCheck", kViewCheck),
      OfButton("GenerateButton", kGenerateButton),
  };
  // The longest texts the program writes later.
  platform::SetText(kWidthLabel, WidthLabelText(20));
  measures.push_back(OfLabel("WidthLabel", kWidthLabel));
  QWidget* spin = platform::FindControlWidget(kColumnsSpin);
  auto* spin_field = spin->findChild<QLineEdit*>();
  platform::SetText(kColumnsSpin, "100");
  const int arrows_left = spin->width() - std::max(18, spin->height() / 2);
  measures.push_back(OfLineEdit("ColumnsSpin", spin_field, arrows_left - 1 - spin_field->x()));
  auto* title = qobject_cast<QLineEdit*>(platform::FindControlWidget(kTitleField));
  title->setText(QString::fromUtf8("Été à Noël – ça, gq"));
  Measure title_measure = OfLineEdit("TitleField", title, title->width());
  title_measure.must_fit_across = false;
  measures.push_back(title_measure);

  const bool print = std::getenv("MARBELOW_FIT_TABLE") != nullptr;
  if (print) {
    std::printf("style %s, palette window %s, font %s %dpx\n",
                qPrintable(style->baseStyle()->name()),
                qPrintable(platform::MainWindowWidget()->palette().color(QPalette::Window).name()),
                qPrintable(QFontInfo(platform::WindowFont()).family()),
                QFontInfo(platform::WindowFont()).pixelSize());
    std::printf("| control | text | advance | room | spare | ink rows | room rows |\n");
  }
  for (const Measure& m : measures) {
    SCOPED_TRACE(m.control + " \"" + m.text.toStdString() + "\"");
    if (print) {
      std::printf("| %s | \"%s\" | %d | %d | %d | %d..%d | %d..%d |\n", m.control.c_str(),
                  qPrintable(m.text), m.advance, m.room, m.room - m.advance, m.ink_top,
                  m.ink_bottom, m.room_top, m.room_bottom);
    }
    if (m.must_fit_across) {
      EXPECT_LE(m.advance, m.room) << "cut at the right";
    }
    EXPECT_GE(m.ink_top, m.room_top) << "cut at the top";
    EXPECT_LE(m.ink_bottom, m.room_bottom) << "cut at the bottom";
  }
}

// The desktop's palette survives the change of style: a dark style keeps the window dark, a light
// one light.
TEST_F(WindowFit, TheDesktopPaletteStays) {
  const QString style = qEnvironmentVariable("QT_STYLE_OVERRIDE");
  if (!style.startsWith("Adwaita", Qt::CaseInsensitive)) {
    return;  // the other styles take the platform theme's palette, as Fusion does
  }
  const QColor window = platform::MainWindowWidget()->palette().color(QPalette::Window);
  if (style.endsWith("Dark", Qt::CaseInsensitive)) {
    EXPECT_LT(window.lightness(), 100) << window.name().toStdString();
  } else {
    EXPECT_EQ(window.name(), "#f6f5f4") << "Adwaita's own light grey, not Fusion's";
  }
}

}  // namespace
}  // namespace ui
