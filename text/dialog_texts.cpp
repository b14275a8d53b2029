/*
 * Supplies dialog texts in UTF-8: the question asked when closing during an update, and the
 * message box button captions. Chinese is used only for LANG_ZH_CN; every other language
 * identifier gets English.
 */
#include "text/dialog_texts.h"

#include "text/texts.h"

namespace vorlix {

namespace {

std::string Pick(uint16_t language, const char* english, const char* chinese) {
    // zh_TW and zh_HK fall to English here too, which matches the block LoadText picks for them.
    return language == LANG_ZH_CN ? chinese : english;
}

}  // namespace

std::string CloseDuringRunText(uint16_t language) {
    return Pick(language,
                "An update is running. Stop it and close?\n\n"
                "The receiver stays in boot mode; the next start offers the update again.",
                "正在升级固件。要停止升级并关闭吗？\n\n接收器将停留在升级模式，下次启动时会再次提供升级。");
}

std::string OkButtonText(uint16_t language) {
    return Pick(language, "OK", "确定");
}

std::string CancelButtonText(uint16_t language) {
    return Pick(language, "Cancel", "取消");
}

}  // namespace vorlix
