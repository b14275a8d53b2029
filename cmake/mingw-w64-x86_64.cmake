# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, which gives std::thread).
# The executables are linked statically so that they need no mingw DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The tests run under Wine: ctest starts every test executable through it (the prefix comes from the test
# preset's environment).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
# The release executables go to users as they are: without their symbol tables they are less than half the size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Targets with a wWinMain entry point link with -municode (target_link_options in their own CMakeLists).
