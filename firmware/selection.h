#pragma once

#include <cstdint>
#include <string>

#include "firmware/firmware_header.h"
#include "firmware/step_failure.h"
#include "firmware/update_view.h"

namespace vorlix {

inline constexpr uint32_t VERSION_UNSET = 0x5A5A5A5A;

// The confirmation text: the new version beside the current one, with beta numbers where they are nonzero.
std::string ComposeConfirmation(const FIRMWARE_HEADER& header, uint32_t deviceVersion);

// "File type" + "(*.dat)|*.dat||" in the user's language.
std::string FirmwareFileFilter();

struct Selection {
    bool chosen = false;  // a file of the expected type was chosen and confirmed
    std::string path;
    FIRMWARE_HEADER header;
    StepFailure failure;  // when not chosen: why
};

// Lets the user pick a firmware file, refuses one of the wrong type, and asks for confirmation.
Selection SelectFirmware(UpdateView& view, uint32_t expectedType, uint32_t deviceVersion);

}  // namespace vorlix
