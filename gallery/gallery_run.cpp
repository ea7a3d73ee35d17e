#include "gallery/gallery_run.h"

#include <string>
#include <utility>
#include <vector>

#include "gallery/background_tile.h"
#include "gallery/controls.h"
#include "gallery/page_writer.h"
#include "gallery/picture_filter.h"
#include "gallery/thumbnail_maker.h"
#include "platform/codecs/codecs.h"
#include "platform/files/files.h"
#include "platform/listing/listing.h"
#include "platform/pool/decode_ahead.h"
#include "platform/toolkit/controls.h"

namespace gallery {

std::string current_folder;
bool run_in_progress = false;

namespace {

int decode_workers = 0;

bool Checked(platform::ControlId id) { return platform::GetState(id) != 0; }

// Counts the pictures, and notes their paths for the workers that decode ahead of the run.
int CountPictures(const std::string& run_folder, std::vector<std::string>& paths) {
  int count = 0;
  platform::DirEntry entry;
  while (platform::NextEntry(entry)) {
    if (PictureFilter(entry.is_folder, entry.name)) {
      ++count;
      paths.push_back(run_folder + entry.name);
    }
  }
  platform::CloseListing();
  return count;
}

// The second pass: one pending window event taken and dropped per entry keeps the window painted
// while no control reacts.
void WriteEntries(const std::string& run_folder, ThumbnailsAhead& ahead) {
  int done = 0;
  platform::DirEntry entry;
  while (platform::NextEntry(entry)) {
    static_cast<void>(platform::PollEvent());
    platform::EnableBackgroundErase();
    if (!PictureFilter(entry.is_folder, entry.name)) {
      continue;
    }
    const int width = ThumbnailWidth(platform::GetState(kWidthSlider));
    if (Checked(kThumbnailsCheck)) {
      // While it waits for a worker, the window repaints but takes no input.
      ThumbnailMaker(run_folder, entry.name, width, ahead, platform::PaintOnly);
    }
    WritePictureEntry(entry.name);
    platform::SetState(kGenerateButton, ++done);
    ApplyRowBreak(platform::GetState(kColumnsSpin), [] { return Checked(kAutoOption); });
  }
  platform::CloseListing();
}

// The one failure a run reports; the program then ends.
bool PageCannotBeMade() {
  platform::ShowMessage("Erreur", "Fabrication HTML impossible");
  return true;
}

void OpenPage(const std::string& run_folder) { platform::OpenDocument(run_folder + "index.html"); }

}  // namespace

void SetDecodeWorkers(int count) { decode_workers = count; }

bool GalleryRun() {
  run_in_progress = true;
  const std::string run_folder = current_folder;
  if (platform::OpenListing(run_folder)) {
    if (!CreatePage(run_folder)) {
      return PageCannotBeMade();
    }
    WritePageHead(platform::GetText(kTitleField));
    std::vector<std::string> paths;
    const int pictures = CountPictures(run_folder, paths);
    platform::CreateProgressBar(kGenerateButton, kRunProgressBarRect, 0, pictures);
    // A second listing that cannot be read to its end, or a write that fails, would leave a page
    // that looks whole but lacks pictures: it is not opened as if it were.
    const bool listed = platform::OpenListing(run_folder);
    if (listed) {
      // Workers make the thumbnails ahead of the second pass, at the width the slider has now,
      // while thumbnails are on; the pass writes what they made or makes it on the spot. They are
      // stopped and gone before the page is ended.
      ThumbnailsAhead ahead(MakeAheadThumbnail, decode_workers, platform::kDecodeBudgetBytes,
                            HeldBytes);
      if (Checked(kThumbnailsCheck)) {
        ahead.Begin(std::move(paths), ThumbnailWidth(platform::GetState(kWidthSlider)));
      }
      WriteEntries(run_folder, ahead);
    }
    const bool written = WritePageEnd();
    if (!listed || !written) {
      return PageCannotBeMade();
    }
  }
  if (Checked(kWallpaperCheck)) {
    SaveBackgroundTile(run_folder);
  }
  if (Checked(kViewCheck)) {
    OpenPage(run_folder);
  }
  platform::CreateButton(kGenerateButton, kGenerateButtonRect, kGenerateText);
  run_in_progress = false;
  return false;
}

}  // namespace gallery
