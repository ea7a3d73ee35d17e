#include "platform/codecs/colour.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <lcms2.h>
#include <new>
#include <type_traits>
#include <vector>

namespace platform {
namespace {

// Transforms kept per thread: a folder's pictures mostly share one profile (a camera's Adobe RGB,
// a phone's Display P3), and building a transform costs far more than running it on a thumbnail.
constexpr std::size_t kKeptTransforms = 8;
constexpr std::size_t kHeaderBytes = 128;

std::uint32_t Signature(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

struct ContextDeleter {
  void operator()(std::remove_pointer_t<cmsContext>* context) const { cmsDeleteContext(context); }
};
using Context = std::shared_ptr<std::remove_pointer_t<cmsContext>>;

// Transforms go before the context they were made in: each one's deleter holds the context.
struct TransformDeleter {
  Context context;
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// lcms2 reports a refused profile through this; the run prints nothing of a picture's damage.
void IgnoreError(cmsContext, cmsUInt32Number, const char*) {}

struct KeptTransform {
  std::vector<std::uint8_t> profile;
  cmsUInt32Number input = 0;
  std::shared_ptr<void> transform;  // null: lcms2 refused the profile
};

// A context of its own per thread: workers decoding ahead never share lcms2 state.
struct ThreadColour {
  Context context;
  std::vector<KeptTransform> kept;  // most recently used first
};

thread_local ThreadColour thread_colour;

std::shared_ptr<void> MakeTransform(const Context& context, std::span<const std::uint8_t> profile,
                                    cmsUInt32Number input, cmsUInt32Number output,
                                    cmsUInt32Number flags) {
  const Profile source(cmsOpenProfileFromMemTHR(context.get(), profile.data(),
                                                static_cast<cmsUInt32Number>(profile.size())));
  const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
  if (!source || !srgb) {
    return nullptr;
  }
  // Relative colorimetric without black point compensation, as browsers convert.
  void* transform = cmsCreateTransformTHR(context.get(), source.get(), input, srgb.get(), output,
                                          INTENT_RELATIVE_COLORIMETRIC, flags);
  if (transform == nullptr) {
    return nullptr;
  }
  return std::shared_ptr<void>(transform, TransformDeleter{context});
}

// The transform from `profile` in `input` to sRGB in `output`, made once per thread; null when
// lcms2 refuses it.
std::shared_ptr<void> TransformFor(std::span<const std::uint8_t> profile, cmsUInt32Number input,
                                   cmsUInt32Number output, cmsUInt32Number flags) {
  ThreadColour& colour = thread_colour;
  if (!colour.context) {
    cmsContext made = cmsCreateContext(nullptr, nullptr);
    if (made == nullptr) {
      return nullptr;
    }
    colour.context = Context(made, ContextDeleter{});
    cmsSetLogErrorHandlerTHR(made, IgnoreError);
  }
  const auto same = [&](const KeptTransform& k) {
    return k.input == input && k.profile.size() == profile.size() &&
           std::equal(profile.begin(), profile.end(), k.profile.begin());
  };
  auto found = std::find_if(colour.kept.begin(), colour.kept.end(), same);
  if (found == colour.kept.end()) {
    KeptTransform made{{profile.begin(), profile.end()},
                       input,
                       MakeTransform(colour.context, profile, input, output, flags)};
    if (colour.kept.size() == kKeptTransforms) {
      colour.kept.pop_back();
    }
    colour.kept.insert(colour.kept.begin(), std::move(made));
    return colour.kept.front().transform;
  }
  std::rotate(colour.kept.begin(), found, found + 1);
  return colour.kept.front().transform;
}

// A grey profile only bends the tone scale, so a table of the 256 greys in sRGB converts any
// pixel whose first channel holds the grey, whatever else it carries.
bool ConvertGreyToSrgb(Image& image, std::span<const std::uint8_t> profile) {
  // lcms2's optimised 8-bit path rounds dark greys through a steep curve (linear 4 of 255 came
  // out as 25 in sRGB, not 34); for 256 values the exact path costs nothing.
  const std::shared_ptr<void> transform =
      TransformFor(profile, TYPE_GRAY_8, TYPE_BGR_8, cmsFLAGS_NOOPTIMIZE);
  if (!transform) {
    return false;
  }
  std::array<std::uint8_t, 256> greys;
  std::array<std::uint8_t, 256 * 3> table;
  for (int v = 0; v < 256; ++v) {
    greys[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  }
  cmsDoTransform(transform.get(), greys.data(), table.data(), 256);
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  std::uint8_t* p = image.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, p += image.channels) {
    std::memcpy(p, &table[std::size_t{p[0]} * 3], 3);
  }
  return true;
}

}  // namespace

ProfileSpace ProfileColourSpace(std::span<const std::uint8_t> profile) {
  if (profile.size() < kHeaderBytes || profile.size() > kMaxProfileBytes ||
      Signature(profile, 36) != cmsMagicNumber) {
    return ProfileSpace::kOther;
  }
  switch (Signature(profile, 12)) {
    case cmsSigInputClass:
    case cmsSigDisplayClass:
    case cmsSigOutputClass:
    case cmsSigColorSpaceClass:
      break;
    default:
      return ProfileSpace::kOther;
  }
  switch (Signature(profile, 16)) {
    case cmsSigGrayData:
      return ProfileSpace::kGrey;
    case cmsSigRgbData:
      return ProfileSpace::kRgb;
    case cmsSigCmykData:
      return ProfileSpace::kCmyk;
    default:
      return ProfileSpace::kOther;
  }
}

bool ConvertToSrgb(Image& image, std::span<const std::uint8_t> profile) {
  if (image.empty() || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() < image.stride() * static_cast<std::size_t>(image.height)) {
    return false;
  }
  try {
    switch (ProfileColourSpace(profile)) {
      case ProfileSpace::kGrey:
        return ConvertGreyToSrgb(image, profile);
      case ProfileSpace::kRgb: {
        const bool alpha = image.channels == 4;
        const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
        const std::shared_ptr<void> transform =
            TransformFor(profile, format, format, alpha ? cmsFLAGS_COPY_ALPHA : 0);
        if (!transform) {
          return false;
        }
        // lcms2 reads each pixel before it writes it, so the image converts in place.
        cmsDoTransform(transform.get(), image.pixels.data(), image.pixels.data(),
                       static_cast<cmsUInt32Number>(image.width) * image.height);
        return true;
      }
      default:
        return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

CmykConverter::CmykConverter(std::span<const std::uint8_t> profile, bool inverted) {
  if (ProfileColourSpace(profile) != ProfileSpace::kCmyk) {
    return;
  }
  try {
    // lcms2's "reversed" CMYK flavour is Adobe's: 0 is full ink.
    transform_ = TransformFor(profile, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGR_8, 0);
  } catch (const std::bad_alloc&) {
    transform_ = nullptr;
  }
}

void CmykConverter::Convert(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t pixels) const {
  cmsDoTransform(transform_.get(), cmyk, bgr, static_cast<cmsUInt32Number>(pixels));
}

}  // namespace platform
