#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/build_paths.h"

namespace vorlix::test {

// Puts the C library under a comma-decimal locale (de_DE, as Qt sets it from the environment at start-up) for
// as long as it lives, from the folder that scripts/setup.sh makes it in, and back to "C" afterwards.
class CommaDecimalLocale {
  public:
    CommaDecimalLocale() {
#ifdef _WIN32
        m_active = std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
#else
        setenv("LOCPATH", TestLocalePath(), 1);
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
#endif
    }
    ~CommaDecimalLocale() {
        std::setlocale(LC_ALL, "C");
#ifndef _WIN32
        unsetenv("LOCPATH");
#endif
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Whether the locale is in force, and printf's "%.2f" of 2.15 is "2,15".
    bool Active() const {
        return m_active && std::string(std::localeconv()->decimal_point) == ",";
    }
    static std::string Missing() {
        return std::string("no de_DE.UTF-8 locale in ") + TestLocalePath() + ": run scripts/setup.sh";
    }

  private:
    bool m_active = false;
};

}  // namespace vorlix::test
