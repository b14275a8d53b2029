// The page's module: the core at the procedure level, as the command line uses it, over WebHID. The page's
// script (web/page.js) calls these functions in the order of the dialog: identify, select (the file chooser,
// the header, the confirmation), the boot request, then the write; the wait for the boot-mode receiver
// between the last two is the script's, as only the user can grant that receiver to the page.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>

#include "app/dialog/failure_messages.h"
#include "app/dialog/selection.h"
#include "app/dialog/support_log.h"
#include "device/chid.h"
#include "device/webhid/webhid_bus.h"
#include "firmware/version_text.h"
#include "protocol/update_packet.h"
#include "protocol/update_protocol.h"
#include "text/texts.h"
#include "update/receiver_identity.h"
#include "update/update_procedure.h"

namespace vorlix {

namespace {

// clang-format off
EM_ASYNC_JS(int, page_choose_file, (char* name, int capacity), {
    const chosen = await Module.page.chooseFile();
    if (chosen === null) {
        return -1;
    }
    return stringToUTF8(chosen, name, capacity);
});
EM_ASYNC_JS(int, page_confirm, (const char* text), { return await Module.page.confirm(UTF8ToString(text)) ? 1 : 0; });
EM_ASYNC_JS(void, page_message, (const char* text, int failure), {
    await Module.page.message(UTF8ToString(text), failure !== 0);
});
EM_JS(void, page_progress, (int percent, double acknowledged, double total), {
    Module.page.progress(percent, acknowledged, total);
});
EM_JS(void, page_step, (int step, const char* what), { Module.page.step(step, UTF8ToString(what)); });
// clang-format on

// What the update asks of the window, carried to the page's script. The questions wait for the user on the
// browser's event loop.
class PageView final : public UpdateView {
  public:
    void OnStep(UpdateStep step, const std::string& what) override {
        if (step == UpdateStep::Write) {
            page_progress(0, 0, 0);
        }
        page_step(StepNumber(step), what.c_str());
    }
    void OnTransfer(uint32_t acknowledged, uint32_t total) override {
        page_progress(UpdateProcedure::ProgressPosition(acknowledged, total), acknowledged, total);
    }
    void OnFailure(const StepFailure&) override { page_progress(0, 0, 0); }
    void EnableUpdateButton(bool) override {}
    void SetCaption(const std::string&) override {}
    void SetProgress(int position) override { page_progress(position, -1, -1); }
    void ShowUpgradedLabel(bool) override {}
    std::optional<std::string> ChooseFirmwareFile(const std::string&, const std::string&) override {
        char name[1024];
        if (page_choose_file(name, sizeof name) < 0) {
            return std::nullopt;
        }
        return std::string(name);
    }
    bool AskConfirmation(const std::string& text, const std::string&) override {
        return page_confirm(text.c_str()) != 0;
    }
    void ShowMessage(const std::string& text, const std::string&) override { page_message(text.c_str(), 0); }
    void ShowFailureMessage(const std::string& text, const std::string&) override {
        page_message(text.c_str(), 1);
    }
    void DebugOutput(const std::string&) override {}
};

// One page's receiver and its support log, from the first identification on.
struct Session {
    uint16_t language = LANG_EN_US;
    WebHidBus webhid;
    LoggedBus logged = WithSupportLog(webhid, [](const char* name) -> std::optional<std::filesystem::path> {
        // The module's own in-memory folder; the page offers the log as a download.
        if (std::string(name) == "XDG_STATE_HOME") {
            return std::filesystem::path("/state");
        }
        return std::nullopt;
    });
    CHid hid{*logged.bus};
    UpdateProtocol protocol{hid};
    PageView view;
    ReceiverIdentity identity;
    std::optional<Selection> selection;
    std::string reply;  // the last text handed to the script
};

Session& TheSession() {
    static Session session;
    return session;
}

LanguageSource LanguageOf(Session& s) {
    return [&s] { return s.language; };
}

const char* Reply(std::string text) {
    Session& s = TheSession();
    s.reply = std::move(text);
    return s.reply.c_str();
}

const char* IdentifiedName(Identified what) {
    switch (what) {
        case Identified::Absent:
            return "absent";
        case Identified::AccessDenied:
            return "access_denied";
        case Identified::CannotOpen:
            return "cannot_open";
        case Identified::NoAnswer:
            return "no_answer";
        case Identified::OtherType:
            return "other_type";
        case Identified::Supported:
            return "supported";
    }
    return "absent";
}

// What the window says about the receiver found, in the dialog's texts.
std::string IdentityMessage(const ReceiverIdentity& id, uint16_t language) {
    switch (id.what) {
        case Identified::Absent:
        case Identified::Supported:
            return {};
        case Identified::OtherType:
            return FillIn(LoadText(TXT_OTHER_TYPE, language), Hex(id.type, 4));
        case Identified::AccessDenied:
        case Identified::CannotOpen:
            return LoadText(TXT_OPEN_FAILED, language);
        case Identified::NoAnswer:
            return LoadText(TXT_NOT_ANSWERING, language);
    }
    return {};
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

}  // namespace vorlix

using namespace vorlix;

extern "C" {

// The UI language from the browser's ("zh-CN"), mapped as the dialogs map the locale's: Chinese (PRC) gets
// the Chinese texts, every other language the English ones. Returns the language identifier.
EMSCRIPTEN_KEEPALIVE int vx_set_locale(const char* browserLanguage) {
    std::string name = browserLanguage;
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    TheSession().language = LanguageFromLocaleName(name);
    return TheSession().language;
}

// A text of the string table in the page's language.
EMSCRIPTEN_KEEPALIVE const char* vx_text(int index) {
    return Reply(LoadText(static_cast<unsigned>(index), TheSession().language));
}

// Looks at the receivers granted to the page and identifies the first; returns its state as JSON.
EMSCRIPTEN_KEEPALIVE const char* vx_identify() {
    Session& s = TheSession();
    s.identity = IdentifyReceiver(s.hid, s.protocol);
    const ReceiverIdentity& id = s.identity;
    std::string json = std::string("{\"what\":\"") + IdentifiedName(id.what) + "\",\"mode\":\"" +
                       (id.mode == ReceiverMode::Boot ? "boot" : "normal") + "\"";
    if (id.Supported() && id.mode == ReceiverMode::Normal) {
        json += ",\"version\":" + JsonString(id.version.Text());
    }
    json += ",\"message\":" + JsonString(IdentityMessage(id, s.language)) + "}";
    return Reply(std::move(json));
}

// The file chooser, the header's type, the confirmation with both versions, the rest of the rules: 1 when
// a file was chosen and confirmed, 0 when not (what the user was told, if anything, was told).
EMSCRIPTEN_KEEPALIVE int vx_select() {
    Session& s = TheSession();
    const VersionRecord deviceVersion = s.identity.Supported() && s.identity.mode == ReceiverMode::Normal
                                            ? s.identity.version
                                            : VersionRecord{};
    s.selection = SelectFirmware(s.view, SUPPORTED_FW_TYPE, deviceVersion, LanguageOf(s));
    return s.selection->chosen ? 1 : 0;
}

// The boot request to the receiver in normal mode; it leaves and comes back as another device.
EMSCRIPTEN_KEEPALIVE void vx_enter_boot() {
    TheSession().protocol.SendEnterBoot();
}

// The write of the selected file into the receiver in boot mode, verified and finished; the success or the
// failure told as the dialogs tell it. Returns RunOutcome::End.
EMSCRIPTEN_KEEPALIVE int vx_write() {
    Session& s = TheSession();
    if (!s.selection || !s.selection->chosen) {
        return static_cast<int>(RunOutcome::End::NotSelected);
    }
    // The receiver is looked for afresh, as in boot mode it is another device to the browser, and identified
    // (GET_TYPE) before anything is written, as the command line does after its boot request.
    s.hid.SetMatch({});
    s.identity = IdentifyReceiver(s.hid, s.protocol);
    if (!s.identity.Supported() || s.identity.mode != ReceiverMode::Boot) {
        std::string told = IdentityMessage(s.identity, s.language);
        if (told.empty()) {
            told = LoadText(TXT_OPEN_FAILED, s.language);
        }
        s.view.ShowFailureMessage(told, LoadText(TXT_TITLE, s.language));
        return static_cast<int>(RunOutcome::End::Failed);
    }
    UpdateProcedure procedure(s.hid, s.protocol, s.view);
    const Selection& sel = *s.selection;
    const RunOutcome r = sel.image ? procedure.WriteFirmware(*sel.image, StopToken{})
                                   : procedure.RefuseFirmware(*sel.refused, StopToken{});
    if (r.succeeded()) {
        s.view.SetProgress(0);
        s.view.ShowMessage(LoadText(TXT_UPGRADED, s.language), LoadText(TXT_TITLE, s.language));
    } else {
        s.logged.RecordFailure(r.failure, s.hid.DevicePath());
        if (auto text = FailureMessage(r.failure, "vorlix-update-trace.jsonl", s.language)) {
            s.view.ShowFailureMessage(*text, LoadText(TXT_TITLE, s.language));
        }
    }
    return static_cast<int>(r.end);
}

// Where the support log of this page is, in the module's file system (empty without one).
EMSCRIPTEN_KEEPALIVE const char* vx_trace_path() {
    return Reply(TheSession().logged.LogPath());
}

}  // extern "C"
