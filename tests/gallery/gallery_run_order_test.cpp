/*
 * Checks that a gallery run lists a folder's pictures in name order, with case ignored and runs of
 * digits compared by value. Twelve numbered names and eleven others are written in a shuffled
 * order, beside a folder and a text file that must not be listed. The run is read through the page
 * it writes and through the progress bar as it stands when the page is opened: its maximum comes
 * from the counting pass and its value from the writing pass, so both must equal the picture
 * count.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <QProgressBar>
#include <gtest/gtest.h>

#include "gallery/controls.h"
#include "gallery/gallery_run.h"
#include "gallery/page_writer.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"
#include "tests/support/collation_locale.h"
#include "tests/support/option_controls.h"
#include "tests/support/temp_folder.h"

namespace gallery {
namespace {

using support::LinkedNames;
using support::ReadFile;
using support::TempFolder;

// A numbered photo folder, as a camera and a few renames leave it, made in a scrambled order so
// that readdir's order cannot pass for name order.
TEST(GalleryRunOrder, ThePageListsPicturesInNameOrderAndBothPassesAgree) {
  // Held for the whole test, since the expected order is judged under it.
  const support::ScopedCollationLocale desktop;
  std::vector<std::string> pictures;
  for (int i = 1; i <= 12; ++i) {
    pictures.push_back("IMG_" + std::to_string(i) + ".jpg");
  }
  // Names that differ only in case, in leading zeros or in non-ASCII bytes.
  const std::vector<std::string> others = {"img_1.JPG",
                                           "IMG_01.jpg",
                                           "\xc3\xa9t\xc3\xa9.png",
                                           "Ete.gif",
                                           "\xc3\x89t\xc3\xa9.png",
                                           "etes.bmp",
                                           "abc.jpeg",
                                           "Abd.jpg",
                                           "caf\xe9.png",
                                           "IMG_100.jpg",
                                           "IMG_099.jpg"};
  pictures.insert(pictures.end(), others.begin(), others.end());
  // Digits sort by value: IMG_2 comes before IMG_10, and IMG_099 comes after IMG_12 and before
  // IMG_100. Among equal values, IMG_01 comes before IMG_1, which comes before img_1.JPG.
  const std::vector<std::string> want = {"abc.jpeg",
                                         "Abd.jpg",
                                         "caf\xe9.png",
                                         "Ete.gif",
                                         "\xc3\x89t\xc3\xa9.png",
                                         "\xc3\xa9t\xc3\xa9.png",
                                         "etes.bmp",
                                         "IMG_01.jpg",
                                         "IMG_1.jpg",
                                         "img_1.JPG",
                                         "IMG_2.jpg",
                                         "IMG_3.jpg",
                                         "IMG_4.jpg",
                                         "IMG_5.jpg",
                                         "IMG_6.jpg",
                                         "IMG_7.jpg",
                                         "IMG_8.jpg",
                                         "IMG_9.jpg",
                                         "IMG_10.jpg",
                                         "IMG_11.jpg",
                                         "IMG_12.jpg",
                                         "IMG_099.jpg",
                                         "IMG_100.jpg"};
  // Both lists hold 23 names, so every file written must be expected.
  ASSERT_EQ(want.size(), pictures.size());

  TempFolder folder;
  // A fixed seed gives the same scramble on every run.
  std::mt19937 random(14);
  std::shuffle(pictures.begin(), pictures.end(), random);
  for (const std::string& name : pictures) {
    folder.Write(name, "not really a picture");
  }
  // A folder named like a picture and a text file; neither may be linked.
  folder.MakeFolder("IMG_5.jpg.d");
  folder.Write("notes.txt");

  support::CreateOptionControls();
  // Both options are cleared; the files hold text, not pictures.
  platform::SetState(kThumbnailsCheck, 0);
  platform::SetState(kWallpaperCheck, 0);
  int bar_maximum = -1, bar_value = -1;
  // The generate button's control is read as a progress bar when the page is opened, with its
  // maximum kept in a property.
  platform::SetOpenDocumentFn([&](const std::string&) {
    if (auto* bar = qobject_cast<QProgressBar*>(platform::FindControlWidget(kGenerateButton))) {
      bar_maximum = bar->property("marbelow_maximum").toInt();
      bar_value = bar->value();
    }
  });
  current_folder = folder.folder();
  EXPECT_FALSE(GalleryRun());
  // Cleared before the checks, so a failed expectation leaves no window, callback or folder
  // behind.
  platform::DestroyWindowAndControls();
  platform::SetOpenDocumentFn(nullptr);
  current_folder.clear();

  std::vector<std::string> links;
  for (const std::string& name : want) {
    // Each expected name is turned into its link the way the page writer does.
    links.push_back(AttributePath(name));
  }
  EXPECT_EQ(LinkedNames(ReadFile(folder.path() / "index.html")), links);
  // The counting pass saw as many pictures as the writing pass wrote.
  EXPECT_EQ(bar_maximum, static_cast<int>(want.size()));
  EXPECT_EQ(bar_value, static_cast<int>(want.size()));
}

}  // namespace
}  // namespace gallery
