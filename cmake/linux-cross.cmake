# Cross build for another Linux architecture with Debian's cross compiler,
# its tests run under qemu-user. TELESA_TARGET names the target by its GNU
# triple, as Debian's package names do: i686-linux-gnu,
# arm-linux-gnueabihf, aarch64-linux-gnu, powerpc64le-linux-gnu,
# s390x-linux-gnu, riscv64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)

if(NOT TELESA_TARGET)
    message(FATAL_ERROR "Set TELESA_TARGET to the GNU triple of the target, "
        "such as s390x-linux-gnu")
endif()
# try_compile projects read this file again and need the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELESA_TARGET)

# Debian's triple, CMake's processor name and qemu-user's name of the machine.
set(telesa_targets
    "i686-linux-gnu i686 i386"
    "arm-linux-gnueabihf armv7l arm"
    "aarch64-linux-gnu aarch64 aarch64"
    "powerpc64le-linux-gnu ppc64le ppc64le"
    "s390x-linux-gnu s390x s390x"
    "riscv64-linux-gnu riscv64 riscv64")
set(telesa_qemu_machine)
foreach(entry IN LISTS telesa_targets)
    separate_arguments(entry)
    list(GET entry 0 triple)
    if(triple STREQUAL TELESA_TARGET)
        list(GET entry 1 CMAKE_SYSTEM_PROCESSOR)
        list(GET entry 2 telesa_qemu_machine)
    endif()
endforeach()
if(NOT telesa_qemu_machine)
    message(FATAL_ERROR "TELESA_TARGET ${TELESA_TARGET} is none of the known "
        "targets: ${telesa_targets}")
endif()

find_program(telesa_cross_cxx ${TELESA_TARGET}-g++ NO_CACHE)
if(NOT telesa_cross_cxx)
    message(FATAL_ERROR "${TELESA_TARGET}-g++ was not found: "
        "apt-get install g++-${TELESA_TARGET}")
endif()
set(CMAKE_CXX_COMPILER ${telesa_cross_cxx})

# Debian installs the target's C library and headers here.
set(telesa_target_root /usr/${TELESA_TARGET})
set(CMAKE_FIND_ROOT_PATH ${telesa_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the program under qemu-user, which finds the target's
# loader and libraries under -L. Without it the tests stop at configure.
find_program(TELESA_QEMU qemu-${telesa_qemu_machine})
if(TELESA_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TELESA_QEMU} -L ${telesa_target_root})
endif()
