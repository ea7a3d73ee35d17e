// Reading pictures by their content, and writing JPEG files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/files/files.h"
#include "platform/image/image.h"

namespace platform {

// Decoding refuses, before allocating, any picture whose decoded pixels would exceed this.
inline constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t{1} << 30;

// Each predicate looks at the first bytes only; DecodeImage tries them in this order.
bool LooksLikeBmp(std::span<const std::uint8_t> data);   // "BM", both reserved words zero
bool LooksLikeJpeg(std::span<const std::uint8_t> data);  // FF D8
bool LooksLikeGif(std::span<const std::uint8_t> data);   // "GIF87a" or "GIF89a"
bool LooksLikePng(std::span<const std::uint8_t> data);   // the 8-byte PNG signature

// Each decoder returns nothing for data it cannot decode or whose pixels would exceed
// `budget_bytes`.
// BMP and JPEG give 3 channels; PNG gives 3 channels without alpha or tRNS and 4 otherwise; GIF
// gives 4 channels: its first frame placed on the logical screen, transparent elsewhere.
std::optional<Image> DecodeBmp(std::span<const std::uint8_t> data,
                               std::uint64_t budget_bytes = kDecodeBudgetBytes);
std::optional<Image> DecodeJpeg(std::span<const std::uint8_t> data,
                                std::uint64_t budget_bytes = kDecodeBudgetBytes);
std::optional<Image> DecodeGif(std::span<const std::uint8_t> data,
                               std::uint64_t budget_bytes = kDecodeBudgetBytes);
std::optional<Image> DecodePng(std::span<const std::uint8_t> data,
                               std::uint64_t budget_bytes = kDecodeBudgetBytes);

// What a decoder reports of a picture from its file besides the pixels. Filled in before the
// caller is asked for a target size and before the first row, so both may read it.
struct PictureFacts {
  int width = 0;  // as stored, before any reduction or turn
  int height = 0;
  // How many of the stored pixels each row and each column of the rows stands for, the last one
  // for what is left (libjpeg rounds a scaled side up): the DCT scale a JPEG decoded at, 1 when
  // the rows are the picture's own.
  int scale = 1;
  // The EXIF Orientation, 1 to 8: how the stored rows are to be turned to show the picture
  // upright. 1 when the file has none, or one that is not right.
  int orientation = 1;
  // The ICC profile the rows come in, when they are not sRGB: an RGB profile for a colour
  // picture, a grey one for a grey picture (whose rows hold three equal channels). Empty when the
  // file has none, or one that does not fit the picture, or the decoder converted the rows itself
  // (CMYK comes to sRGB through its profile).
  std::vector<std::uint8_t> icc_profile;
};

// What a caller asks of a streaming decode.
struct DecodeRequest {
  // What the format may hold meanwhile (see DecodeImageRows).
  std::uint64_t budget_bytes = kDecodeBudgetBytes;
  // When set, JPEG and PNG decodes look at it between rows (and between a progressive JPEG's
  // blocks) and give up, returning false, once it is true. May be set from another thread.
  const std::atomic<bool>* stop = nullptr;
  // The size, on the stored axes, the caller will reduce the rows to. Every format asks it once
  // per picture, as soon as the facts are read and before any row, so a caller decides its size
  // at one moment whatever the format. A JPEG is then decoded at 1/8 when that size divides its
  // own by a multiple of 8, else at the smallest DCT scale that still leaves at least three times
  // that size on both axes; other formats give their rows as stored. May be left empty: no
  // reduction.
  std::function<Size(const PictureFacts& facts)> reduce_to;
};

// Where a streaming decode delivers a picture's rows: top to bottom, `width * channels` bytes
// each, in the same byte order as Image.
struct RowSink {
  // Called once before the first row with the size and channels of the rows that follow; false
  // stops the decode.
  std::function<bool(int width, int height, int channels)> begin;
  std::function<void(const std::uint8_t* row)> row;
};

// Decodes as DecodeImage does but hands the rows to `sink` as they come, holding only what the
// format needs (a few rows; the whole picture for interlaced PNG and GIF, RLE BMP, and the
// coefficients of a progressive JPEG), which the request's budget bounds. `facts` is reset, then
// receives what the file tells of the picture. Returns false when the data does not decode;
// `sink` may have had some rows by then.
bool DecodeImageRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                     PictureFacts& facts, RowSink& sink);

// DecodeImageRows for one format, with the same rows as the whole-picture decoder above.
bool DecodeBmpRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                   PictureFacts& facts, RowSink& sink);
bool DecodeJpegRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                    PictureFacts& facts, RowSink& sink);
bool DecodeGifRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                   PictureFacts& facts, RowSink& sink);
bool DecodePngRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                   PictureFacts& facts, RowSink& sink);

// The front door: the first format, in the order BMP, JPEG, GIF, PNG, whose predicate accepts the
// data decodes it. The name of the file never matters. The rows are taken as stored: neither the
// orientation nor an RGB or grey profile is applied (PictureFacts tells of them); only a CMYK
// picture comes through its profile, as it must come to RGB somehow.
std::optional<Image> DecodeImage(std::span<const std::uint8_t> data,
                                 std::uint64_t budget_bytes = kDecodeBudgetBytes);

// Reads a whole regular file (following links), opened so that the open never blocks, up to the
// size it had when opened: a file that grows meanwhile is cut there, and one whose size reads 0
// (as under /proc) is empty. Nothing when it cannot be opened or read, is not a regular file, or
// is larger than 2 GiB. Thread-safe.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path);
// The same into `buffer`, which keeps its size (at least the file's) from call to call: reading
// picture after picture then neither zeroes nor faults in fresh memory. Returns the bytes read, a
// view into `buffer`; nothing as above. `identity`, when given, receives the identity of the file
// read (the size being the one it had when opened). Nothing either for a file larger than
// `max_bytes`. Thread-safe with a buffer per thread.
std::optional<std::span<const std::uint8_t>> ReadWholeFileInto(
    const std::filesystem::path& path, std::vector<std::uint8_t>& buffer,
    FileIdentity* identity = nullptr, std::uint64_t max_bytes = UINT64_MAX);

// Encodes a 3-channel image as a baseline JFIF JPEG: libjpeg's defaults, then `quality` without
// forcing baseline quantisation limits, rows top to bottom. The file's bytes go to `out`, whose
// memory is kept from call to call. Returns false, `out` empty, for an image that is not 3
// channels or when the encoder fails. Thread-safe.
[[nodiscard]] bool EncodeJpeg(const Image& image, int quality, std::vector<std::uint8_t>& out);

// Writes an image as EncodeJpeg encodes it to `relative` under `folder`, as WriteFileBytes writes:
// never through a link, never into anything but a regular file, an existing file emptied in
// place. Returns false when the image does not encode, or the file cannot be opened or a write
// fails; a file it created is then removed, an existing one is left as far as it got.
[[nodiscard]] bool WriteJpegFile(const Image& image, const std::filesystem::path& folder,
                                 const std::filesystem::path& relative, int quality);
// The same for `path`, whose folder is taken as given and whose last part is not followed.
[[nodiscard]] bool WriteJpegFile(const Image& image, const std::filesystem::path& path,
                                 int quality);

}  // namespace platform
