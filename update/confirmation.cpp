#include "update/confirmation.h"

#include <cstdio>

#include "text/texts.h"

namespace vorlix {

std::string ComposeConfirmation(const FIRMWARE_HEADER& header, VersionRecord deviceVersion,
                                uint16_t language) {
    // The numbers are formatted apart from the text: "%.02f" would follow the C library's locale, which a
    // toolkit may have set from the environment ("2,15" under de_DE).
    const std::string nv = VersionNumber(header.version);
    const unsigned nb = header.beta;
    const std::string cv = deviceVersion.Number();
    const unsigned cb = deviceVersion.Beta();
    const std::string l1 = LoadText(TXT_NEW_FIRMWARE, language);
    const std::string l2 = LoadText(TXT_CURRENT_IS, language);

    char text[512];
    if (nb != 0 && cb != 0) {
        std::snprintf(text, sizeof text, "%s %s beta%u %s %s beta%u\n", l1.c_str(), nv.c_str(), nb,
                      l2.c_str(), cv.c_str(), cb);
    } else if (nb != 0) {
        std::snprintf(text, sizeof text, "%s %s beta%u %s %s\n", l1.c_str(), nv.c_str(), nb, l2.c_str(),
                      cv.c_str());
    } else if (cb != 0) {
        std::snprintf(text, sizeof text, "%s %s %s %s beta%u\n", l1.c_str(), nv.c_str(), l2.c_str(),
                      cv.c_str(), cb);
    } else {
        std::snprintf(text, sizeof text, "%s %s %s %s\n", l1.c_str(), nv.c_str(), l2.c_str(), cv.c_str());
    }
    return text;
}

}  // namespace vorlix
