#include "platform/codecs/colour.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <lcms2.h>
#include <new>
#include <type_traits>
#include <vector>

namespace platform {

// The colours met in pictures of one profile of lookup tables, and what they became. lcms2's
// 8-bit transform of such a profile took 24 ns a pixel here, against 8 for a matrix profile, and
// converting every pixel of a picture rather than its thumbnail's at that price doubled the time
// of a PNG. But pictures repeat their colours, drawings and gradients most of all, and a colour
// found here costs a small part of what lcms2 takes for it. Kept per thread with the transform it
// belongs to, so one thread alone writes it.
struct ColourMemo {
  static constexpr int kBits = 18;  // 2 MiB, a camera photo's colours mostly kept
  // By a hash of the colour: the colour plus one, above the blue, green and red it became; 0
  // when empty.
  std::vector<std::uint64_t> slots = std::vector<std::uint64_t>(std::size_t{1} << kBits);
};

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

// A transform to sRGB, and what it goes through.
struct Transform {
  std::shared_ptr<void> transform;   // null: lcms2 refused the profile
  bool tables = false;               // lookup tables rather than a matrix and curves
  std::shared_ptr<ColourMemo> memo;  // for tables from 8-bit blue-green-red
};

struct KeptTransform {
  std::vector<std::uint8_t> profile;
  cmsUInt32Number input = 0;
  Transform made;
};

// A context of its own per thread: workers decoding ahead never share lcms2 state.
struct ThreadColour {
  Context context;
  std::vector<KeptTransform> kept;  // most recently used first
};

thread_local ThreadColour thread_colour;

// Whether lcms2 converts from `profile`, relative colorimetric, through lookup tables: it takes a
// floating-point table of that intent first, then a 16-bit one of that intent or else the
// perceptual one, and the matrix and curves only when there is none of those.
bool ConvertsThroughTables(cmsHPROFILE profile) {
  return cmsIsTag(profile, cmsSigDToB1Tag) || cmsIsTag(profile, cmsSigAToB1Tag) ||
         cmsIsTag(profile, cmsSigAToB0Tag) || !cmsIsMatrixShaper(profile);
}

Transform MakeTransform(const Context& context, std::span<const std::uint8_t> profile,
                        cmsUInt32Number input, cmsUInt32Number output, cmsUInt32Number flags) {
  const Profile source(cmsOpenProfileFromMemTHR(context.get(), profile.data(),
                                                static_cast<cmsUInt32Number>(profile.size())));
  const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
  if (!source || !srgb) {
    return {};
  }
  // Relative colorimetric without black point compensation, as browsers convert.
  void* transform = cmsCreateTransformTHR(context.get(), source.get(), input, srgb.get(), output,
                                          INTENT_RELATIVE_COLORIMETRIC, flags);
  if (transform == nullptr) {
    return {};
  }
  Transform made{std::shared_ptr<void>(transform, TransformDeleter{context}),
                 ConvertsThroughTables(source.get()), nullptr};
  if (made.tables && input == TYPE_BGR_8) {
    made.memo = std::make_shared<ColourMemo>();
  }
  return made;
}

// The transform from `profile` in `input` to sRGB in `output`, made once per thread; its
// transform is null when lcms2 refuses it.
Transform TransformFor(std::span<const std::uint8_t> profile, cmsUInt32Number input,
                       cmsUInt32Number output, cmsUInt32Number flags) {
  ThreadColour& colour = thread_colour;
  if (!colour.context) {
    cmsContext made = cmsCreateContext(nullptr, nullptr);
    if (made == nullptr) {
      return {};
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
    return colour.kept.front().made;
  }
  std::rotate(colour.kept.begin(), found, found + 1);
  return colour.kept.front().made;
}

}  // namespace

std::size_t WholeProfileSize(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kTagTableBytes = 4;  // the tag count, right after the header
  constexpr std::uint64_t kTagEntryBytes = 12;
  constexpr std::uint32_t kSmallestTag = 4;  // a tag holds its type's signature at least
  if (bytes.size() < kHeaderBytes + kTagTableBytes) {
    return 0;
  }
  const std::uint64_t declared = Signature(bytes, 0);
  const std::uint64_t tags = Signature(bytes, kHeaderBytes);
  if (declared < kHeaderBytes + kTagTableBytes || declared > bytes.size() ||
      kHeaderBytes + kTagTableBytes + tags * kTagEntryBytes > declared) {
    return 0;
  }
  for (std::uint64_t i = 0; i < tags; ++i) {
    const std::size_t entry = kHeaderBytes + kTagTableBytes + i * kTagEntryBytes;
    const std::uint64_t offset = Signature(bytes, entry + 4);
    const std::uint32_t size = Signature(bytes, entry + 8);
    if (size < kSmallestTag || offset + size > declared) {
      return 0;
    }
  }
  return static_cast<std::size_t>(declared);
}

ProfileSpace ProfileColourSpace(std::span<const std::uint8_t> profile) {
  if (profile.empty() || profile.size() > kMaxProfileBytes ||
      WholeProfileSize(profile) != profile.size() || Signature(profile, 36) != cmsMagicNumber) {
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

SrgbConverter::SrgbConverter(std::span<const std::uint8_t> profile, int channels)
    : channels_(channels) {
  if (channels != 3 && channels != 4) {
    return;
  }
  try {
    switch (ProfileColourSpace(profile)) {
      case ProfileSpace::kGrey: {
        // lcms2's optimised 8-bit path rounds dark greys through a steep curve (linear 4 of 255
        // came out as 25 in sRGB, not 34); for 256 values the exact path costs nothing. A grey
        // profile only bends the tone scale, so a table of the 256 greys converts any pixel
        // whose first channel holds the grey.
        const Transform made = TransformFor(profile, TYPE_GRAY_8, TYPE_BGR_8, cmsFLAGS_NOOPTIMIZE);
        if (!made.transform) {
          return;
        }
        std::array<std::uint8_t, 256> greys;
        for (int v = 0; v < 256; ++v) {
          greys[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
        }
        cmsDoTransform(made.transform.get(), greys.data(), grey_table_.data(), 256);
        grey_ = true;
        transform_ = made.transform;
        before_scaling_ = made.tables;
        return;
      }
      case ProfileSpace::kRgb: {
        const bool alpha = channels == 4;
        const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
        Transform made = TransformFor(profile, format, format, alpha ? cmsFLAGS_COPY_ALPHA : 0);
        if (made.tables && alpha) {
          // Tables convert colours remembered, alpha or not.
          made = TransformFor(profile, TYPE_BGR_8, TYPE_BGR_8, 0);
        }
        transform_ = made.transform;
        memo_ = made.memo;
        before_scaling_ = made.tables;
        return;
      }
      default:
        return;
    }
  } catch (const std::bad_alloc&) {
    transform_ = nullptr;
  }
}

void SrgbConverter::Convert(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  if (memo_) {
    ConvertRemembered(in, out, pixels);
    return;
  }
  if (!grey_) {
    // lcms2 reads each pixel before it writes it, so `in` may be `out`.
    cmsDoTransform(transform_.get(), in, out, static_cast<cmsUInt32Number>(pixels));
    return;
  }
  const std::size_t channels = static_cast<std::size_t>(channels_);
  for (std::size_t i = 0; i < pixels; ++i, in += channels, out += channels) {
    const std::size_t grey = in[0];
    if (channels == 4) {
      out[3] = in[3];
    }
    std::memcpy(out, &grey_table_[grey * 3], 3);
  }
}

void SrgbConverter::ConvertRemembered(const std::uint8_t* in, std::uint8_t* out,
                                      std::size_t pixels) {
  constexpr int kShift = 32 - ColourMemo::kBits;
  const std::size_t channels = static_cast<std::size_t>(channels_);
  std::uint64_t* slots = memo_->slots.data();
  // The colours not met before go to lcms2 together: it costs far more called a pixel at a time.
  unknown_.clear();
  unknown_at_.clear();
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = in + i * channels;
    std::uint8_t* q = out + i * channels;
    const std::uint32_t colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    const std::uint64_t slot = slots[(colour * 2654435761u) >> kShift];
    if (slot >> 32 != colour + 1) {
      unknown_.insert(unknown_.end(), p, p + 3);
      unknown_at_.push_back({i, colour});
    } else {
      q[0] = static_cast<std::uint8_t>(slot);
      q[1] = static_cast<std::uint8_t>(slot >> 8);
      q[2] = static_cast<std::uint8_t>(slot >> 16);
    }
    if (channels == 4) {
      q[3] = p[3];
    }
  }
  if (unknown_at_.empty()) {
    return;
  }
  // In place: each colour was taken out before anything was written over it.
  cmsDoTransform(transform_.get(), unknown_.data(), unknown_.data(),
                 static_cast<cmsUInt32Number>(unknown_at_.size()));
  for (std::size_t k = 0; k < unknown_at_.size(); ++k) {
    const std::uint8_t* shown = &unknown_[k * 3];
    const auto [at, colour] = unknown_at_[k];
    std::memcpy(out + at * channels, shown, 3);
    slots[(colour * 2654435761u) >> kShift] = std::uint64_t{colour + 1} << 32 |
                                              std::uint32_t{shown[2]} << 16 |
                                              std::uint32_t{shown[1]} << 8 | shown[0];
  }
}

bool ConvertToSrgb(Image& image, std::span<const std::uint8_t> profile) {
  if (image.empty() || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() < image.stride() * static_cast<std::size_t>(image.height)) {
    return false;
  }
  SrgbConverter converter(profile, image.channels);
  if (!converter.ok()) {
    return false;
  }
  converter.Convert(image.pixels.data(), image.pixels.data(),
                    static_cast<std::size_t>(image.width) * image.height);
  return true;
}

CmykConverter::CmykConverter(std::span<const std::uint8_t> profile, bool inverted) {
  if (ProfileColourSpace(profile) != ProfileSpace::kCmyk) {
    return;
  }
  try {
    // lcms2's "reversed" CMYK flavour is Adobe's: 0 is full ink.
    transform_ =
        TransformFor(profile, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGR_8, 0).transform;
  } catch (const std::bad_alloc&) {
    transform_ = nullptr;
  }
}

void CmykConverter::Convert(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t pixels) const {
  cmsDoTransform(transform_.get(), cmyk, bgr, static_cast<cmsUInt32Number>(pixels));
}

}  // namespace platform
