# Run by every Windows build (release/release.cmake), as the zip is the
# release: what the tree is, written where the build and the packing read
# it. telesa-tree.cmake gets the commit that the tree was made from, its
# time and the mark of a tree that may not pass for it
# (release/source_commit.cmake says when), and telesa-version.txt the
# version that users see, project()'s with that mark after it, as
# "1.0.0+changes": the footers of the zip's manuals, the exe's version
# strings and the zip's name take it, so that a changed build cannot pass
# for the release. Each file is written only when it changes, so that a
# build of the same tree rebuilds nothing. Asked at each build, not at
# configure, so that a change made since is seen.
# -D git=GIT source=DIR binary=DIR version=VERSION archive_commit=...
#    archive_time=...
include(${CMAKE_CURRENT_LIST_DIR}/source_commit.cmake)
telesa_tree_state("${git}" "${source}" "${binary}" "${archive_commit}" "${archive_time}"
    commit time mark)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/write_text.cmake)
telesa_write_text("${binary}/telesa-tree.cmake" "set(telesa_tree_commit \"${commit}\")
set(telesa_tree_time \"${time}\")
set(telesa_tree_mark \"${mark}\")
")
telesa_write_text("${binary}/telesa-version.txt" "${version}${mark}")
