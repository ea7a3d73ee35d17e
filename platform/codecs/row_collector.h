// What the decoders share: their own sink for decoding a whole picture through the streaming
// path, and the one way they ask for the size their rows go to.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/codecs/codecs.h"

namespace platform {

// A sink that gathers every row into `image`, which it sets once the picture is accepted. It
// refuses a picture whose pixels would exceed `budget_bytes`. `image` must outlive the sink.
RowSink CollectRows(std::optional<Image>& image, std::uint64_t budget_bytes);

// Asks the request, once the facts are read, for the size the rows are to be reduced to; the
// stored size when it asks no reduction.
Size AskTarget(const DecodeRequest& request, const PictureFacts& facts);
// For a format that carries no metadata we read (BMP, GIF): its stored size as the facts, then
// AskTarget.
void TellStoredSize(const DecodeRequest& request, PictureFacts& facts, int width, int height);
// A whole-picture decode's request: `budget_bytes`, no stop, no reduction.
DecodeRequest WholePicture(std::uint64_t budget_bytes);

// The whole picture through a format's streaming decode, `decode(request, facts, sink)`.
template <class DecodeRows>
std::optional<Image> DecodeWhole(std::uint64_t budget_bytes, DecodeRows decode) {
  std::optional<Image> image;
  RowSink sink = CollectRows(image, budget_bytes);
  PictureFacts facts;
  if (!decode(WholePicture(budget_bytes), facts, sink)) {
    return std::nullopt;
  }
  return image;
}

}  // namespace platform
