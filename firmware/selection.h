#pragma once

#include <cstdint>
#include <string>

#include "firmware/firmware_header.h"
#include "firmware/firmware_image.h"
#include "firmware/step_failure.h"
#include "firmware/update_view.h"
#include "text/texts.h"

namespace vorlix {

inline constexpr uint32_t VERSION_UNSET = 0x5A5A5A5A;

// The confirmation text: the new version beside the current one, with beta numbers where they are nonzero.
std::string ComposeConfirmation(const FIRMWARE_HEADER& header, uint32_t deviceVersion, uint16_t language);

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
