# The releases, from the top CMakeLists.txt: the Windows zip, which CPack
# packs from the install of what release/zip-contents.txt lists, and the
# source tarball, the dist target. TELESA_RELEASE_REQUIRED (the
# windows-release preset) stops at configure where a release would lack a
# part or name a version that NEWS.md does not.

option(TELESA_RELEASE_REQUIRED "Stop at configure where the release would lack a part" OFF)
if(TELESA_RELEASE_REQUIRED)
    include(${CMAKE_CURRENT_LIST_DIR}/check_news.cmake)
    telesa_check_news(${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_VERSION})
endif()

# The source release: the commit's tracked files, as source_release.cmake says.
if(GIT_FOUND)
    add_custom_target(dist
        COMMAND ${CMAKE_COMMAND} -D git=${GIT_EXECUTABLE}
            -D source=${PROJECT_SOURCE_DIR}
            -D name=${PROJECT_NAME}-${PROJECT_VERSION} -D version=${PROJECT_VERSION}
            -D output_dir=${PROJECT_BINARY_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/source_release.cmake
        VERBATIM)
else()
    add_custom_target(dist
        COMMAND ${CMAKE_COMMAND} -E echo
            "The source release is made by git, which was not found: apt-get install git"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()

# The zip is Windows's; elsewhere the install is what is shipped, from the
# source tarball, so cpack makes nothing there.
if(NOT WIN32)
    return()
endif()

# FILE with \r\n line ends, as cmd.exe and Notepad read them, in the build.
function(telesa_text_for_windows from to)
    file(READ ${PROJECT_SOURCE_DIR}/${from} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    telesa_write_text(${PROJECT_BINARY_DIR}/${to} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
endfunction()

set(telesa_zip_contents ${CMAKE_CURRENT_LIST_DIR}/zip-contents.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${telesa_zip_contents})
file(STRINGS ${telesa_zip_contents} telesa_zip_entries REGEX "^[^#]")
foreach(entry IN LISTS telesa_zip_entries)
    string(REGEX MATCHALL "[^ \t]+" fields "${entry}")
    list(GET fields 0 path)
    list(GET fields 1 kind)
    list(LENGTH fields field_count)
    get_filename_component(folder ${path} DIRECTORY)
    if(folder STREQUAL "")
        set(folder .)
    endif()
    get_filename_component(name ${path} NAME)
    if(kind STREQUAL "program" AND field_count EQUAL 2)
        install(TARGETS telesa RUNTIME DESTINATION ${folder})
    elseif(kind MATCHES "^(text|script)$" AND field_count EQUAL 3)
        list(GET fields 2 from)
        telesa_text_for_windows(${from} ${name})
        if(kind STREQUAL "script")
            install(PROGRAMS ${PROJECT_BINARY_DIR}/${name} DESTINATION ${folder})
        else()
            install(FILES ${PROJECT_BINARY_DIR}/${name} DESTINATION ${folder})
        endif()
    elseif(kind STREQUAL "manual" AND field_count EQUAL 4
            AND entry MATCHES "[ \t](ascii|utf-8)[ \t]*$")
        list(GET fields 2 page)
        list(GET fields 3 encoding)
        if(TELESA_MANDOC AND Python3_FOUND)
            set(text ${PROJECT_BINARY_DIR}/${name})
            set(renderer ${CMAKE_CURRENT_LIST_DIR}/man_to_text.py)
            add_custom_command(OUTPUT ${text}
                COMMAND ${Python3_EXECUTABLE} ${renderer} ${TELESA_MANDOC} ${encoding}
                    ${PROJECT_BINARY_DIR}/${page} ${text}
                DEPENDS ${PROJECT_BINARY_DIR}/${page} ${renderer}
                VERBATIM)
            string(MAKE_C_IDENTIFIER ${name} target)
            add_custom_target(telesa_manual_${target} ALL DEPENDS ${text})
            install(FILES ${text} DESTINATION ${folder})
        elseif(TELESA_RELEASE_REQUIRED AND NOT TELESA_MANDOC)
            message(FATAL_ERROR "The release holds the man page ${page} as ${name}, which "
                "mandoc renders, and mandoc was not found: apt-get install mandoc")
        elseif(NOT TELESA_RELEASE_REQUIRED)
            message(WARNING "mandoc or Python was not found, so the install lacks ${name}, "
                "the rules of the dialogue as text")
        endif()
    else()
        message(FATAL_ERROR "${telesa_zip_contents}: cannot read the entry `${entry}`")
    endif()
endforeach()

if(TELESA_RELEASE_REQUIRED AND NOT Python3_FOUND)
    message(FATAL_ERROR "Packing the release needs Python 3.8 or newer, which was "
        "not found: apt-get install python3")
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SYSTEM_NAME win64)
# `git archive` writes the commit and its time into these two lines
# (export-subst in .gitattributes), for a tree that has no .git.
set(telesa_archive_commit "$Format:%H$")
set(telesa_archive_time "$Format:%ct$")
find_file(telesa_mingw_version_header _mingw_mac.h NO_CACHE)
if(MINGW)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crt2.o
        OUTPUT_VARIABLE telesa_mingw_startup OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_program(telesa_rc_compiler ${CMAKE_RC_COMPILER} NO_CACHE)
# What pack_release.cmake reads, as CPack passes on CPACK_ variables.
set(CPACK_TELESA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TELESA_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_TELESA_GIT "${GIT_EXECUTABLE}")
set(CPACK_TELESA_ARCHIVE_COMMIT "${telesa_archive_commit}")
set(CPACK_TELESA_ARCHIVE_TIME "${telesa_archive_time}")
set(CPACK_TELESA_TOOLS
    "compiler=${CMAKE_CXX_COMPILER}"
    "linker=${CMAKE_LINKER}"
    "resource compiler=${telesa_rc_compiler}"
    "mingw-w64 headers=${telesa_mingw_version_header}"
    "mingw-w64 runtime=${telesa_mingw_startup}"
    "cmake=${CMAKE_COMMAND}"
    "mandoc=${TELESA_MANDOC}"
    "python=${Python3_EXECUTABLE}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/pack_release.cmake)
include(CPack)
# No source package: its archiver would take whatever lies in the tree,
# build folders and .git included. The dist target packs the commit.
file(REMOVE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
