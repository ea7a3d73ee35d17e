#include "platform/toolkit/scaled_picture.h"

#include <cmath>
#include <utility>
#include <vector>

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "platform/toolkit/controls_qt.h"

namespace platform {
namespace {

// Ratios closer than this are the same scale: Qt reports 1.25 as 1.25 give or take rounding.
constexpr double kSameRatio = 1e-3;

QImage ToQImage(const Image& image) {
  const QImage::Format format = image.channels == 4 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
  return QImage(image.pixels.data(), image.width, image.height,
                static_cast<qsizetype>(image.stride()), format)
      .copy();
}

// Lives as a child of the label it paints, so it goes when the control is replaced. It takes the
// label's paint events only on a scaled window; at a ratio of 1 the label paints itself.
class ScaledPictures : public QObject {
 public:
  // How a label's pictures are found again.
  static constexpr char kName[] = "marbelow-scaled-pictures";

  explicit ScaledPictures(QLabel* label) : QObject(label), label_(label) {
    setObjectName(kName);
    label->installEventFilter(this);
  }

  void Add(double ratio, QImage picture) {
    picture.setDevicePixelRatio(ratio);
    auto at = pictures_.begin();
    while (at != pictures_.end() && at->devicePixelRatio() < ratio) {
      ++at;
    }
    pictures_.insert(at, std::move(picture));
    shown_ = QPixmap();
    label_->update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != label_ || event->type() != QEvent::Paint) {
      return false;
    }
    const double ratio = label_->devicePixelRatioF();
    if (ratio <= 1 + kSameRatio || pictures_.empty() || label_->pixmap().isNull()) {
      return false;
    }
    QPainter painter(label_);
    painter.drawPixmap(QPointF(0, 0), PictureFor(ratio));
    return true;
  }

 private:
  // The picture made for `ratio`, or one made from the next larger (or the largest) and kept
  // until the ratio changes: a window moved to another screen.
  const QPixmap& PictureFor(double ratio) {
    const QImage* source = &pictures_.back();
    for (const QImage& picture : pictures_) {
      if (picture.devicePixelRatio() >= ratio - kSameRatio) {
        source = &picture;
        break;
      }
    }
    if (shown_.isNull() || std::abs(shown_.devicePixelRatio() - ratio) > kSameRatio) {
      if (std::abs(source->devicePixelRatio() - ratio) <= kSameRatio) {
        shown_ = QPixmap::fromImage(*source);
      } else {
        const double scale = ratio / source->devicePixelRatio();
        const QSize size(static_cast<int>(std::lround(source->width() * scale)),
                         static_cast<int>(std::lround(source->height() * scale)));
        QImage smaller = source->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        smaller.setDevicePixelRatio(ratio);
        shown_ = QPixmap::fromImage(smaller);
      }
    }
    return shown_;
  }

  QLabel* label_;
  std::vector<QImage> pictures_;  // by increasing ratio
  QPixmap shown_;                 // what was last painted, at the ratio it was painted for
};

}  // namespace

void AddScaledPicture(ControlId id, double ratio, const Image& picture) {
  auto* label = qobject_cast<QLabel*>(FindControlWidget(id));
  if (label == nullptr || picture.empty() || ratio <= 1 + kSameRatio) {
    return;
  }
  auto* pictures = static_cast<ScaledPictures*>(
      label->findChild<QObject*>(ScaledPictures::kName, Qt::FindDirectChildrenOnly));
  if (pictures == nullptr) {
    pictures = new ScaledPictures(label);
  }
  pictures->Add(ratio, ToQImage(picture));
}

}  // namespace platform
