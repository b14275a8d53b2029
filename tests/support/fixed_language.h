#pragma once

#include <cstdint>

#include "app/dialog/update_controller.h"
#include "text/texts.h"

namespace vorlix::test {

// A UI language that stays as given, in place of the user's setting: the tests' runs, threads and all, read
// it without touching the process's environment.
inline LanguageSource FixedLanguage(uint16_t language) {
    return [language] { return language; };
}

// The controller's options with the texts in this language.
inline ControllerOptions InLanguage(uint16_t language, ControllerOptions options = {}) {
    options.language = FixedLanguage(language);
    return options;
}

}  // namespace vorlix::test
