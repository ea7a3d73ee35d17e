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
  platform::DecodeRequest request;
  request.budget_bytes = budget_bytes;
  request.stop = stop;
  // The size rule holds for the picture as shown; the rows come as stored, so the resize (and the
  // DCT scale a JPEG picks from it) works on the stored axes, and the small result is turned.
  Size target{0, 0};
  request.reduce_to = [&target, width](const platform::PictureFacts& facts) {
    const bool swap = SwapsAxes(facts.orientation);
    const Size shown =
        ThumbnailSize(swap ? facts.height : facts.width, swap ? facts.width : facts.height, width);
    target = swap ? Size{shown.height, shown.width} : shown;
    return target;
  };
  platform::PictureFacts facts;
  RowResizer resizer;
  // The picture's colours to sRGB, before anything flattens its alpha onto the page's white,
  // which is sRGB's. A browser converts each pixel before it scales; for a profile of lookup
  // tables the rows are converted as they come, so the thumbnail keeps what the tables bend,
  // while a matrix profile's thumbnail converts after the shrink at a fraction of the cost, to
  // the same result within a level. A profile the converter refuses leaves the rows as stored.
  std::optional<platform::SrgbConverter> colour;
  std::vector<std::uint8_t> converted_row;
  platform::RowSink sink;
  sink.begin = [&](int rows_width, int rows_height, int channels) {
    if (!facts.icc_profile.empty()) {
      colour.emplace(facts.icc_profile, channels);
      if (!colour->ok()) {
        colour.reset();
      } else if (colour->before_scaling()) {
        converted_row.resize(static_cast<std::size_t>(rows_width) * channels);
      }
    }
    return StartResize(resizer, rows_width, rows_height, channels, target.width, target.height,
                       budget_bytes, {facts.scale, facts.width, facts.height});
  };
  sink.row = [&](const std::uint8_t* row) {
    if (colour && colour->before_scaling()) {
      colour->Convert(row, converted_row.data(), static_cast<std::size_t>(resizer.src_width));
      row = converted_row.data();
    }
    PushRow(resizer, row);
  };
  if (!platform::DecodeImageRows(data, request, facts, sink)) {
    return {};
  }
  platform::Image thumb = FinishResize(resizer);
  if (thumb.empty()) {
    return thumb;
  }
  if (colour && !colour->before_scaling()) {
    colour->Convert(thumb.pixels.data(), thumb.pixels.data(),
                    static_cast<std::size_t>(thumb.width) * thumb.height);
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

namespace {

// The file JpegWriter writes, into `out`: a 4-channel image flattened onto white first.
bool EncodeAsJpegWriter(const platform::Image& image, std::vector<std::uint8_t>& out) {
  if (image.channels == 4) {
    return platform::EncodeJpeg(FlattenOnWhite(image), kJpegQuality, out);
  }
  return platform::EncodeJpeg(image, kJpegQuality, out);
}

}  // namespace

bool JpegWriter(const platform::Image& image, const std::filesystem::path& folder,
                const std::filesystem::path& relative) {
  std::vector<std::uint8_t> bytes;
  return EncodeAsJpegWriter(image, bytes) && platform::WriteFileBytes(folder, relative, bytes);
}

std::uint64_t HeldBytes(const AheadThumbnail& made) { return made.jpeg.capacity(); }

AheadThumbnail FinishThumbnail(const std::string& path, int width, std::uint64_t budget_bytes,
                               std::uint64_t max_file_bytes, const std::atomic<bool>* stop) {
  // Kept from picture to picture, one of each per thread, so that each read and each encoding
  // lands in memory already in use.
  thread_local std::vector<std::uint8_t> file_buffer;
  thread_local std::vector<std::uint8_t> jpeg_buffer;
  AheadThumbnail made;
  const std::optional<std::span<const std::uint8_t>> data =
      platform::ReadWholeFileInto(path, file_buffer, &made.identity, max_file_bytes);
  if (data) {
    Size full{0, 0};
    const platform::Image thumb = DecodeThumbnail(*data, width, full, budget_bytes, stop);
    if (!thumb.empty() && EncodeAsJpegWriter(thumb, jpeg_buffer)) {
      made.jpeg.assign(jpeg_buffer.begin(), jpeg_buffer.end());
      made.full_width = full.width;
      made.full_height = full.height;
      made.width = thumb.width;
      made.height = thumb.height;
    }
  }
  // A rare huge file does not keep its size afterwards.
  if (file_buffer.size() > kKeptFileBufferBytes) {
    std::vector<std::uint8_t>().swap(file_buffer);
  }
  return made;
}

void WriteThumbnail(std::string_view run_folder, std::string_view name,
                    const AheadThumbnail& made) {
  // Made for every picture, whether or not it gives a thumbnail.
  platform::CreateFolder(Join(run_folder, "mini"));
  if (made.jpeg.empty()) {
    return;
  }
  // Neither `mini` nor the thumbnail is followed should it be a link: a planted one would aim the
  // write elsewhere. A missing thumbnail only leaves a dead link in the page.
  static_cast<void>(
      platform::WriteFileBytes(std::string(run_folder), Join("mini/", name, ".jpg"), made.jpeg));
}

void MakeThumbnail(std::string_view run_folder, std::string_view name, int width) {
  // The whole budget, no stop: the run makes a thumbnail here only with no worker in flight.
  WriteThumbnail(run_folder, name,
                 FinishThumbnail(Join(run_folder, name), width, platform::kDecodeBudgetBytes,
                                 UINT64_MAX, nullptr));
}

AheadThumbnail MakeAheadThumbnail(const std::string& path, int width, std::uint64_t budget_bytes,
                                  const std::atomic<bool>& stop) {
  // The file's bytes count against the share too: every worker reading a file of a few gigabytes
  // at once would hold that many times over. A larger one is left to the run, which reads and
  // decodes it with no worker in flight.
  return FinishThumbnail(path, width, budget_bytes, budget_bytes, &stop);
}

void ThumbnailMaker(std::string_view run_folder, std::string_view name, int width,
                    ThumbnailsAhead& ahead, const std::function<void()>& while_waiting) {
  const std::string path = Join(run_folder, name);
  std::optional<AheadThumbnail> made = ahead.Take(path, width, while_waiting);
  if (made && !made->jpeg.empty() && platform::StatRegularFile(path) == made->identity) {
    WriteThumbnail(run_folder, name, *made);
  } else {
    // Made here as without workers; those in flight finish first, so that all decodes together
    // stay within the one budget.
    ahead.Alone([&] { MakeThumbnail(run_folder, name, width); }, while_waiting);
  }
  platform::SleepMs(kThumbnailPauseMs);
}

}  // namespace gallery
