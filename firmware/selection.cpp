#include "firmware/selection.h"

#include <cstdio>
#include <filesystem>

#include "app/texts.h"

namespace vorlix {

std::string ComposeConfirmation(const FIRMWARE_HEADER& header, uint32_t deviceVersion) {
    const double nv = header.version / 100.0;
    const unsigned nb = header.beta;
    const double cv = (deviceVersion & 0xFFFF) / 100.0;
    const unsigned cb = deviceVersion >> 16;
    const std::string l1 = LoadText(TXT_NEW_FIRMWARE);
    const std::string l2 = LoadText(TXT_CURRENT_IS);

    char text[512];
    if (nb != 0 && cb != 0) {
        std::snprintf(text, sizeof text, "%s %.02f beta%u %s %.02f beta%u\n", l1.c_str(), nv, nb, l2.c_str(),
                      cv, cb);
    } else if (nb != 0) {
        std::snprintf(text, sizeof text, "%s %.02f beta%u %s %.02f\n", l1.c_str(), nv, nb, l2.c_str(), cv);
    } else if (cb != 0) {
        std::snprintf(text, sizeof text, "%s %.02f %s %.02f beta%u\n", l1.c_str(), nv, l2.c_str(), cv, cb);
    } else {
        std::snprintf(text, sizeof text, "%s %.02f %s %.02f\n", l1.c_str(), nv, l2.c_str(), cv);
    }
    return text;
}

std::string FirmwareFileFilter() {
    return LoadText(TXT_FILE_TYPE) + std::string(FILE_FILTER_SUFFIX);
}

Selection SelectFirmware(UpdateView& view, uint32_t expectedType, uint32_t deviceVersion) {
    Selection s;
    auto stop = [&](std::string action, std::string reason) {
        s.failure = {1, std::move(action), std::move(reason)};
        return s;
    };

    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();  // no folder when it is unknown
    auto path = view.ChooseFirmwareFile(FirmwareFileFilter(), ec ? std::string() : folder);
    if (!path) {
        return stop("choose a firmware file", "cancelled");
    }
    s.path = *path;

    auto header = ReadHeader(s.path);
    if (!header) {
        return stop("read the firmware header", header.error());
    }
    s.header = *header;

    if (s.header.type != expectedType) {
        view.ShowMessage(std::string(WRONG_TYPE_MESSAGE), LoadText(TXT_TITLE));
        char reason[96];
        std::snprintf(reason, sizeof reason, "the firmware type is 0x%08X, expected 0x%04X", s.header.type,
                      expectedType);
        return stop("check the firmware type", reason);
    }

    if (!view.AskConfirmation(ComposeConfirmation(s.header, deviceVersion), LoadText(TXT_TITLE))) {
        view.DebugOutput("MessageBox == IDCANCEL\n");
        return stop("confirm the update", "cancelled");
    }
    s.chosen = true;
    return s;
}

}  // namespace vorlix
