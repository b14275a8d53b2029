#include "firmware/selection.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "firmware/image_rules.h"
#include "firmware/version_text.h"

namespace vorlix {

std::string ComposeConfirmation(const FIRMWARE_HEADER& header, uint32_t deviceVersion, uint16_t language) {
    // The numbers are formatted apart from the text: "%.02f" would follow the C library's locale, which a
    // toolkit may have set from the environment ("2,15" under de_DE).
    const std::string nv = VersionNumber(header.version);
    const unsigned nb = header.beta;
    const std::string cv = VersionNumber(deviceVersion & 0xFFFF);
    const unsigned cb = deviceVersion >> 16;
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

std::string FirmwareFileFilter(uint16_t language) {
    return LoadText(TXT_FILE_TYPE, language) + std::string(FILE_FILTER_SUFFIX);
}

Selection SelectFirmware(UpdateView& view, uint32_t expectedType, uint32_t deviceVersion,
                         const LanguageSource& language) {
    Selection s;
    auto stop = [&](FailureCause cause, std::string action, std::string reason) {
        s.failure = {UpdateStep::Select, cause, std::move(action), std::move(reason)};
        return s;
    };

    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();  // no folder when it is unknown
    auto path = view.ChooseFirmwareFile(FirmwareFileFilter(language()), ec ? std::string() : folder);
    if (!path) {
        return stop(FailureCause::Cancelled, "choose a firmware file", "cancelled");
    }

    // The type is judged from the header before any of the body is read: a file that is not firmware is
    // refused at once, whatever its size. The rest of the file's rules come where the update meets them.
    constexpr ImageRule typeRule[] = {ImageRule::ExpectedType};
    std::optional<ImageRejection> rejected;
    auto image = LoadFirmwareImage(*path, [&](const FirmwareImage& header) {
        rejected = JudgeFirmwareImage(header, expectedType, typeRule);
        return !rejected;
    });
    if (!image) {
        return stop(FailureCause::File, "read the firmware file", image.error());
    }
    s.image = std::move(*image);
    if (rejected) {
        view.ShowMessage(std::string(WRONG_TYPE_MESSAGE), LoadText(TXT_TITLE, language()));
        return stop(FailureCause::WrongType, "check the firmware type", rejected->reason);
    }

    if (!view.AskConfirmation(ComposeConfirmation(s.image.header, deviceVersion, language()),
                              LoadText(TXT_TITLE, language()))) {
        view.DebugOutput("MessageBox == IDCANCEL\n");
        return stop(FailureCause::Cancelled, "confirm the update", "cancelled");
    }
    s.chosen = true;
    return s;
}

}  // namespace vorlix
