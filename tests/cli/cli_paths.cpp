/*
 * Returns the fixture directory, the source directory and the firmware binary path that the
 * VORLIX_ macros name.
 */
#include "tests/support/build_paths.h"

namespace vorlix::test {

const char* CliFixtureDir() {
    return VORLIX_FIXTURE_DIR;
}

const char* SourceDir() {
    return VORLIX_SOURCE_DIR;
}

const char* BuiltFwBinary() {
    return VORLIX_FW_BINARY;
}

}  // namespace vorlix::test
