#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/dialog/update_view.h"
#include "firmware/accepted_image.h"
#include "firmware/image_rules.h"
#include "text/texts.h"
#include "update/confirmation.h"
#include "update/step_failure.h"

namespace vorlix {

// "File type" + "(*.dat)|*.dat||" in this UI language.
std::string FirmwareFileFilter(uint16_t language);

struct Selection {
    bool chosen = false;  // a file of the expected type was chosen and confirmed
    // When chosen, the file as it was loaded when chosen (what the confirmation showed), judged by the rest
    // of the rules: accepted, or refused with the first it breaks, which the update tells at its step 3
    // (UpdateProcedure::RefuseFirmware).
    std::optional<AcceptedImage> image;
    std::optional<ImageRejection> refused;
    StepFailure failure;  // when not chosen: why
};

// Lets the user pick a firmware file, refuses one of the wrong type, asks for confirmation, and judges the
// confirmed file by the rest of the rules.
[[nodiscard]] Selection SelectFirmware(UpdateView& view, uint32_t expectedType, VersionRecord deviceVersion,
                                       const LanguageSource& language);

}  // namespace vorlix
