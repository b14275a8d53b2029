/*
 * Builds the busy-receiver line, adding ": holder" when the holder is known; it is empty unless
 * the last Take found the receiver busy.
 */
#include "app/dialog/dialog_lock.h"

#include "app/dialog/failure_messages.h"
#include "text/texts.h"

namespace vorlix {

std::string DialogLock::Notice(uint16_t language) const {
    if (!m_busy) {
        return {};
    }
    return FillIn(LoadText(TXT_RECEIVER_BUSY, language), m_busy->empty() ? std::string() : ": " + *m_busy);
}

}  // namespace vorlix
