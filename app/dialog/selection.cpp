#include "app/dialog/selection.h"

#include <filesystem>
#include <optional>

#include "update/confirmation.h"

namespace vorlix {

std::string FirmwareFileFilter(uint16_t language) {
    return LoadText(TXT_FILE_TYPE, language) + std::string(FILE_FILTER_SUFFIX);
}

Selection SelectFirmware(UpdateView& view, uint32_t expectedType, VersionRecord deviceVersion,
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
    // refused at once, whatever its size, and gets no question.
    constexpr ImageRule typeRule[] = {ImageRule::ExpectedType};
    std::optional<ImageRejection> rejected;
    auto image = LoadFirmwareImage(*path, [&](const FirmwareImage& header) {
        rejected = JudgeFirmwareImage(header, expectedType, typeRule);
        return !rejected;
    });
    if (!image) {
        return stop(FailureCause::File, "read the firmware file", image.error());
    }
    if (rejected) {
        view.ShowMessage(std::string(WRONG_TYPE_MESSAGE), LoadText(TXT_TITLE, language()));
        return stop(FailureCause::WrongType, "check the firmware type", rejected->reason);
    }

    if (!view.AskConfirmation(ComposeConfirmation(image->header, deviceVersion, language()),
                              LoadText(TXT_TITLE, language()))) {
        view.DebugOutput("MessageBox == IDCANCEL\n");
        return stop(FailureCause::Cancelled, "confirm the update", "cancelled");
    }
    // The rest of the rules. A file that breaks one has still been confirmed: the update tells it once the
    // receiver is open, so that a receiver that cannot be opened is told first.
    auto accepted = AcceptImage(std::move(*image), expectedType);
    if (accepted) {
        s.image = std::move(*accepted);
    } else {
        s.refused = accepted.error();
    }
    s.chosen = true;
    return s;
}

}  // namespace vorlix
