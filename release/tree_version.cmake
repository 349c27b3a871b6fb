# What the tree is, for every Windows build, as its zip is the release:
# release/release.cmake runs this at each build, not at configure, so that
# a change made since is seen. It writes, where the build and the packing
# read them:
# - telesa-tree.cmake: the commit that the tree was made from, its time,
#   and the mark of a tree that may not pass for it
#   (release/source_commit.cmake says when);
# - telesa-version.txt: the version that users see, project()'s with that
#   mark after it, as "VERSION+changes". The footers of the zip's manuals,
#   the exe's version strings and the zip's name take it, so that a changed
#   build cannot pass for the release;
# - telesa-tree.h: the flags of such a build, and why, for the exe's version
#   resource (src/telesa.rc.in says which flag).
# Each is written only when it changes, so that a build of the same tree
# rebuilds nothing. The zips of another version or tree state go, with
# their checksums and records, so that none lies in the build tree beside
# the one that the tree packs.
# -D git=GIT source=DIR binary=DIR version=VERSION archive_commit=...
#    archive_tree=... archive_time=...
include(${CMAKE_CURRENT_LIST_DIR}/source_commit.cmake)
telesa_tree_state("${git}" "${source}" "${binary}" "${archive_commit}" "${archive_tree}"
    "${archive_time}" commit time mark)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/write_text.cmake)
telesa_write_text("${binary}/telesa-tree.cmake" "set(telesa_tree_commit \"${commit}\")
set(telesa_tree_time \"${time}\")
set(telesa_tree_mark \"${mark}\")
")
telesa_write_text("${binary}/telesa-version.txt" "${version}${mark}")

if(mark STREQUAL "")
    set(flags "#define TELESA_FILEFLAGS 0x0\n")
else()
    if(mark STREQUAL "+changes")
        set(why "built from a tree of commit ${commit} with changes")
    elseif(mark STREQUAL "+unchecked")
        set(why "built from a tree of commit ${commit} that git was not there to check")
    else()
        set(why "built from a tree of no known commit")
    endif()
    set(flags "#define TELESA_FILEFLAGS 0x8\n#define TELESA_PRIVATE_BUILD \"Not the release: ${why}\"\n")
endif()
telesa_write_text("${binary}/telesa-tree.h" "${flags}")

file(GLOB packed "${binary}/telesa-*-win64.zip" "${binary}/telesa-*-win64.zip.sha256"
    "${binary}/telesa-*-win64.buildinfo")
foreach(file IN LISTS packed)
    get_filename_component(name "${file}" NAME)
    string(FIND "${name}" "telesa-${version}${mark}-win64." at)
    if(NOT at EQUAL 0)
        file(REMOVE "${file}")
    endif()
endforeach()
