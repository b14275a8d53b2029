// The resources of the Windows program, read back from the test executable, which links the same resource
// scripts as vorlix-update.exe: the string table against its shared source, the language choice, the dialog
// template control by control, the icon and the manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/win32/resource.h"
#include "res/dialog_template.h"
#include "res/udev_rule.h"
#include "text/texts.h"
#include "text/utf16.h"

namespace vorlix {
namespace {

struct Entry {
    unsigned id;
    const char* text;
};
constexpr Entry kSource[] = {
#define STRING_ENTRY(id, text) {id, text},
#include "res/string_table.inc"
#undef STRING_ENTRY
};

// The resource types, in their wide form whatever the build's character set.
const LPCWSTR kString = MAKEINTRESOURCEW(6);
const LPCWSTR kDialog = MAKEINTRESOURCEW(5);
const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);
const LPCWSTR kManifest = MAKEINTRESOURCEW(24);

constexpr WORD kResourceLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

std::span<const uint8_t> Resource(LPCWSTR type, LPCWSTR name, WORD language = kResourceLanguage) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, type, name, language);
    if (!found) {
        return {};
    }
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
    return {data, SizeofResource(module, found)};
}

TEST(Win32Resources, StringTableHoldsExactlyTheSharedSource) {
    std::set<unsigned> ids;
    for (const Entry& e : kSource) {
        ids.insert(e.id);
        EXPECT_EQ(LoadString(e.id), e.text) << "entry " << e.id;
        // String resources come in bundles of 16, named by id / 16 + 1.
        EXPECT_FALSE(Resource(kString, MAKEINTRESOURCEW(e.id / 16 + 1)).empty())
            << "entry " << e.id << " is not stored under Chinese (PRC)";
    }
    for (unsigned id = IDS_BASE_ZH; id < IDS_BASE_EN + 64; ++id) {
        if (!ids.contains(id)) {
            EXPECT_EQ(LoadString(id), "") << "entry " << id << " should be missing";
        }
    }
}

