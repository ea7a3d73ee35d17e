// What the decoders share: their own sink for decoding a whole picture through the streaming
// path, and the one way they report what they learn.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/codecs/codecs.h"

namespace platform {

// A sink that gathers every row into `image`, which it sets once the picture is accepted. It
// refuses a picture whose pixels would exceed `budget_bytes`. `image` must outlive the sink.
RowSink CollectRows(std::optional<Image>& image, std::uint64_t budget_bytes);

// Hands `facts` to the sink's `learn`, when it has one; the second form for a format that
// carries no metadata we read (BMP, GIF).
void Learn(RowSink& sink, PictureFacts facts);
void Learn(RowSink& sink, int width, int height);

}  // namespace platform
