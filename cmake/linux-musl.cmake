# A build for this host against musl, the C library of Alpine and Void
# Linux, so that the tests meet a C runtime besides glibc and msvcrt.dll.
# Debian packages musl but no C++ compiler for it: g++ compiles against
# musl's headers and libstdc++'s own, of which the program takes <cstdio>,
# <cstdlib> and <cmath> alone, and links as musl-gcc does, with musl's specs.
execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE telesa_host_triple
    OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE telesa_gcc_version
    OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "-gnu$" "-musl" telesa_musl_triple "${telesa_host_triple}")
set(telesa_musl_specs /usr/lib/${telesa_musl_triple}/musl-gcc.specs)
if(NOT EXISTS ${telesa_musl_specs})
    message(FATAL_ERROR "musl's specs for gcc, ${telesa_musl_specs}, were not found: "
        "apt-get install musl-dev")
endif()
set(telesa_libstdcxx_headers /usr/include/c++/${telesa_gcc_version})
if(NOT EXISTS ${telesa_libstdcxx_headers}/cstdio)
    message(FATAL_ERROR "libstdc++'s headers for g++ ${telesa_gcc_version} were not "
        "found: apt-get install g++")
endif()

set(CMAKE_CXX_COMPILER g++)
# musl's specs put musl's headers in place of the compiler's include path,
# so libstdc++'s are named again. Its configuration asks for glibc's version
# with __GLIBC_PREREQ, which only glibc defines: none here. The quotes are
# for the shell through which the build runs the compiler.
string(JOIN " " CMAKE_CXX_FLAGS_INIT
    "-specs=${telesa_musl_specs}"
    "-isystem ${telesa_libstdcxx_headers}"
    "-isystem /usr/include/${telesa_host_triple}/c++/${telesa_gcc_version}"
    "'-D__GLIBC_PREREQ(major, minor)=0'")
