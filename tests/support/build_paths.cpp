/*
 * Returns the locale folder that the build compiles in as VORLIX_TEST_LOCPATH.
 */
#include "tests/support/build_paths.h"

namespace vorlix::test {

const char* TestLocalePath() {
    return VORLIX_TEST_LOCPATH;
}

}  // namespace vorlix::test
