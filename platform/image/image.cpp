/*
 * Keeps images in one process-wide map keyed by number. MakeImage builds a filled buffer, SetImage
 * stores under a chosen number, AddImage takes the lowest free number from kFirstAddedImage up,
 * and the rest look up or erase entries.
 */
#include "platform/image/image.h"

#include <map>
#include <utility>

namespace platform {
namespace {

// AddImage hands out numbers above every fixed one, so a banner never takes the number the tile
// will be stored under later.
constexpr ImageId kFirstAddedImage = kTileImage + 1;

std::map<ImageId, Image>& Store() {
  static std::map<ImageId, Image> store;
  return store;
}

}  // namespace

Image MakeImage(int width, int height, int channels, std::uint8_t fill) {
  Image image;
  if (width <= 0 || height <= 0 || channels <= 0) {
    return image;
  }
  image.width = width;
  image.height = height;
  image.channels = channels;
  // The product is taken in size_t, so a large width times height does not overflow int; 4 by 3
  // with 4 channels gives 48 bytes.
  image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                          static_cast<std::size_t>(channels),
                      fill);
  return image;
}

void SetImage(ImageId id, Image image) { Store()[id] = std::move(image); }

ImageId AddImage(Image image) {
  std::map<ImageId, Image>& store = Store();
  ImageId id = kFirstAddedImage;
  // Keys are sorted, so walking consecutive keys from lower_bound stops at the first gap: with 15
  // and 16 taken, id ends at 17.
  for (auto it = store.lower_bound(id); it != store.end() && it->first == id; ++it) {
    ++id;
  }
  store.emplace(id, std::move(image));
  return id;
}

Image* FindImage(ImageId id) {
  std::map<ImageId, Image>& store = Store();
  const auto it = store.find(id);
  return it == store.end() ? nullptr : &it->second;
}

void ReleaseImage(ImageId id) { Store().erase(id); }

void ReleaseAllImages() { Store().clear(); }

}  // namespace platform
