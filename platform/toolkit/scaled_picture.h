// Pictures drawn for windows that Qt scales, so an image control stays as sharp as the text.
#pragma once

#include "platform/image/image.h"
#include "platform/toolkit/controls.h"

namespace platform {

// Gives image control `id` the same picture drawn with `ratio` pixels to the logical pixel (its
// own picture has one): `picture` covers the control's logical size, rounded up to whole pixels.
// From then on the control is painted, on a window scaled by a ratio above 1, from the picture
// made for that ratio, pixel for pixel; for a ratio none was made for, from the next larger one
// (or the largest) resampled once to that ratio. Does nothing for a number that holds no image
// control, an empty picture or a ratio not above 1. The pictures go with the control.
void AddScaledPicture(ControlId id, double ratio, const Image& picture);

}  // namespace platform
