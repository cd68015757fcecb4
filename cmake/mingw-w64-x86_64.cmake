# Cross-builds chansplit.exe for 64-bit Windows with Debian's mingw-w64
# (package g++-mingw-w64-x86-64). The posix thread model gives GoogleTest its
# std::mutex; -static leaves no runtime DLLs to ship beside the .exe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine when it is there (Debian's wine64 keeps its loader off the PATH).
find_program(CHANSPLIT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(CHANSPLIT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CHANSPLIT_WINE})
endif()
