# Writes a file of the build that names the version that users see, which
# the build writes in telesa-version.txt (project()'s, on Windows with the
# mark of a changed tree: release/tree_version.cmake), when the file would
# change.
# A man page, with `.Os telesa` given the version, so that its footer
# names it; the page in the sources stays readable as it is, with man -l:
#   -D page=SOURCE -D version_file=FILE -D output=FILE
# A template of configure_file, its @telesa_version@ the version and any
# other @NAME@ a -D of its own:
#   -D template=SOURCE -D version_file=FILE -D output=FILE [-D NAME=VALUE...]
file(READ "${version_file}" telesa_version)
if(DEFINED page)
    file(READ "${page}" text)
    string(REGEX REPLACE "\n\\.Os telesa\n" "\n.Os telesa ${telesa_version}\n"
        versioned "${text}")
    if(versioned STREQUAL text)
        message(FATAL_ERROR "${page} has no line `.Os telesa` to give the version")
    endif()
    # po4a writes a macro without arguments, as `.It`, with a trailing blank.
    string(REGEX REPLACE " +\n" "\n" versioned "${versioned}")
    include(${CMAKE_CURRENT_LIST_DIR}/write_text.cmake)
    telesa_write_text("${output}" "${versioned}")
else()
    # configure_file leaves an output of the same text untouched.
    configure_file("${template}" "${output}" @ONLY)
endif()
