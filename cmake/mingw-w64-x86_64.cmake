# Cross build of the 64-bit Windows console program with Debian's mingw-w64,
# whose C runtime is the system's msvcrt.dll. Tests run the result under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELESA_MINGW_PREFIX x86_64-w64-mingw32)
# Debian's unsuffixed names point at its win32 or its posix variant of the
# compiler. Either will do: the program uses no threads, which is all that
# they differ in, and cmake/no-ident.ld drops the idents that would tell
# their exes apart. The build record names the one used.
set(CMAKE_C_COMPILER ${TELESA_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TELESA_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${TELESA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TELESA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(telesa_mingw_cxx ${CMAKE_CXX_COMPILER} NO_CACHE)
if(NOT telesa_mingw_cxx)
    message(FATAL_ERROR "telesa.exe is cross-built with mingw-w64, and "
        "${CMAKE_CXX_COMPILER} was not found: apt-get install g++-mingw-w64-x86-64")
endif()

find_program(TELESA_WINE NAMES wine wine64)
if(TELESA_WINE)
    # Debian's wine64 comes without the preloader that keeps the address of
    # the shared user data free, so in about one start in 6000 something else
    # is mapped there first and wine fails the run ("failed to map the shared
    # user data: c0000018"). Without address randomisation every start has
    # the same layout. Where that is refused (a container's seccomp filter,
    # say), wine runs as it is.
    find_program(TELESA_SETARCH setarch)
    set(telesa_fixed_layout)
    if(TELESA_SETARCH)
        execute_process(COMMAND ${TELESA_SETARCH} --addr-no-randomize true
            RESULT_VARIABLE refused OUTPUT_QUIET ERROR_QUIET)
        if(refused EQUAL 0)
            set(telesa_fixed_layout ${TELESA_SETARCH} --addr-no-randomize)
        endif()
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${telesa_fixed_layout} ${TELESA_WINE})
endif()
