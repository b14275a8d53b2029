/*
 * Returns the dialog texts that are not in the string table, in Chinese only when the user's UI
 * language is LANG_ZH_CN and in English otherwise.
 */
#include "app/dialog_texts.h"

#include "app/texts.h"

namespace vorlix {

namespace {

bool Chinese() {
    // This is checked on every call, so a changed UI language shows in the next text asked for.
    return GetUserDefaultUILanguage() == LANG_ZH_CN;
}

std::string Pick(const char* english, const char* chinese) {
    return Chinese() ? chinese : english;
}

}  // namespace

std::string CloseDuringRunText() {
    return Pick(
        "An update is running. Stop it and close?\n\n"
        "The receiver stays in boot mode; the next start offers the update again.",
        "正在升级固件。要停止升级并关闭吗？\n\n接收器将停留在升级模式，下次启动时会再次提供升级。");
}

std::string OkButtonText() {
    return Pick("OK", "确定");
}

std::string CancelButtonText() {
    return Pick("Cancel", "取消");
}

}  // namespace vorlix