TEST(Win32Resources, TextsFollowTheUsersUiLanguageAtEveryCall) {
    const LANGID system = ::GetUserDefaultUILanguage();
    EXPECT_EQ(SystemUiLanguage(), system);
    // The test command runs this once per language it sets up, and says which one Windows should report.
    if (const char* expected = std::getenv("VORLIX_EXPECTED_UI_LANGUAGE"); expected && *expected) {
        EXPECT_EQ(system, std::strtoul(expected, nullptr, 16));
    }
    const unsigned base = system == LANG_ZH_CN ? IDS_BASE_ZH : IDS_BASE_EN;
    EXPECT_EQ(LoadText(TXT_TITLE, SystemUiLanguage()), LoadString(base + TXT_TITLE));
    EXPECT_EQ(LoadText(TXT_INSTRUCTIONS, SystemUiLanguage()), LoadString(base + TXT_INSTRUCTIONS));
    EXPECT_EQ(ShowsProductNote(SystemUiLanguage()), system != LANG_ZH_CN);

    const struct {
        uint16_t language;
        const char* upgraded;
        bool note;
    } cases[] = {{LANG_ZH_CN, "升级成功。", false},
                 {LANG_ZH_TW, "Firmware upgraded!", true},
                 {LANG_ZH_HK, "Firmware upgraded!", true},
                 {LANG_EN_US, "Firmware upgraded!", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(LoadText(TXT_UPGRADED, c.language), c.upgraded) << std::hex << c.language;
        EXPECT_EQ(ShowsProductNote(c.language), c.note) << std::hex << c.language;
        EXPECT_EQ(LoadText(13, c.language), "") << "a missing index";
    }
}

// A reader for the extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items).
class TemplateReader {
  public:
    explicit TemplateReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint16_t Word() { return Read<uint16_t>(); }
    uint32_t Dword() { return Read<uint32_t>(); }
    int16_t Short() { return Read<int16_t>(); }
    // A string or an ordinal (0xFFFF followed by the number), as the template stores names.
    std::string NameOrOrdinal() {
        if (Peek() == 0xFFFF) {
            Word();
            std::string ordinal = std::to_string(Word());
            ordinal.insert(ordinal.begin(), '#');
            return ordinal;
        }
        return Text();
    }
    std::string Text() {
        std::u16string text;
        while (uint16_t c = Word()) {
            text.push_back(static_cast<char16_t>(c));
        }
        return Utf8FromUtf16(text);
    }
    void AlignDword() { m_offset = (m_offset + 3) & ~size_t{3}; }
    void Skip(size_t n) { m_offset += n; }
    bool Failed() const { return m_failed; }

  private:
    uint16_t Peek() {
        const size_t at = m_offset;
        const uint16_t v = Word();
        m_offset = at;
        return v;
    }
    template <class T>
    T Read() {
        T v{};
        if (m_offset + sizeof v > m_bytes.size()) {
            m_failed = true;
            return v;
        }
        std::memcpy(&v, m_bytes.data() + m_offset, sizeof v);
        m_offset += sizeof v;
        return v;
    }
    std::span<const uint8_t> m_bytes;
    size_t m_offset = 0;
    bool m_failed = false;
};

std::string ClassName(const std::string& raw) {
    // Predefined classes may be stored by their atom.
    if (raw == "#128") {
        return "button";
    }
    if (raw == "#130") {
        return "static";
    }
    std::string lower = raw;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

TEST(Win32Resources, DialogTemplateHasTheControlsInTheirPlaces) {
    const auto bytes = Resource(kDialog, MAKEINTRESOURCEW(IDD_UPDATE_DIALOG));
    ASSERT_FALSE(bytes.empty()) << "dialog 102 is not stored under Chinese (PRC)";
    TemplateReader r(bytes);
    EXPECT_EQ(r.Word(), 1);       // dlgVer
    EXPECT_EQ(r.Word(), 0xFFFF);  // signature: an extended template
    r.Dword();                    // helpID
    EXPECT_EQ(r.Dword(), static_cast<uint32_t>(WS_EX_APPWINDOW));
    const uint32_t style = r.Dword();
    EXPECT_EQ(style & ~static_cast<uint32_t>(DS_SETFONT),
              static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
    EXPECT_TRUE(style & DS_SETFONT);
    EXPECT_FALSE(style & (WS_VISIBLE | DS_CENTER));
    const uint16_t items = r.Word();
    EXPECT_EQ(items, 5);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), DIALOG_WIDTH);
    EXPECT_EQ(r.Short(), DIALOG_HEIGHT);
    EXPECT_EQ(r.NameOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.NameOrOrdinal(), "");  // the standard dialog class
    EXPECT_EQ(r.Text(), "仅支持");
    EXPECT_EQ(r.Word(), 9);    // point size
    EXPECT_EQ(r.Word(), 400);  // normal weight
    const uint16_t italicAndCharset = r.Word();
    EXPECT_EQ(italicAndCharset & 0xFF, 0);  // not italic
    EXPECT_EQ(italicAndCharset >> 8, DEFAULT_CHARSET);
    EXPECT_EQ(r.Text(), "宋体");

    const DWORD visible = WS_CHILD | WS_VISIBLE;
    const struct {
        int32_t id;
        const char* className;
        int16_t x, y, cx, cy;
        DWORD style;
        const char* text;
    } expected[] = {
        {IDC_PROGRESS, "msctls_progress32", DIALOG_RECT_PROGRESS, visible | WS_BORDER, ""},
        {IDC_USB_UPDATE, "button", DIALOG_RECT_UPDATE_BUTTON,
         visible | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, "USB_Update"},
        {IDC_STATIC, "static", DIALOG_RECT_UPGRADED_LABEL, visible | WS_GROUP | SS_CENTER,
         "Firmware upgraded!"},
        {IDC_INFO, "static", DIALOG_RECT_INFO, visible | WS_GROUP | SS_LEFT, "静态"},
        {IDC_PRODUCT_NOTE, "static", DIALOG_RECT_PRODUCT_NOTE, visible | WS_GROUP | SS_CENTER, ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        r.AlignDword();
        r.Dword();                 // helpID
        EXPECT_EQ(r.Dword(), 0u);  // exStyle
        EXPECT_EQ(r.Dword(), e.style);
        EXPECT_EQ(r.Short(), e.x);
        EXPECT_EQ(r.Short(), e.y);
        EXPECT_EQ(r.Short(), e.cx);
        EXPECT_EQ(r.Short(), e.cy);
        EXPECT_EQ(static_cast<int32_t>(r.Dword()), e.id);
        EXPECT_EQ(ClassName(r.NameOrOrdinal()), e.className);
        EXPECT_EQ(r.NameOrOrdinal(), e.text);
        r.Skip(r.Word());  // creation data
    }
    EXPECT_FALSE(r.Failed()) << "the template ended early";
}

TEST(Win32Resources, OneIconOf32By32At32BitsAndTheManifest) {
    const auto group = Resource(kGroupIcon, MAKEINTRESOURCEW(IDI_APP_ICON));
    ASSERT_GE(group.size(), 6u + 14u) << "icon group 152 is not stored under Chinese (PRC)";
    TemplateReader r(group);
    EXPECT_EQ(r.Word(), 0);               // reserved
    EXPECT_EQ(r.Word(), 1);               // icons
    EXPECT_EQ(r.Word(), 1);               // one image
    EXPECT_EQ(r.Word(), 32 | (32 << 8));  // width, height
    r.Word();                             // colours, reserved
    EXPECT_EQ(r.Word(), 1);               // planes
    EXPECT_EQ(r.Word(), 32);              // bits per pixel
    EXPECT_TRUE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON)) != nullptr);

    const auto manifest = Resource(kManifest, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    ASSERT_FALSE(manifest.empty());
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_NE(text.find("urn:schemas-microsoft-com:asm.v1"), std::string::npos);
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    for (const char* wanted : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                               ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>",
                               "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
        EXPECT_NE(text.find(wanted), std::string::npos) << "the manifest lacks " << wanted;
    }
}

// What the manifest asks for is what the process gets, read back from its activation context: the common
// controls resolved to version 6, and the DPI awareness, which the dialog's thread then has, so that Windows
// lays the template out at each monitor's DPI rather than stretching a bitmap.
TEST(Win32Resources, TheManifestTakesEffect) {
    ACTCTX_SECTION_KEYED_DATA redirected{.cbSize = sizeof(ACTCTX_SECTION_KEYED_DATA)};
    EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                         L"comctl32.dll", &redirected))
        << "comctl32.dll is not redirected to the version 6 assembly";

    wchar_t setting[64] = {};
    SIZE_T length = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"dpiAwareness", setting, std::size(setting), &length));
    EXPECT_STREQ(setting, L"PerMonitorV2, PerMonitor");
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace vorlix
