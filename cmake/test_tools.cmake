# What the tests need beyond the build, from the top CMakeLists.txt: sets
# telesa_tests_missing to what is missing, without which every test would
# fail, slowly, one by one. A cross-built program runs in them under an
# emulator, which the toolchain files look for. TELESA_TESTS_REQUIRED (the
# presets with tests) stops at configure where anything is missing; a plain
# configure builds the program alone and says what it skipped.

option(TELESA_TESTS_REQUIRED "Stop at configure where the tests cannot be set up" OFF)

set(telesa_tests_missing)
if(NOT Python3_FOUND)
    list(APPEND telesa_tests_missing "Python 3.8 or newer, not found (apt-get install python3)")
endif()
# telesa.exe's check reads it with pefile, which Python's site finds, as a
# system package may put it: where CMake's Python lacks it (pyenv's, say),
# the first python3 on PATH that has it.
if(MINGW AND Python3_FOUND AND BUILD_TESTING)
    function(telesa_imports_pefile result_var python)
        execute_process(COMMAND ${python} -c
                "import sys, pefile; sys.exit(sys.version_info < (3, 8))"
            RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
        if(NOT status EQUAL 0)
            set(${result_var} FALSE PARENT_SCOPE)
        endif()
    endfunction()
    find_program(TELESA_PEFILE_PYTHON NAMES ${Python3_EXECUTABLE} python3
        VALIDATOR telesa_imports_pefile
        DOC "A Python 3.8 or newer with pefile, which reads telesa.exe in its check")
    if(NOT TELESA_PEFILE_PYTHON)
        string(CONCAT telesa_no_pefile "pefile, which reads telesa.exe, for a Python 3.8 "
            "or newer, not found (apt-get install python3-pefile)")
        list(APPEND telesa_tests_missing "${telesa_no_pefile}")
    endif()
    if(NOT GIT_FOUND)
        string(CONCAT telesa_no_git "git, which makes the trees that the release's tests "
            "build, not found (apt-get install git)")
        list(APPEND telesa_tests_missing "${telesa_no_git}")
    endif()
endif()
# The release's tree holds the release tools' checks alone, which run no
# telesa.exe.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT TELESA_RELEASE_REQUIRED)
    if(DEFINED TELESA_WINE)
        list(APPEND telesa_tests_missing
            "wine to run telesa.exe, not found (apt-get install wine wine64)")
    elseif(DEFINED TELESA_QEMU)
        string(CONCAT telesa_no_qemu "qemu-${telesa_qemu_machine} to run telesa, not found "
            "(apt-get install qemu-user, or, where qemu-user has none, name an emulator "
            "with -D CMAKE_CROSSCOMPILING_EMULATOR)")
        list(APPEND telesa_tests_missing "${telesa_no_qemu}")
    else()
        string(CONCAT telesa_no_emulator "an emulator to run the cross-built telesa, "
            "as CMAKE_CROSSCOMPILING_EMULATOR (the linux-ARCH presets set qemu-user)")
        list(APPEND telesa_tests_missing "${telesa_no_emulator}")
    endif()
endif()

# Under a wrapper such as valgrind only the dialogue tests are registered
# (tests/CMakeLists.txt), so that every test of such a build holds.
set(TELESA_TEST_WRAPPER "" CACHE STRING
    "Command that the tests run the program under, such as valgrind and its options")
if(TELESA_TEST_WRAPPER)
    list(GET TELESA_TEST_WRAPPER 0 telesa_wrapper)
    find_program(telesa_wrapper_path ${telesa_wrapper} NO_CACHE)
    if(NOT telesa_wrapper_path)
        set(telesa_wrapper_package)
        if(telesa_wrapper STREQUAL "valgrind")
            set(telesa_wrapper_package " (apt-get install valgrind)")
        endif()
        list(APPEND telesa_tests_missing
            "${telesa_wrapper} of TELESA_TEST_WRAPPER, not found${telesa_wrapper_package}")
    endif()
endif()
if(BUILD_TESTING AND telesa_tests_missing)
    list(JOIN telesa_tests_missing "; and " telesa_tests_missing)
    if(TELESA_TESTS_REQUIRED)
        message(FATAL_ERROR "The tests need ${telesa_tests_missing}. Provide what is missing, or "
            "build the program alone (-D BUILD_TESTING=OFF, or the default or "
            "windows-release preset)")
    endif()
    message(STATUS "The tests are skipped: they need ${telesa_tests_missing}")
endif()
