#pragma once

#include <string>

namespace vorlix {

// Where and why an update stopped: the step of the procedure, what it was doing, and what happened.
struct StepFailure {
    int step = 0;
    std::string action;  // e.g. "chunk 212 of 1425 (offset 9752)"
    std::string reason;  // e.g. "not acknowledged after 20 reads (20 timed out, 0 did not match)"

    // "step 9, chunk 212 of 1425 (offset 9752): not acknowledged after 20 reads ..."
    std::string Describe() const { return "step " + std::to_string(step) + ", " + action + ": " + reason; }
};

}  // namespace vorlix
