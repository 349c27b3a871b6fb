# NEWS.md's newest entry is its first `## VERSION` heading. A release names
# its own version there, or it could not say what changed in it: like
# automake's check-news, the source release and the Windows release are not
# made otherwise, and the test news_names_this_version holds each commit to
# it, so that the mismatch shows before anyone packs.
# As a script: cmake -D news=FILE -D version=VERSION -P check_news.cmake

function(telesa_check_news news version)
    file(STRINGS "${news}" headings REGEX "^## [^ \t]")
    set(newest "no version")
    if(headings)
        list(GET headings 0 newest)
        string(REGEX REPLACE "^## ([^ \t]+).*" "\\1" newest "${newest}")
    endif()
    if(NOT newest STREQUAL version)
        message(FATAL_ERROR "${news} names ${newest} as its newest, not ${version}, "
            "the version that project() gives: a release says there what changed in it")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    telesa_check_news("${news}" "${version}")
    message(STATUS "${news} names ${version} as its newest")
endif()
