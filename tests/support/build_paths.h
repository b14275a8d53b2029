#pragma once

// Where the tests find what the build and the source tree hold. Each path is compiled into one small file of
// its own (tests/support/build_paths.cpp, tests/cli/cli_paths.cpp) and into no other object: an object that
// held an absolute path would differ in every clone, and the compiler cache could never reuse it.
namespace vorlix::test {

// The folder that scripts/setup.sh makes the comma-decimal locale in.
const char* TestLocalePath();

// The command line's tests (tests/cli): the firmware fixtures made by the build, the source tree, and the
// vorlix-fw that was built.
const char* CliFixtureDir();
const char* SourceDir();
const char* BuiltFwBinary();

}  // namespace vorlix::test
