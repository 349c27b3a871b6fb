# Cross build of the 64-bit Windows console program with Debian's mingw-w64,
# whose C runtime is the system's msvcrt.dll. Tests run the result under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELESA_MINGW_PREFIX x86_64-w64-mingw32)
# Debian ships a win32 and a posix variant of the compiler, and its
# unsuffixed names point at either. Each writes its own ident into the
# objects that it and its libgcc add to the exe, so the release names one:
# win32, Debian's default. The program uses no threads, which is all that
# the two variants differ in.
set(CMAKE_C_COMPILER ${TELESA_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TELESA_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${TELESA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TELESA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TELESA_WINE NAMES wine wine64)
if(TELESA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TELESA_WINE})
endif()
