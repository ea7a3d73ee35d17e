// One picture of the run folder to one small JPEG in its `mini` folder, and the program's one
// JPEG encoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"
#include "platform/image/image.h"
#include "platform/pool/decode_ahead.h"

namespace gallery {

inline constexpr int kJpegQuality = 70;

using Size = platform::Size;

// One picture's thumbnail, finished: the file to write, with what it was made from.
struct AheadThumbnail {
  std::vector<std::uint8_t> jpeg;  // empty when the file did not read or decode, or work stopped
  int full_width = 0;              // the picture's own size, as shown
  int full_height = 0;
  int width = 0;  // the thumbnail's
  int height = 0;
  platform::FileIdentity identity;  // the file as it was read
};

// The workers that make a run's thumbnails ahead of it.
using ThumbnailsAhead = platform::DecodeAhead<AheadThumbnail>;

// What a finished thumbnail holds while it waits for the run.
std::uint64_t HeldBytes(const AheadThumbnail& made);

// The longer side becomes `width` (a square counts as portrait) and the other keeps the ratio,
// truncated; a side that would come out as 0 is held at 1. An empty picture gives 0 x 0.
Size ThumbnailSize(int w0, int h0, int width);

// Decodes picture file bytes straight to their thumbnail: a JPEG shrinks while it decodes, and
// rows flow into the resize as they come, so the whole picture is held only where its format
// demands it: area averaging for 3 channels, the cubic for 4 (resample.h), over the rows at the
// scale they were decoded at. The thumbnail shows the picture as a browser does: turned upright
// by its EXIF orientation, and in sRGB when the file has an ICC profile that lcms2 takes; a tag
// or profile that is not right is ignored. Empty when the data does not decode or would hold more
// than `budget_bytes`, and soon after `stop` turns true. `full` receives the picture's own size
// as shown: the stored size, its axes swapped by orientations 5 to 8.
platform::Image DecodeThumbnail(std::span<const std::uint8_t> data, int width, Size& full,
                                std::uint64_t budget_bytes,
                                const std::atomic<bool>* stop = nullptr);

// A 3-channel copy of a 4-channel image blended over white by its alpha; any other image is
// returned as it is.
platform::Image FlattenOnWhite(const platform::Image& image);

// Writes the image (3 channels, or 4 flattened onto white) as a quality-70 JPEG at `path`, never
// through a link at its last part, never into anything but a regular file. Returns false when the
// file cannot be written; a half-written file it created is removed.
[[nodiscard]] bool JpegWriter(const platform::Image& image, const std::filesystem::path& path);
// The same at `relative` under `folder`, no part of `relative` followed if it is a link.
[[nodiscard]] bool JpegWriter(const platform::Image& image, const std::filesystem::path& folder,
                              const std::filesystem::path& relative);

// Reads the file at `path` and makes its thumbnail at `width`, finished: decoded straight to its
// size within `budget_bytes` (DecodeThumbnail), flattened onto white and encoded as JpegWriter
// writes it. Gives up soon after `stop` turns true; a file larger than `max_file_bytes` is not
// read. Writes nothing, and runs on any thread: a worker ahead of the run and the run itself make
// thumbnails the same way.
AheadThumbnail FinishThumbnail(const std::string& path, int width, std::uint64_t budget_bytes,
                               std::uint64_t max_file_bytes, const std::atomic<bool>* stop);

// Writes a finished thumbnail of `name` to `run_folder` + "mini/" + `name` + ".jpg", creating
// `mini` first; a `mini` or thumbnail that is a link, or not a folder or regular file, gets
// nothing, and a write that fails leaves no file it created. `run_folder` is empty or ends in '/'.
// A thumbnail with no file (the picture did not read or decode) writes nothing but `mini`.
void WriteThumbnail(std::string_view run_folder, std::string_view name, const AheadThumbnail& made);

// The thumbnail of `run_folder` + `name` made here and now, with the whole decode budget, and
// written as WriteThumbnail writes it.
void MakeThumbnail(std::string_view run_folder, std::string_view name, int width);

// What a worker does ahead of the run: FinishThumbnail within `budget_bytes`, its share, which
// the file's bytes count against too.
AheadThumbnail MakeAheadThumbnail(const std::string& path, int width, std::uint64_t budget_bytes,
                                  const std::atomic<bool>& stop);

// A run's thumbnail of `name`, whose pictures `ahead` makes ahead of it: takes the thumbnail made
// there when it was made at `width` from the file as it is now (same device, inode, size and
// modification time), and otherwise makes it here as MakeThumbnail does, with the whole decode
// budget. `while_waiting` runs every few milliseconds while the run waits (to let the window
// paint). Then writes it as WriteThumbnail does, and pauses 10 ms. Failures are silent: the run
// goes on with the page entry.
void ThumbnailMaker(std::string_view run_folder, std::string_view name, int width,
                    ThumbnailsAhead& ahead, const std::function<void()>& while_waiting);

}  // namespace gallery
