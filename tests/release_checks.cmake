# The release tools' checks, which are all the tests of the release's tree:
# tests/CMakeLists.txt includes this for the windows-release preset. They
# build the release in a clone of their own and damage copies of it
# (release_checks.py). Three cases build the release again, which takes a
# minute or more; the others compare with the release that setup built.
set(release_script ${CMAKE_CURRENT_SOURCE_DIR}/release_checks.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${release_script})
set(release_checks ${telesa_python} ${release_script}
    --source ${PROJECT_SOURCE_DIR} --work ${CMAKE_CURRENT_BINARY_DIR}/release-checks)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}
        ${release_checks} --list
    OUTPUT_VARIABLE release_cases OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" release_cases "${release_cases}")
add_test(NAME release.setup COMMAND ${release_checks} setup)
set_tests_properties(release.setup PROPERTIES FIXTURES_SETUP release TIMEOUT 900)
set(release_tests release.setup)
foreach(case IN LISTS release_cases)
    add_test(NAME release.${case} COMMAND ${release_checks} ${case})
    if(case MATCHES "^rebuild\\.")
        set(timeout 900)
    else()
        set(timeout 120)
    endif()
    set_tests_properties(release.${case} PROPERTIES
        FIXTURES_REQUIRED release TIMEOUT ${timeout})
    list(APPEND release_tests release.${case})
endforeach()
# The release zip's name and version say which tree it was built from:
# the release that setup built in a clone of this tree's commit, and
# those built in the tree of `git archive` and in that of the dist
# target's tarball, each changed and restored.
set(release_trees ${telesa_python} ${CMAKE_CURRENT_SOURCE_DIR}/check_release_trees.py
    --git ${GIT_EXECUTABLE} --cmake ${CMAKE_COMMAND}
    --pefile-python ${TELESA_PEFILE_PYTHON} --source ${PROJECT_SOURCE_DIR}
    --version ${PROJECT_VERSION} --work ${CMAKE_CURRENT_BINARY_DIR}/release-trees
    --reference ${CMAKE_CURRENT_BINARY_DIR}/release-checks/head)
add_test(NAME release.tree.clone COMMAND ${release_trees} clone)
set_tests_properties(release.tree.clone PROPERTIES FIXTURES_REQUIRED release)
add_test(NAME release.tree.archive_marks_its_changes COMMAND ${release_trees} archive)
add_test(NAME release.tree.dist_tarball_marks_its_changes COMMAND ${release_trees} dist)
set_tests_properties(release.tree.clone PROPERTIES FIXTURES_SETUP release_of_the_commit)
set_tests_properties(release.tree.archive_marks_its_changes
    release.tree.dist_tarball_marks_its_changes
    PROPERTIES FIXTURES_REQUIRED release_of_the_commit)
list(APPEND release_tests release.tree.clone release.tree.archive_marks_its_changes
    release.tree.dist_tarball_marks_its_changes)
set_tests_properties(release.tree.clone release.tree.archive_marks_its_changes
    release.tree.dist_tarball_marks_its_changes PROPERTIES TIMEOUT 600)
# They make releases of the commit at hand, which may come between releases
# (release/check_news.cmake).
set_tests_properties(${release_tests} PROPERTIES
    LABELS release SKIP_RETURN_CODE ${telesa_skip} ENVIRONMENT TELESA_RELEASE_DRAFT=1)
