# The releases, from the top CMakeLists.txt: the Windows zip, which CPack
# packs from the install of what release/zip-contents.txt lists, and the
# source tarball, the dist target. TELESA_RELEASE_REQUIRED (the
# windows-release preset) stops at configure where a release would lack a
# part, where NEWS.md's newest version is not its own
# (release/check_news.cmake), or where its Czech man page lags the English
# one (release/check_translation.cmake), as the dist target does; the zip
# is not packed while NEWS.md's newest entry is Unreleased, by which the
# tree still configures for the release tools' checks between releases.

option(TELESA_RELEASE_REQUIRED "Stop at configure where the release would lack a part" OFF)

# `git archive` writes the commit, its tree and its time into these lines
# (export-subst in .gitattributes), for a tree that has no .git, and by
# which such a tree is told from a changed one (release/source_commit.cmake).
set(telesa_archive_commit "$Format:%H$")
set(telesa_archive_tree "$Format:%T$")
set(telesa_archive_time "$Format:%ct$")

# The version that users see. Elsewhere project()'s; on Windows, whose zip is
# the release, with the mark of a tree that differs from its commit, asked
# at each build, as tree_version.cmake says.
set(telesa_version_file ${PROJECT_BINARY_DIR}/telesa-version.txt)
if(WIN32)
    set(telesa_git "")
    if(GIT_FOUND)
        set(telesa_git ${GIT_EXECUTABLE})
    endif()
    add_custom_target(telesa_version
        COMMAND ${CMAKE_COMMAND} -D git=${telesa_git} -D source=${PROJECT_SOURCE_DIR}
            -D binary=${PROJECT_BINARY_DIR} -D version=${PROJECT_VERSION}
            -D archive_commit=${telesa_archive_commit}
            -D archive_tree=${telesa_archive_tree}
            -D archive_time=${telesa_archive_time}
            -P ${CMAKE_CURRENT_LIST_DIR}/tree_version.cmake
        BYPRODUCTS ${telesa_version_file} ${PROJECT_BINARY_DIR}/telesa-tree.cmake
            ${PROJECT_BINARY_DIR}/telesa-tree.h
        VERBATIM)
    # Without git neither a clone's commit nor an archive's changes are
    # known, and the zip could only be marked.
    if(NOT GIT_FOUND AND TELESA_RELEASE_REQUIRED)
        message(FATAL_ERROR "The release zip names the commit that its tree is, which git "
            "tells, and git was not found: apt-get install git")
    elseif(NOT GIT_FOUND)
        message(WARNING "git was not found, so the tree's commit and its changes are not "
            "known, and the version is marked +unknown or +unchecked (apt-get install git)")
    endif()
else()
    telesa_write_text(${telesa_version_file} ${PROJECT_VERSION})
endif()
if(TELESA_RELEASE_REQUIRED)
    include(${CMAKE_CURRENT_LIST_DIR}/check_news.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/check_translation.cmake)
    telesa_check_news(${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_VERSION} UNRELEASED_ALLOWED)
    telesa_check_translation("${telesa_python_interpreter}" ${PROJECT_SOURCE_DIR})
endif()

# The source release: the commit's tracked files, as source_release.cmake says.
if(GIT_FOUND AND Python3_FOUND)
    add_custom_target(dist
        COMMAND ${CMAKE_COMMAND} -D git=${GIT_EXECUTABLE}
            -D python=${telesa_python_interpreter} -D source=${PROJECT_SOURCE_DIR}
            -D name=${PROJECT_NAME}-${PROJECT_VERSION} -D version=${PROJECT_VERSION}
            -D output_dir=${PROJECT_BINARY_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/source_release.cmake
        VERBATIM)
else()
    set(telesa_dist_missing "")
    if(NOT GIT_FOUND)
        string(APPEND telesa_dist_missing " git")
    endif()
    if(NOT Python3_FOUND)
        string(APPEND telesa_dist_missing " python3")
    endif()
    add_custom_target(dist
        COMMAND ${CMAKE_COMMAND} -E echo "The source release is made by git and checks its \
Czech man page with Python 3.8 or newer, not all found: apt-get install${telesa_dist_missing}"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()

# The zip is Windows's; elsewhere the install is what is shipped, from the
# source tarball, so cpack makes nothing there.
if(NOT WIN32)
    return()
endif()

# The source's file FROM as the build's file TO, with \r\n line ends, as
# cmd.exe and Notepad read them.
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
                COMMAND ${telesa_python_interpreter} ${renderer} ${TELESA_MANDOC} ${encoding}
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
# The Windows build, which finds the tools that the record names: before
# CPack, which takes its variables as it is included.
include(${PROJECT_SOURCE_DIR}/cmake/windows.cmake)
# What pack_release.cmake reads, as CPack passes on CPACK_ variables.
set(CPACK_TELESA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TELESA_PYTHON "${telesa_python_interpreter}")
set(CPACK_TELESA_BINARY_DIR ${PROJECT_BINARY_DIR})
# The zip's name takes the version that the build wrote, which configure does
# not know.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/pack_name.cmake)
# The link map, which names the libraries and start-up files linked in
# (cmake/windows.cmake).
set(CPACK_TELESA_LINK_MAP ${PROJECT_BINARY_DIR}/telesa.map)
set(CPACK_TELESA_TOOLS
    "compiler=${CMAKE_CXX_COMPILER}"
    ${telesa_driven_tools}
    ${telesa_rc_tools}
    "import library maker=${CMAKE_DLLTOOL}"
    "mingw-w64 headers=${telesa_mingw_version_header}"
    "cmake=${CMAKE_COMMAND}"
    "mandoc=${TELESA_MANDOC}"
    "python=${telesa_python_interpreter}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/check_news.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/pack_release.cmake)
include(CPack)
# No source package: its archiver would take whatever lies in the tree,
# build folders and .git included. The dist target packs the commit.
file(REMOVE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
