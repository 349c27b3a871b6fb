# Makes the source release of the commit that the source folder has checked
# out: NAME.tar.gz, the tracked files under NAME/, every entry with the
# commit's time and no .git, and NAME.tar.gz.sha256 beside it, the line that
# `sha256sum -c` reads. `git archive` writes the commit, its tree and its
# time into release/release.cmake (export-subst in .gitattributes), so that
# a build from the tarball knows them. Changes that are not committed are
# not in it, so a tree that has any is refused, and so is a version that
# NEWS.md's newest entry does not name (check_news.cmake) and a Czech man
# page that lags the English one (check_translation.cmake).
# -D git=GIT python=PYTHON source=DIR name=NAME version=VERSION output_dir=DIR
include(${CMAKE_CURRENT_LIST_DIR}/check_news.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/check_translation.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/source_commit.cmake)
telesa_source_commit(${git} ${source} commit time changes)
if(commit STREQUAL "")
    message(FATAL_ERROR "The source release is made from a git clone of telesa, "
        "and ${source} is none")
endif()
if(changes)
    message(FATAL_ERROR "The source release holds the commit alone, and these "
        "tracked files have changes that are not committed:\n${changes}")
endif()
telesa_check_news(${source}/NEWS.md ${version})
telesa_check_translation(${python} ${source})

# Every entry is 644 or 755, whatever umask git has been given, so that no
# one but the owner may write what root unpacks. The tarball is what
# `git archive` of the commit gives anyone, a forge's download included: a
# build from it tells it from a changed tree by the commit's tree id that
# it carries (release/source_commit.cmake).
set(tarball ${output_dir}/${name}.tar.gz)
execute_process(
    COMMAND ${git} -c tar.umask=022 archive --format=tar.gz --prefix=${name}/ -o ${tarball} HEAD
    WORKING_DIRECTORY ${source}
    COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 ${tarball} hash)
file(WRITE ${tarball}.sha256 "${hash}  ${name}.tar.gz\n")
message(STATUS "${tarball}\n-- ${tarball}.sha256: ${hash}")
