#include "gallery/thumbnail_maker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gallery/resample.h"
#include "platform/codecs/codecs.h"
#include "platform/codecs/colour.h"
#include "platform/files/files.h"

namespace gallery {
namespace {

constexpr int kThumbnailPauseMs = 10;
// Camera pictures run to a few tens of megabytes; a read buffer up to this size stays allocated.
constexpr std::size_t kKeptFileBufferBytes = std::size_t{64} << 20;

std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string joined;
  joined.reserve(a.size() + b.size() + c.size());
  joined.append(a).append(b).append(c);
  return joined;
}

// Image 0 takes the picture's measure, image 1 the thumbnail, which goes to mini/NAME.jpg.
void KeepAndWrite(std::string_view run_folder, std::string_view name, platform::Image thumb,
                  Size full) {
  if (thumb.empty()) {
    return;
  }
  platform::Image measure;
  measure.width = full.width;
  measure.height = full.height;
  measure.channels = thumb.channels;
  platform::SetImage(platform::kPictureImage, std::move(measure));
  platform::SetImage(platform::kThumbnailImage, std::move(thumb));
  if (const platform::Image* held = platform::FindImage(platform::kThumbnailImage)) {
    // A missing thumbnail only leaves a dead link in the page; the run goes on. Neither `mini` nor
    // the thumbnail is followed should it be a link: a planted one would aim the write elsewhere.
    static_cast<void>(JpegWriter(*held, std::string(run_folder), Join("mini/", name, ".jpg")));
  }
  platform::ReleaseImage(platform::kThumbnailImage);
}

// EXIF orientations 5 to 8 store the picture on its side: its shown width is the stored height.
bool SwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// The picture as the EXIF orientation says it is shown, from the stored one: for each shown
// pixel, the stored one is found by swapping the axes (5 to 8) and then mirroring either axis.
platform::Image TurnUpright(platform::Image stored, int orientation) {
  if (orientation < 2 || orientation > 8 || stored.empty()) {
    return stored;
  }
  // By orientation, 0 and 1 unused.
  static constexpr bool kMirrorX[] = {false, false, true, true, false, false, false, true, true};
  static constexpr bool kMirrorY[] = {false, false, false, true, true, false, true, true, false};
  const bool swap = SwapsAxes(orientation);
  const bool mirror_x = kMirrorX[orientation];
  const bool mirror_y = kMirrorY[orientation];
  const int width = swap ? stored.height : stored.width;
  const int height = swap ? stored.width : stored.height;
  const std::size_t channels = static_cast<std::size_t>(stored.channels);
  platform::Image shown = platform::MakeImage(width, height, stored.channels);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = shown.row(y);
    for (int x = 0; x < width; ++x, out += channels) {
      int sx = swap ? y : x;
      int sy = swap ? x : y;
      sx = mirror_x ? stored.width - 1 - sx : sx;
      sy = mirror_y ? stored.height - 1 - sy : sy;
      std::copy_n(stored.row(sy) + static_cast<std::size_t>(sx) * channels, channels, out);
    }
  }
  return shown;
}

}  // namespace

Size ThumbnailSize(int w0, int h0, int width) {
  if (w0 <= 0 || h0 <= 0) {
    return {0, 0};
  }
  const std::int64_t w = width;
  std::int64_t tw = w;
  std::int64_t th = w;
  if (w0 > h0) {
    th = static_cast<std::int64_t>(h0) * w / w0;
  } else {
    tw = static_cast<std::int64_t>(w0) * w / h0;
  }
  // A 2000 x 10 picture at 120 would give a side of 0, which no image can have.
  return {static_cast<int>(std::max<std::int64_t>(tw, 1)),
          static_cast<int>(std::max<std::int64_t>(th, 1))};
}

platform::Image DecodeThumbnail(std::span<const std::uint8_t> data, int width, Size& full,
                                std::uint64_t budget_bytes, const std::atomic<bool>* stop) {
  full = {0, 0};
  platform::PictureFacts facts;
  RowResizer resizer;
  platform::RowSink sink;
  sink.learn = [&facts](platform::PictureFacts learnt) { facts = std::move(learnt); };
  // The size rule holds for the picture as shown; the rows come as stored, so the resize (and the
  // DCT scale a JPEG picks from it) works on the stored axes, and the small result is turned.
  const auto stored_target = [&] {
    const bool swap = SwapsAxes(facts.orientation);
    const Size shown =
        ThumbnailSize(swap ? facts.height : facts.width, swap ? facts.width : facts.height, width);
    return swap ? Size{shown.height, shown.width} : shown;
  };
  sink.reduce_to = [&](int, int, int& reduced_width, int& reduced_height) {
    const Size size = stored_target();
    reduced_width = size.width;
    reduced_height = size.height;
  };
  sink.begin = [&](int rows_width, int rows_height, int channels) {
    const Size size = stored_target();
    return StartResize(resizer, rows_width, rows_height, channels, size.width, size.height,
                       budget_bytes, {sink.block, facts.width, facts.height});
  };
  sink.row = [&resizer](const std::uint8_t* row) { PushRow(resizer, row); };
  sink.stop = stop;
  if (!platform::DecodeImageRows(data, sink, budget_bytes)) {
    return {};
  }
  platform::Image thumb = FinishResize(resizer);
  if (thumb.empty()) {
    return thumb;
  }
  // In sRGB before anything flattens its alpha onto the page's white, which is sRGB's.
  if (!facts.icc_profile.empty()) {
    static_cast<void>(platform::ConvertToSrgb(thumb, facts.icc_profile));  // refused: as stored
  }
  const bool swap = SwapsAxes(facts.orientation);
  full = {swap ? facts.height : facts.width, swap ? facts.width : facts.height};
  return TurnUpright(std::move(thumb), facts.orientation);
}

