#pragma once

#include <cstdint>
#include <string>

#include "app/update_view.h"
#include "firmware/confirmation.h"
#include "firmware/firmware_image.h"
#include "firmware/step_failure.h"
#include "text/texts.h"

namespace vorlix {

// "File type" + "(*.dat)|*.dat||" in this UI language.
std::string FirmwareFileFilter(uint16_t language);

struct Selection {
    bool chosen = false;  // a file of the expected type was chosen and confirmed
    FirmwareImage image;  // the file as it was loaded when chosen: what the confirmation showed
    StepFailure failure;  // when not chosen: why
};

// Lets the user pick a firmware file, refuses one of the wrong type, and asks for confirmation.
Selection SelectFirmware(UpdateView& view, uint32_t expectedType, uint32_t deviceVersion,
                         const LanguageSource& language);

}  // namespace vorlix
