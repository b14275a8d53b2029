#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vorlix::test {

// Sets the locale variables for a test and puts the old values back afterwards. For the tests of how the
// variables are read; a run that only needs a language is given a FixedLanguage.
class LocaleGuard {
  public:
    struct Values {
        std::string language;
        std::string lcAll;
        std::string lcMessages;
        std::string lang;
    };

    LocaleGuard() {
        for (int i = 0; i < 4; ++i) {
            const char* v = std::getenv(kNames[i]);
            m_saved[i] = v ? std::optional<std::string>(v) : std::nullopt;
        }
    }
    ~LocaleGuard() {
        for (int i = 0; i < 4; ++i) {
            if (m_saved[i]) {
                SetVariable(kNames[i], m_saved[i]->c_str());
            } else {
                UnsetVariable(kNames[i]);
            }
        }
    }
    void Set(const Values& v) {
        const std::string* values[4] = {&v.language, &v.lcAll, &v.lcMessages, &v.lang};
        for (int i = 0; i < 4; ++i) {
            if (values[i]->empty()) {
                UnsetVariable(kNames[i]);
            } else {
                SetVariable(kNames[i], values[i]->c_str());
            }
        }
    }

  private:
#ifdef _WIN32
    // The C runtime's environment, which getenv reads; an empty value removes the variable.
    static void SetVariable(const char* name, const char* value) {
        _putenv_s(name, value);
    }
    static void UnsetVariable(const char* name) {
        _putenv_s(name, "");
    }
#else
    static void SetVariable(const char* name, const char* value) {
        setenv(name, value, 1);
    }
    static void UnsetVariable(const char* name) {
        unsetenv(name);
    }
#endif

    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_saved[4];
};

}  // namespace vorlix::test
