#pragma once

#include <cstdint>
#include <string>

#include "firmware/firmware_header.h"
#include "firmware/version_text.h"

namespace vorlix {

// The confirmation text: the new version beside the current one, with beta numbers where they are nonzero.
std::string ComposeConfirmation(const FIRMWARE_HEADER& header, VersionRecord deviceVersion,
                                uint16_t language);

}  // namespace vorlix
