# Cross build for another Linux architecture with Debian's cross compiler,
# its tests run under qemu-user. TELESA_TARGET names the target by its GNU
# triple, as Debian's package names do: s390x-linux-gnu, arm-linux-gnueabi,
# mips64el-linux-gnuabi64, ...
set(CMAKE_SYSTEM_NAME Linux)

if(NOT TELESA_TARGET)
    message(FATAL_ERROR "Set TELESA_TARGET to the GNU triple of the target, "
        "such as s390x-linux-gnu")
endif()
# qemu-user's model of the CPU that the build is for, where its default is
# another: qemu-m68k runs a 680x0 program as a 68040 by default, where an
# instruction that the 68020 lacks, such as move16, passes.
set(TELESA_QEMU_CPU "" CACHE STRING "qemu-user's -cpu model that runs the tests")
# The Debian release whose packages a preset needs, where Debian 12's do not
# build or run it; what is missing is named with it.
set(TELESA_DEBIAN "" CACHE STRING "The Debian release that has the target's compiler and qemu-user")
# try_compile projects read this file again and need the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELESA_TARGET TELESA_QEMU_CPU TELESA_DEBIAN)

# The triple's first part is the CPU, as GNU names it. qemu-user's program
# and CMake's processor are that name where no row below gives theirs.
if(NOT TELESA_TARGET MATCHES "^([a-z0-9_]+)-linux-gnu[a-z0-9]*$")
    message(FATAL_ERROR "TELESA_TARGET ${TELESA_TARGET} is not a GNU triple of a Linux "
        "target with glibc (CPU-linux-gnu...), as Debian's g++-TRIPLE packages name them")
endif()
set(telesa_cpu ${CMAKE_MATCH_1})
# GNU's CPU, then qemu-user's name of it and CMake's processor. qemu-user
# runs MIPS R6 programs as its MIPS ones, taking the CPU from the ELF flags.
set(telesa_cpu_names
    "i[3-6]86 i386 i686"
    "powerpc ppc ppc"
    "powerpc64 ppc64 ppc64"
    "powerpc64le ppc64le ppc64le"
    "hppa hppa parisc"
    "mips64el mips64el mips64"
    "mipsisa32r6 mips mips"
    "mipsisa32r6el mipsel mips"
    "mipsisa64r6 mips64 mips64"
    "mipsisa64r6el mips64el mips64")
set(telesa_qemu_machine ${telesa_cpu})
set(CMAKE_SYSTEM_PROCESSOR ${telesa_cpu})
foreach(entry IN LISTS telesa_cpu_names)
    separate_arguments(entry)
    list(GET entry 0 cpu)
    if(telesa_cpu MATCHES "^${cpu}$")
        list(GET entry 1 telesa_qemu_machine)
        list(GET entry 2 CMAKE_SYSTEM_PROCESSOR)
    endif()
endforeach()
# MIPS's n32 ABI has qemu programs of its own. qemu-user runs no x32
# program, so there the tests need an emulator of the builder's own.
if(TELESA_TARGET MATCHES "gnux32$")
    set(telesa_qemu_machine)
elseif(TELESA_TARGET MATCHES "^mips.*gnuabin32$")
    string(REGEX MATCH "el$" telesa_endian ${telesa_cpu})
    set(telesa_qemu_machine mipsn32${telesa_endian})
endif()

# Debian's package names have no underscore: g++-x86-64-linux-gnux32.
string(REPLACE "_" "-" telesa_cross_package g++-${TELESA_TARGET})
if(CMAKE_CXX_COMPILER)
    # A compiler named with -D CMAKE_CXX_COMPILER; also the one found below,
    # as a first configure reads this file once more when it knows the
    # compiler. clang is told the target, and finds Debian's cross libraries
    # by it.
    get_filename_component(telesa_compiler_name ${CMAKE_CXX_COMPILER} NAME)
    if(telesa_compiler_name MATCHES "clang")
        set(CMAKE_CXX_COMPILER_TARGET ${TELESA_TARGET})
    endif()
else()
    find_program(telesa_cross_cxx ${TELESA_TARGET}-g++ NO_CACHE)
    if(NOT telesa_cross_cxx)
        set(telesa_release)
        if(TELESA_DEBIAN)
            set(telesa_release "on Debian ${TELESA_DEBIAN} or later, ")
        endif()
        message(FATAL_ERROR "${TELESA_TARGET}-g++ was not found (${telesa_release}apt-get "
            "install ${telesa_cross_package}); or name a compiler for ${TELESA_TARGET} with "
            "-D CMAKE_CXX_COMPILER")
    endif()
    set(CMAKE_CXX_COMPILER ${telesa_cross_cxx})
endif()

# Debian installs the target's C library and headers here.
set(telesa_target_root /usr/${TELESA_TARGET})

# A glibc of a CPU's that is known to make programs that qemu-user runs,
# where an older one that a Debian release has does not: under Debian 12's
# sh4 glibc 2.36 each sh4 program ends with SIGSEGV, in qemu-sh4 7.2 as in
# 10.0; under Debian 13's 2.41 it runs in both.
set(telesa_glibc_oldest "sh4 2.41")
foreach(entry IN LISTS telesa_glibc_oldest)
    separate_arguments(entry)
    list(GET entry 0 cpu)
    list(GET entry 1 oldest)
    if(telesa_cpu STREQUAL cpu AND EXISTS ${telesa_target_root}/include/features.h)
        file(STRINGS ${telesa_target_root}/include/features.h telesa_glibc
            REGEX "^#define[ \t]+__GLIBC(_MINOR)?__[ \t]+[0-9]+$")
        string(REGEX REPLACE "[^;]*[ \t]([0-9]+)(;|$)" "\\1\\2" telesa_glibc "${telesa_glibc}")
        string(REPLACE ";" "." telesa_glibc "${telesa_glibc}")
        if(telesa_glibc VERSION_LESS oldest)
            set(telesa_release)
            if(TELESA_DEBIAN)
                set(telesa_release "Debian ${TELESA_DEBIAN}'s, ")
            endif()
            message(FATAL_ERROR "${TELESA_TARGET}'s glibc ${telesa_glibc}, in "
                "${telesa_target_root}, ends each ${cpu} program with SIGSEGV under qemu-user; "
                "glibc ${oldest} runs them (${telesa_release}apt-get install ${telesa_cross_package})")
        endif()
    endif()
endforeach()
set(CMAKE_FIND_ROOT_PATH ${telesa_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the program under qemu-user, which finds the target's
# loader and libraries under -L. Without it the tests stop at configure, as
# cmake/test_tools.cmake says.
if(telesa_qemu_machine)
    find_program(TELESA_QEMU qemu-${telesa_qemu_machine})
    if(TELESA_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TELESA_QEMU} -L ${telesa_target_root})
        if(TELESA_QEMU_CPU)
            list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${TELESA_QEMU_CPU})
        endif()
    endif()
endif()
