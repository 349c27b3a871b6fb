# NEWS.md's entries are its `## VERSION` headings, newest first; between
# releases one `## Unreleased` atop gathers what changed since the newest.
# - A release names its own version in the newest entry, or it could not
#   say what changed in it: like automake's check-news, the source release
#   and the Windows release are not made otherwise.
# - Each commit, with UNRELEASED_ALLOWED, has project()'s version as its
#   newest versioned entry (the test news_names_this_version), so that a
#   mismatch shows before anyone packs.
# - The release tools' own checks make releases of commits between
#   releases: TELESA_RELEASE_DRAFT, set in their environment, allows
#   Unreleased there too.
# As a script:
#   cmake -D news=FILE -D version=VERSION [-D unreleased_allowed=ON] -P check_news.cmake

function(telesa_check_news news version)
    cmake_parse_arguments(PARSE_ARGV 2 arg UNRELEASED_ALLOWED "" "")
    if(NOT CMAKE_SCRIPT_MODE_FILE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
    endif()
    file(STRINGS "${news}" headings REGEX "^## [^ \t]")
    list(TRANSFORM headings REPLACE "^## ([^ \t]+).*" "\\1")
    list(POP_FRONT headings newest)
    if(newest STREQUAL "Unreleased")
        if(NOT arg_UNRELEASED_ALLOWED AND "$ENV{TELESA_RELEASE_DRAFT}" STREQUAL "")
            message(FATAL_ERROR "${news}'s newest entry is Unreleased: a release names its "
                "version there, `## ${version}` in place of `## Unreleased`")
        endif()
        list(POP_FRONT headings newest)
    endif()
    if(NOT DEFINED newest)
        set(newest "no version")
    endif()
    if(NOT newest STREQUAL version)
        message(FATAL_ERROR "${news} names ${newest} as its newest version, not ${version}, "
            "the version that project() gives: a release says there what changed in it")
    endif()
endfunction()

get_property(telesa_role GLOBAL PROPERTY CMAKE_ROLE)
if(telesa_role STREQUAL "CPACK")
    # Before the zip is packed (CPACK_PRE_BUILD_SCRIPTS).
    telesa_check_news("${CPACK_TELESA_SOURCE_DIR}/NEWS.md" "${CPACK_PACKAGE_VERSION}")
elseif(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(unreleased_allowed)
        telesa_check_news("${news}" "${version}" UNRELEASED_ALLOWED)
    else()
        telesa_check_news("${news}" "${version}")
    endif()
    message(STATUS "${news} names ${version} as its newest version")
endif()