platform::Image FlattenOnWhite(const platform::Image& image) {
  if (image.channels != 4 || image.empty()) {
    return image;
  }
  platform::Image flat = platform::MakeImage(image.width, image.height, 3);
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  const std::uint8_t* in = image.pixels.data();
  std::uint8_t* out = flat.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
    const int alpha = in[3];
    for (int c = 0; c < 3; ++c) {
      // (v - 255) * a is at least -65025, so the numerator is never negative and integer
      // division is the floor.
      out[c] = static_cast<std::uint8_t>(((in[c] - 255) * alpha + 65025) / 255);
    }
  }
  return flat;
}

bool JpegWriter(const platform::Image& image, const std::filesystem::path& path) {
  return JpegWriter(image, path.parent_path(), path.filename());
}

bool JpegWriter(const platform::Image& image, const std::filesystem::path& folder,
                const std::filesystem::path& relative) {
  if (image.channels == 4) {
    return platform::WriteJpegFile(FlattenOnWhite(image), folder, relative, kJpegQuality);
  }
  return platform::WriteJpegFile(image, folder, relative, kJpegQuality);
}

void MakeThumbnail(std::string_view run_folder, std::string_view name, int width) {
  platform::CreateFolder(Join(run_folder, "mini"));
  // Kept from picture to picture so that each read lands in memory already in use; a rare huge
  // file does not keep its size afterwards.
  static std::vector<std::uint8_t> file_buffer;
  const std::optional<std::span<const std::uint8_t>> data =
      platform::ReadWholeFileInto(Join(run_folder, name), file_buffer);
  if (!data) {
    return;
  }
  // Without a fresh decode, image 0 would still describe the previous picture: better no
  // thumbnail than that picture's under this name.
  platform::ReleaseImage(platform::kPictureImage);
  Size full{0, 0};
  platform::Image thumb = DecodeThumbnail(*data, width, full, platform::kDecodeBudgetBytes);
  if (file_buffer.size() > kKeptFileBufferBytes) {
    std::vector<std::uint8_t>().swap(file_buffer);
  }
  KeepAndWrite(run_folder, name, std::move(thumb), full);
}

void ThumbnailMaker(std::string_view run_folder, std::string_view name, int width) {
  MakeThumbnail(run_folder, name, width);
  platform::SleepMs(kThumbnailPauseMs);
}

}  // namespace gallery

namespace gallery {

platform::AheadThumbnail MakeAheadThumbnail(const std::string& path, int width,
                                            std::uint64_t budget_bytes,
                                            const std::atomic<bool>& stop) {
  // One buffer per worker, kept from picture to picture as MakeThumbnail keeps its own.
  thread_local std::vector<std::uint8_t> file_buffer;
  platform::AheadThumbnail made;
  // The file's bytes count against the share too: every worker reading a file of a few gigabytes
  // at once would hold that many times over. A larger one is left to the run, which reads and
  // decodes it with no worker in flight.
  const std::optional<std::span<const std::uint8_t>> data =
      platform::ReadWholeFileInto(path, file_buffer, &made.identity, budget_bytes);
  if (data) {
    Size full{0, 0};
    made.image = DecodeThumbnail(*data, width, full, budget_bytes, &stop);
    made.full_width = full.width;
    made.full_height = full.height;
  }
  if (file_buffer.size() > kKeptFileBufferBytes) {
    std::vector<std::uint8_t>().swap(file_buffer);
  }
  return made;
}

void ThumbnailMaker(std::string_view run_folder, std::string_view name, int width,
                    platform::DecodeAhead& ahead, const std::function<void()>& while_waiting) {
  const std::string path = Join(run_folder, name);
  std::optional<platform::AheadThumbnail> made = ahead.Take(path, width, while_waiting);
  if (made && !made->image.empty() && platform::StatRegularFile(path) == made->identity) {
    platform::CreateFolder(Join(run_folder, "mini"));
    platform::ReleaseImage(platform::kPictureImage);
    KeepAndWrite(run_folder, name, std::move(made->image), {made->full_width, made->full_height});
  } else {
    // Decoded here as without workers; those in flight finish first, so that all decodes
    // together stay within the one budget.
    ahead.Alone([&] { MakeThumbnail(run_folder, name, width); }, while_waiting);
  }
  platform::SleepMs(kThumbnailPauseMs);
}

}  // namespace gallery
