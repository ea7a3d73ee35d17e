// The widgets the numbered controls are made of where Qt's own do not behave as the window
// needs: the style the layout was measured with, option buttons that are each a tab stop, and a
// spin field whose arrows report rather than write. They hold no state of the controls layer.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QToolButton>
#include <QWidget>

#include "platform/toolkit/controls.h"

namespace platform {

// Fusion as the layout was measured with it, but with 2 pixels between a check box or option
// button and its text instead of 6: the fixed check boxes then hold their texts with room to spare.
class WindowStyle : public QProxyStyle {
 public:
  WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_CheckBoxLabelSpacing || metric == PM_RadioButtonLabelSpacing) {
      return kLabelSpacing;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  static constexpr int kLabelSpacing = 2;
};

// Option buttons of one group, kept exclusive by the program rather than by Qt: Qt makes an
// exclusive group a single tab stop, where each option button here is a stop of its own.
using OptionGroup = std::vector<QPointer<QRadioButton>>;

class OptionButton : public QRadioButton {
 public:
  OptionButton(const QString& text, QWidget* parent, std::shared_ptr<OptionGroup> group)
      : QRadioButton(text, parent), group_(std::move(group)) {
    setAutoExclusive(false);
    group_->push_back(this);
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
      if (!on) {
        return;
      }
      for (const QPointer<QRadioButton>& other : *group_) {
        if (other != nullptr && other != this) {
          other->setChecked(false);
        }
      }
    });
  }

 protected:
  // A click or Space on the selected button keeps it selected.
  void nextCheckState() override {
    if (!isChecked()) {
      setChecked(true);
    }
  }

 private:
  std::shared_ptr<OptionGroup> group_;
};

// A spin field whose arrows change the value without writing the field: the field shows what the
// program or the user last wrote into it, and every step and edit is reported instead.
class SpinField : public QWidget {
 public:
  SpinField(QWidget* parent, int minimum, int maximum, std::function<void(int)> raise)
      : QWidget(parent),
        minimum_(minimum),
        maximum_(maximum),
        value_(minimum),
        raise_(std::move(raise)) {
    field_ = new QLineEdit(this);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->installEventFilter(this);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* arrow : {up_, down_}) {
      arrow->setFocusPolicy(Qt::NoFocus);
      arrow->setAutoRepeat(true);
    }
    setFocusProxy(field_);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
      // Typed digits become the value, held within the range.
      bool ok = false;
      const long long typed = text.trimmed().toLongLong(&ok);
      if (ok) {
        value_ = static_cast<int>(std::clamp<long long>(typed, minimum_, maximum_));
      }
      raise_(kChange);
    });
  }

  void resizeEvent(QResizeEvent*) override {
    const int arrows = std::max(18, height() / 2);
    const int field_width = std::max(0, width() - arrows + 1);
    field_->setGeometry(0, 0, field_width, height());
    up_->setGeometry(width() - arrows, 0, arrows, height() / 2);
    down_->setGeometry(width() - arrows, height() / 2, arrows, height() - height() / 2);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        Step(key == Qt::Key_Up ? 1 : -1);
        return true;
      }
    }
    return QWidget::eventFilter(watched, event);
  }

  int value() const { return value_; }
  void SetValue(int value) { value_ = std::clamp(value, minimum_, maximum_); }
  QLineEdit* field() const { return field_; }

 private:
  // Every step is reported, also one that the range stops.
  void Step(int delta) {
    value_ = std::clamp(value_ + delta, minimum_, maximum_);
    raise_(delta > 0 ? kUp : kDown);
  }

  int minimum_, maximum_, value_;
  std::function<void(int)> raise_;
  QLineEdit* field_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
};

}  // namespace platform
