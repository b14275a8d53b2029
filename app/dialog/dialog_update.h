#pragma once

#include <cstdint>
#include <utility>

#include "app/dialog/update_view.h"
#include "device/chid.h"
#include "protocol/update_protocol.h"
#include "text/texts.h"
#include "update/update_procedure.h"

namespace vorlix {

// One click's update in a dialog, from the file dialog to "Firmware upgraded!": the file chosen and
// confirmed, then written, with the dialog's widgets following the write (the button, the bar, the label).
class DialogUpdate {
  public:
    // `language`: the texts' UI language, asked afresh for every text.
    DialogUpdate(CHid& hid, UpdateProtocol& protocol, UpdateView& view, LanguageSource language)
        : m_hid(hid), m_protocol(protocol), m_view(view), m_language(std::move(language)) {}

    [[nodiscard]] RunOutcome RunUpdate(VersionRecord deviceVersion, StopToken stop);

  private:
    CHid& m_hid;
    UpdateProtocol& m_protocol;
    UpdateView& m_view;
    const LanguageSource m_language;
};

}  // namespace vorlix
