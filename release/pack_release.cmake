# The last packing step of the release zip, which CPack runs once it has
# written the zip (CPACK_POST_BUILD_SCRIPTS); release.cmake passes the
# CPACK_TELESA_ variables.
#
# The same commit must pack to the same bytes, whoever packs it, where and
# when. CPack's archiver records the packer's user, umask, time zone and the
# time of building, so normalize_zip.py writes the zip again with one time
# in every entry: SOURCE_DATE_EPOCH when it is set, else the commit's. A
# tree from `git archive` has the commit and its time written into
# release.cmake; a clone asks git, unless the tree sits inside some other
# repository, whose commit is not this one. The commit of a tree that
# differs from it (a clone's uncommitted changes, a tarball's files against
# the list that it carries) is recorded with "+changes" after it, and that
# of a tarball without the list with "+unlisted". There is never a fallback to
# the time of building. buildinfo.py then writes the record of the commit
# and the tools beside the zip; CPack writes the zip's SHA-256 last.

if(CPACK_TELESA_PYTHON STREQUAL "")
    message(FATAL_ERROR "Packing telesa needs Python 3.8 or newer")
endif()
set(source "${CPACK_TELESA_SOURCE_DIR}")

# The commit that this tree is, or "" where it cannot be told.
set(commit "")
set(commit_time "")
if(CPACK_TELESA_ARCHIVE_TIME MATCHES "^[0-9]+$")
    set(commit "${CPACK_TELESA_ARCHIVE_COMMIT}")
    set(commit_time "${CPACK_TELESA_ARCHIVE_TIME}")
    # A tree unpacked from the source release is held to the list of its
    # files that the tarball carries; one without it cannot be told apart
    # from a changed one.
    set(listed "${source}/release/source-files.sha256")
    if(EXISTS "${listed}")
        file(STRINGS "${listed}" lines)
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
                message(FATAL_ERROR "${listed}: cannot read the line `${line}`")
            endif()
            set(hash "")
            if(EXISTS "${source}/${CMAKE_MATCH_2}")
                file(SHA256 "${source}/${CMAKE_MATCH_2}" hash)
            endif()
            if(NOT hash STREQUAL CMAKE_MATCH_1)
                string(APPEND commit "+changes")
                break()
            endif()
        endforeach()
    else()
        string(APPEND commit "+unlisted")
    endif()
elseif(NOT CPACK_TELESA_GIT STREQUAL "")
    include("${source}/release/source_commit.cmake")
    telesa_source_commit("${CPACK_TELESA_GIT}" "${source}" commit commit_time changes)
    if(changes)
        # The record must not claim bytes for a commit that did not make them.
        string(APPEND commit "+changes")
    endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(epoch "${commit_time}")
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The zip's entries take the commit's time, which this tree "
        "does not know: pack from a git clone or a `git archive` tarball, or set "
        "SOURCE_DATE_EPOCH")
endif()
if(commit STREQUAL "")
    set(commit unknown)
endif()

set(tool_arguments)
foreach(tool IN LISTS CPACK_TELESA_TOOLS)
    list(APPEND tool_arguments --tool "${tool}")
endforeach()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
        COMMAND "${CPACK_TELESA_PYTHON}" "${source}/release/normalize_zip.py"
            --epoch "${epoch}" "${package}"
        COMMAND_ERROR_IS_FATAL ANY)
    # Beside where CPack then puts the zip, not in its scratch folder.
    get_filename_component(name "${package}" NAME)
    string(REGEX REPLACE "\\.zip$" ".buildinfo" name "${name}")
    set(buildinfo "${CPACK_PACKAGE_DIRECTORY}/${name}")
    execute_process(
        COMMAND "${CPACK_TELESA_PYTHON}" "${source}/release/buildinfo.py"
            --commit "${commit}" --epoch "${epoch}" ${tool_arguments}
            --output "${buildinfo}" "${package}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
