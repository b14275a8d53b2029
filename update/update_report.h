#pragma once

#include <cstdint>
#include <string>

#include "update/step_failure.h"

namespace vorlix {

// What writing an image tells as it goes: its steps, the bytes acknowledged, the failure that ends it. Called
// on the thread that runs the write. A console implements this alone; a dialog's widgets follow it through
// DialogUpdate.
class UpdateReport {
  public:
    virtual ~UpdateReport() = default;

    virtual void OnStep(UpdateStep /*step*/, const std::string& /*what*/) {}
    // Something the log should hold that is no failure (FINISH not answered after the image was verified).
    virtual void OnNote(UpdateStep /*step*/, const std::string& /*what*/) {}
    virtual void OnTransfer(uint32_t /*acknowledged*/, uint32_t /*total*/) {}
    // Every failed step, with its reason, for the log.
    virtual void OnFailure(const StepFailure& /*failure*/) {}
};

}  // namespace vorlix
