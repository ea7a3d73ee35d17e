// Runs at whatever scale QT_SCALE_FACTOR gives (tests/CMakeLists.txt runs it at several), and
// looks at the window's device pixels as the screen would get them.
#include "platform/toolkit/scaled_picture.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/image/image.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"

namespace platform {
namespace {

constexpr int kWidth = 40;  // logical size of the control and its own picture
constexpr int kHeight = 7;
constexpr Rect kPlace{10, 10, kWidth, kHeight};

struct Drawn {
  double ratio;
  QRgb ink;  // a checkerboard of this and white, one picture pixel to a square
};
constexpr Drawn kOwn{1, 0xff000000};
constexpr Drawn kMade[] = {{1.25, 0xffff0000}, {1.5, 0xff00a000}, {2, 0xff0000ff}};

bool Inked(int x, int y) { return (x + y) % 2 == 0; }

// The checkerboard for `ratio`: the control's logical size in picture pixels, rounded up.
Image Checkerboard(const Drawn& drawn) {
  const int width = static_cast<int>(std::ceil(kWidth * drawn.ratio));
  const int height = static_cast<int>(std::ceil(kHeight * drawn.ratio));
  Image image = MakeImage(width, height, 3, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (Inked(x, y)) {
        std::uint8_t* pixel = image.row(y) + x * 3;
        pixel[0] = static_cast<std::uint8_t>(qBlue(drawn.ink));
        pixel[1] = static_cast<std::uint8_t>(qGreen(drawn.ink));
        pixel[2] = static_cast<std::uint8_t>(qRed(drawn.ink));
      }
    }
  }
  return image;
}

class ScaledPicture : public testing::Test {
 protected:
  void SetUp() override {
    OpenMainWindow("Marbelow", 100, 40);
    SetImage(kOwnImage, Checkerboard(kOwn));
    CreateImageControl(kControl, kPlace, kOwnImage);
    for (const Drawn& drawn : kMade) {
      AddScaledPicture(kControl, drawn.ratio, Checkerboard(drawn));
    }
    ratio = MainWindowWidget()->devicePixelRatioF();
    if (const char* asked = std::getenv("QT_SCALE_FACTOR")) {
      ASSERT_DOUBLE_EQ(ratio, std::stod(asked)) << "the scale this run is for";
    }
    window = MainWindowWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Qt rounds the control's corner to the nearest device pixel, a half up.
    left = static_cast<int>(std::floor(kPlace.x * ratio + 0.5));
    top = static_cast<int>(std::floor(kPlace.y * ratio + 0.5));
    // Whole device pixels that lie inside the control's logical area.
    width = static_cast<int>(std::floor(kWidth * ratio));
    height = static_cast<int>(std::floor(kHeight * ratio));
  }
  void TearDown() override {
    DestroyWindowAndControls();
    ReleaseAllImages();
  }

  static constexpr ControlId kControl = 0;
  static constexpr ImageId kOwnImage = 30;
  double ratio = 1;
  QImage window;
  int left = 0, top = 0, width = 0, height = 0;
};

TEST_F(ScaledPicture, APictureMadeForTheScaleIsShownPixelForPixel) {
  std::optional<Drawn> expected;
  for (const Drawn& drawn : {kOwn, kMade[0], kMade[1], kMade[2]}) {
    if (std::abs(drawn.ratio - ratio) < 1e-3) {
      expected = drawn;
    }
  }
  if (!expected) {
    GTEST_SKIP() << "no picture is made for a scale of " << ratio;
  }
  SCOPED_TRACE(testing::Message() << "scale " << ratio);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb want = Inked(x, y) ? expected->ink : 0xffffffff;
      const QRgb got = window.pixel(left + x, top + y);
      if (got != want && wrong++ < 5) {
        ADD_FAILURE() << "device pixel " << x << "," << y << " is " << std::hex << got
                      << ", the picture's is " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << width * height << " device pixels";
}

TEST_F(ScaledPicture, AScaleWithoutItsOwnPictureShowsTheNextLargerOneResampled) {
  for (const Drawn& drawn : {kOwn, kMade[0], kMade[1], kMade[2]}) {
    if (std::abs(drawn.ratio - ratio) < 1e-3) {
      GTEST_SKIP() << "a picture is made for a scale of " << ratio;
    }
  }
  SCOPED_TRACE(testing::Message() << "scale " << ratio);
  // Above 1.5 the next larger picture is the 2x one, blue on white. Resampled, its squares blend
  // into shades of blue, and the window's grey shows nowhere in the control.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QColor got(window.pixel(left + x, top + y));
      ASSERT_TRUE(got.blue() == 255 && got.red() == got.green())
          << "device pixel " << x << "," << y << " is " << got.name().toStdString();
    }
  }
}

}  // namespace
}  // namespace platform
