/*
 * Creates the window's option controls and Generate button as standalone toolkit controls, each at
 * the place and with the text given by its entry in ui::kControls, and then sets their starting
 * states. Spec looks up those entries by number. CreateOptionControls first creates every control
 * and only then sets states and texts, so each SetState and SetText call acts on a control that
 * already exists.
 */
#include "tests/support/option_controls.h"

#include <string>

#include "gallery/controls.h"
#include "platform/toolkit/controls.h"
#include "ui/window.h"

namespace support {
namespace {

// The window's own table, so that a change of place or text there is the one the runs see.
const ui::ControlSpec& Spec(gallery::ControlNumber id) {
  // A linear scan of ui::kControls in which the first entry with a matching id wins.
  for (const ui::ControlSpec& spec : ui::kControls) {
    if (spec.id == id) {
      return spec;
    }
  }
  // A number with no entry gets a default-built spec with an empty rect and text. It is static, so
  // the returned reference stays valid after the call.
  static const ui::ControlSpec none{};
  return none;
}

}  // namespace

void CreateOptionControls() {
  using namespace gallery;
  platform::CreateTextField(kTitleField, Spec(kTitleField).rect);
  platform::CreateCheckBox(kThumbnailsCheck, Spec(kThumbnailsCheck).rect,
                           Spec(kThumbnailsCheck).text);
  platform::CreateSlider(kWidthSlider, Spec(kWidthSlider).rect, ui::kSliderMinimum,
                         ui::kSliderMaximum);
  platform::CreateSpin(kColumnsSpin, Spec(kColumnsSpin).rect, ui::kColumnsMinimum,
                       ui::kColumnsMaximum);
  platform::CreateOptionButton(kFixedColumnsOption, Spec(kFixedColumnsOption).rect,
                               Spec(kFixedColumnsOption).text);
  platform::CreateOptionButton(kAutoOption, Spec(kAutoOption).rect, Spec(kAutoOption).text);
  platform::CreateCheckBox(kWallpaperCheck, Spec(kWallpaperCheck).rect, Spec(kWallpaperCheck).text);
  platform::CreateCheckBox(kViewCheck, Spec(kViewCheck).rect, Spec(kViewCheck).text);
  platform::CreateButton(kGenerateButton, Spec(kGenerateButton).rect, Spec(kGenerateButton).text);
  // State 1 checks the three boxes and selects Auto, while kFixedColumnsOption stays unselected.
  for (ControlNumber check : {kThumbnailsCheck, kWallpaperCheck, kViewCheck, kAutoOption}) {
    platform::SetState(check, 1);
  }
  platform::SetState(kWidthSlider, ui::kSliderStart);
  platform::SetState(kColumnsSpin, ui::kColumnsStart);
  // The spin's value and its shown text are set separately, so that GetState and GetText both read
  // the start value.
  platform::SetText(kColumnsSpin, std::to_string(ui::kColumnsStart));
}

}  // namespace support
