# The last packing step of the release zip, which CPack runs once it has
# written the zip (CPACK_POST_BUILD_SCRIPTS); release.cmake passes the
# CPACK_TELESA_ variables.
#
# The same commit must pack to the same bytes, whoever packs it, where and
# when. CPack's archiver records the packer's user, umask, time zone and the
# time of building, so normalize_zip.py writes the zip again with one time
# in every entry: SOURCE_DATE_EPOCH when it is set, else the commit's. The
# build wrote which commit the tree is and its time, as
# release/tree_version.cmake says; the record names a tree that differs
# from its commit by the commit with the mark after it, as
# "COMMIT+changes", and one of no known commit as "unknown". There is never
# a fallback to the time of building. buildinfo.py then writes the record
# of the commit and the tools beside the zip; CPack writes the zip's
# SHA-256 last.

if(CPACK_TELESA_PYTHON STREQUAL "")
    message(FATAL_ERROR "Packing telesa needs Python 3.8 or newer")
endif()
set(source "${CPACK_TELESA_SOURCE_DIR}")
include("${CPACK_TELESA_BINARY_DIR}/telesa-tree.cmake")
if(telesa_tree_commit STREQUAL "")
    set(commit unknown)
else()
    set(commit "${telesa_tree_commit}${telesa_tree_mark}")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(epoch "${telesa_tree_time}")
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The zip's entries take the commit's time, which this tree "
        "does not know: pack from a git clone or a `git archive` tarball, or set "
        "SOURCE_DATE_EPOCH")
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
            --link-map "${CPACK_TELESA_LINK_MAP}"
            --output "${buildinfo}" "${package}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
