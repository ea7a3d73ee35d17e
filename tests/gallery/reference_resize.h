// The resize done the plain way, over a whole picture held in memory: what the streaming resize
// and the thumbnails are checked against.
#pragma once

#include "platform/image/image.h"

namespace gallery {

// Both passes over the whole image, with the program's own axis weights and pass order: area
// averaging for 3 channels, the cubic for 4, each pass rounding to bytes, a pass that would keep
// its axis as it is left out. An image already of that size comes back as it is; a non-positive
// target gives an empty image.
platform::Image Resize(const platform::Image& src, int width, int height);

// A whole decoded picture resized to its thumbnail size.
platform::Image ThumbnailImage(const platform::Image& picture, int width);

}  // namespace gallery
