#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// windows.h spells LoadString as a macro for its own function; here it is this program's. Include this header
// after windows.h.
#ifdef LoadString
#undef LoadString
#endif

namespace vorlix {

// Indices into the string table; the language block is chosen by the ID offset alone.
enum TextIndex : unsigned {
    TXT_FILE_TYPE = 3,
    TXT_UPGRADED = 4,
    TXT_NEW_FIRMWARE = 5,
    TXT_TITLE = 6,
    TXT_USB_UPDATE = 12,
    TXT_INSTRUCTIONS = 14,
    TXT_CURRENT_IS = 15,
    // The dialog's failure messages; "%1" stands for what the message names.
    TXT_ACCESS_DENIED_LINUX = 16,    // the line in the window while access is missing
    TXT_ACCESS_DENIED_WINDOWS = 17,  // the same on Windows: another program holds the receiver
    TXT_STOPPED_ANSWERING = 18,      // %1: the percent the image had reached
    TXT_RECEIVER_GONE = 19,          // %1: the percent
    TXT_VERIFY_FAILED = 20,
    TXT_FILE_UNREADABLE = 21,
    TXT_NO_BOOT_MODE = 22,
    TXT_OPEN_FAILED = 23,
    TXT_RECEIVER_REFUSED = 24,
    TXT_SUPPORT_LOG = 25,  // %1: the support log's path
    TXT_INTERNAL_ERROR = 26,
    // The line in the window for a receiver that cannot be updated or identified.
    TXT_OTHER_TYPE = 27,  // %1: its type, "0x6009"
    TXT_NOT_ANSWERING = 28,
    TXT_FILE_EMPTY_BODY = 29,  // the file's header names a body of 0 bytes
    TXT_FILE_TOO_LARGE = 30,   // its header names a body over MAX_BODY_LENGTH
    // What a screen reader says about the controls whose text does not say it.
    TXT_PROGRESS_NAME = 31,         // the progress bar's accessible name
    TXT_PROGRESS_DESCRIPTION = 32,  // and its description
    TXT_BUTTON_DESCRIPTION = 33,    // the update button's description; its name is its text
    TXT_INFO_DESCRIPTION = 34,      // the line of instructions or notices
    TXT_CLOSE_DURING_RUN = 35,      // the question when the dialog is closed while an update runs
    // The captions of the message boxes' buttons, as the system would label them.
    TXT_OK = 36,
    TXT_CANCEL = 37,
    // The line in the window while another program holds the receiver; %1: ": vorlix-fw (pid 4242)", or
    // nothing when that program did not say who it is.
    TXT_RECEIVER_BUSY = 38,
    // The page (web/): what a browser adds to the dialog.
    TXT_WEB_CONNECT = 39,           // the button that opens the browser's device chooser
    TXT_WEB_SWITCHING = 40,         // after the boot request, while the receiver leaves and comes back
    TXT_WEB_GRANT_BOOT = 41,        // the receiver in boot mode is another device: one more click grants it
    TXT_WEB_GRANT_BUTTON = 42,      // the button for that second chooser
    TXT_WEB_BOOT_NOT_GRANTED = 43,  // the second chooser was closed or cancelled
    TXT_WEB_LOCAL_FILE = 44,        // the file never leaves the machine
    TXT_WEB_NO_WEBHID = 45,         // a browser without WebHID
    TXT_WEB_DOWNLOAD_TRACE = 46,    // the support log as a download
    TXT_WEB_RATE = 47,              // %1: the rate of the write in KB/s
    TXT_WEB_NOT_CONNECTED = 48,     // no receiver granted to the page yet
    TXT_WEB_DOWNLOADS = 49,         // the link to the programs for Linux and Windows
    TXT_WEB_CURRENT = 50,           // %1: the receiver's firmware version
    TXT_WEB_BOOT_MODE = 51,         // a receiver granted in boot mode: its version is unknown
    // The progress bar's accessible name during the write, and when it has ended (the bar is back at 0 by the
    // time a screen reader would read its value).
    TXT_WRITE_STARTED = 52,
    TXT_WRITE_DONE = 53,
    // The control that shows a failure box's line for support, folded away so that a screen reader does not
    // read the log's path out with the failure.
    TXT_SUPPORT_DETAILS = 54,
};

inline constexpr unsigned IDS_BASE_ZH = 129;
inline constexpr unsigned IDS_BASE_EN = 238;

// Windows language identifiers, which the rest of the program reasons in.
inline constexpr uint16_t LANG_ZH_CN = 0x0804;
inline constexpr uint16_t LANG_ZH_TW = 0x0404;
inline constexpr uint16_t LANG_ZH_HK = 0x0C04;
inline constexpr uint16_t LANG_EN_US = 0x0409;

// Texts that never go through the string table.
inline constexpr std::string_view PRODUCT_NOTE = "For Vorlix 2nd gen Torvane C 2.4G Wired Controller only";
inline constexpr std::string_view WRONG_TYPE_MESSAGE = "The firmware type is error!\n";
inline constexpr std::string_view FILE_FILTER_SUFFIX = "(*.dat)|*.dat||";

// The language identifier for a POSIX locale name such as "zh_CN.UTF-8"; unknown languages give en-US.
uint16_t LanguageFromLocaleName(std::string_view locale);
// The language the locale variables name: the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and
// LANG that is set; en-US when none is.
uint16_t LanguageFromLocaleVariables();
// The user's UI language as the system has it now. On Windows it is the user's setting; elsewhere the locale
// variables' (above).
uint16_t SystemUiLanguage();
// Where a part of the program that shows texts takes the UI language from. It is asked afresh for every text,
// so that a change of the setting shows at the next one; the program passes SystemUiLanguage, a test a fixed
// language.
using LanguageSource = std::function<uint16_t()>;

// The entry with this ID, or an empty string when there is none. On Windows it is loaded from the module's
// string table resource; elsewhere the table is compiled in.
std::string LoadString(unsigned id);
// The text of this index in this UI language: the Chinese block for Chinese (PRC), English for every other.
std::string LoadText(unsigned index, uint16_t language);
// Whether the product note is shown: for every language but Chinese (PRC).
bool ShowsProductNote(uint16_t language);

}  // namespace vorlix
