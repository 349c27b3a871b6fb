# telesa_source_commit(GIT SOURCE COMMIT TIME CHANGES): the commit that the
# folder SOURCE has checked out, its time, and the tracked files that differ
# from it (git status), where SOURCE is the top of a git clone of its own.
# Elsewhere all three are empty: a tree unpacked inside some other
# repository must never take that repository's commit. Git is told that the
# clone is safe, as it is to a build that runs the clone's own CMake code
# already: as another user than the clone's owner, git refuses it otherwise,
# and the tree would be taken for none.
function(telesa_source_commit git source commit_var time_var changes_var)
    set(commit "")
    set(time "")
    set(changes "")
    file(REAL_PATH "${source}" source)
    set(git "${git}" -c "safe.directory=${source}")
    execute_process(COMMAND ${git} rev-parse --show-toplevel
        WORKING_DIRECTORY "${source}"
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE not_a_clone ERROR_QUIET)
    if(NOT not_a_clone AND top)
        file(REAL_PATH "${top}" top)
        if(top STREQUAL source)
            # A clone without a commit yet gives none.
            execute_process(COMMAND ${git} log -1 "--format=%H %ct"
                WORKING_DIRECTORY "${source}"
                OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            separate_arguments(head)
            list(LENGTH head fields)
            if(fields EQUAL 2)
                list(GET head 0 commit)
                list(GET head 1 time)
                execute_process(COMMAND ${git} status --porcelain --untracked-files=no
                    WORKING_DIRECTORY "${source}"
                    OUTPUT_VARIABLE changes
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()
        endif()
    endif()
    set(${commit_var} "${commit}" PARENT_SCOPE)
    set(${time_var} "${time}" PARENT_SCOPE)
    set(${changes_var} "${changes}" PARENT_SCOPE)
endfunction()

# telesa_archive_tree_matches(GIT SOURCE BINARY TREE RESULT): whether the
# files of the folder SOURCE, outside the build tree BINARY and what its
# .gitignore files leave out, are the git tree TREE, that is, a tree that
# `git archive` made of that commit, unchanged. Git hashes them as it would
# commit them, executable bits and symlinks included, with
# release/release.cmake's lines that `git archive` filled in put back as the
# commit holds them. It does so in a repository of its own in BINARY, with
# neither the builder's git settings nor a repository that SOURCE lies in:
# a global ignore list or autocrlf would change what it hashes, and the
# caller's GIT_DIR or GIT_INDEX_FILE would point it elsewhere. Taken for
# changed, wrongly, is a tree whose tracked files include one that a
# .gitignore names, which git leaves out (the release tests' archived tree
# would show it), and one unpacked where files keep no executable bits, as
# on Windows's file systems, which lose the scripts' 755.
function(telesa_archive_tree_matches git source binary tree result_var)
    set(scratch "${binary}/telesa-tree-id")
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}/home")
    set(git ${CMAKE_COMMAND} -E env --unset=GIT_CONFIG_PARAMETERS GIT_CONFIG_COUNT=0
        GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
        "HOME=${scratch}/home" "XDG_CONFIG_HOME=${scratch}/home"
        "GIT_DIR=${scratch}/git" "GIT_INDEX_FILE=${scratch}/index"
        "GIT_OBJECT_DIRECTORY=${scratch}/git/objects" "GIT_WORK_TREE=${source}" "${git}")
    # A repository of SHA-256 ids gives trees of 64 digits.
    string(LENGTH "${tree}" digits)
    set(format "")
    if(digits EQUAL 64)
        set(format --object-format=sha256)
    endif()
    execute_process(COMMAND ${git} init -q --template= ${format}
        WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)
    # The build tree, as a pattern of the repository's own ignore list.
    file(RELATIVE_PATH inside "${source}" "${binary}")
    if(NOT inside STREQUAL "" AND NOT inside MATCHES "^\\.\\./")
        string(REGEX REPLACE "([][*?!# \\\\])" "\\\\\\1" inside "${inside}")
        file(WRITE "${scratch}/git/info/exclude" "/${inside}/\n")
    endif()
    execute_process(COMMAND ${git} add -A
        WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)
    set(substituted release/release.cmake)
    execute_process(COMMAND ${git} ls-files --stage -- ${substituted}
        WORKING_DIRECTORY "${source}"
        OUTPUT_VARIABLE entry OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(entry MATCHES "^(100[67][0-9][0-9]) ")
        set(mode ${CMAKE_MATCH_1})
        file(READ "${source}/${substituted}" text)
        foreach(field IN ITEMS "commit=%H" "tree=%T" "time=%ct")
            string(REGEX REPLACE "=.*" "" name "${field}")
            string(REGEX REPLACE ".*=" "" placeholder "${field}")
            string(REGEX REPLACE "\nset\\(telesa_archive_${name} \"[0-9a-f]*\"\\)\n"
                "\nset(telesa_archive_${name} \"$Format:${placeholder}$\")\n" text "${text}")
        endforeach()
        file(WRITE "${scratch}/committed" "${text}")
        execute_process(COMMAND ${git} hash-object -w -- "${scratch}/committed"
            OUTPUT_VARIABLE blob OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${git} update-index --cacheinfo "${mode},${blob},${substituted}"
            WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    execute_process(COMMAND ${git} write-tree
        WORKING_DIRECTORY "${source}"
        OUTPUT_VARIABLE hashed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${scratch}")
    if(hashed STREQUAL tree)
        set(${result_var} TRUE PARENT_SCOPE)
    else()
        set(${result_var} FALSE PARENT_SCOPE)
    endif()
endfunction()

# telesa_tree_state(GIT SOURCE BINARY ARCHIVE_COMMIT ARCHIVE_TREE
# ARCHIVE_TIME COMMIT TIME MARK): the commit that the tree SOURCE, built in
# BINARY, was made from, its time, and the mark of a tree that may not pass
# for that commit: "+changes" where a file differs from the commit's or has
# been added to it, outside the build tree and what .gitignore leaves out;
# "+unchecked" for a tree of `git archive` where git, GIT, is "", which
# cannot then be told from a changed one; "+unknown" where the tree is
# neither a clone nor an archive of telesa, and COMMIT is then empty. A
# tree of `git archive`, such as the dist target's tarball or a forge's
# download, has its commit, the commit's tree and its time in the ARCHIVE_
# arguments (release/release.cmake) and is held to that tree
# (telesa_archive_tree_matches); a clone asks git status. Either tells an
# accident, a file changed or added, not intent: whoever changes a file can
# write the changed tree's id into release/release.cmake too.
function(telesa_tree_state git source binary archive_commit archive_tree archive_time
        commit_var time_var mark_var)
    set(commit "")
    set(time "")
    set(mark "")
    file(REAL_PATH "${source}" source)
    file(REAL_PATH "${binary}" binary)
    if(archive_time MATCHES "^[0-9]+$")
        set(commit "${archive_commit}")
        set(time "${archive_time}")
        if(git STREQUAL "")
            set(mark "+unchecked")
        else()
            telesa_archive_tree_matches("${git}" "${source}" "${binary}" "${archive_tree}"
                unchanged)
            if(NOT unchanged)
                set(mark "+changes")
            endif()
        endif()
    elseif(NOT git STREQUAL "")
        telesa_source_commit("${git}" "${source}" commit time changes)
        if(NOT commit STREQUAL "" AND changes STREQUAL "")
            # Files that git does not track, but for the build tree's.
            execute_process(COMMAND "${git}" -c "safe.directory=${source}"
                    status --porcelain --untracked-files=all
                WORKING_DIRECTORY "${source}"
                OUTPUT_VARIABLE changes
                COMMAND_ERROR_IS_FATAL ANY)
            string(REGEX REPLACE "\n$" "" changes "${changes}")
            string(REPLACE "\n" ";" changes "${changes}")
            file(RELATIVE_PATH inside "${source}" "${binary}")
            set(added "")
            foreach(line IN LISTS changes)
                string(SUBSTRING "${line}" 3 -1 path)
                string(REGEX REPLACE "^\"|\"$" "" path "${path}")
                string(FIND "${path}/" "${inside}/" at)
                if(inside MATCHES "^\\.\\./" OR NOT at EQUAL 0)
                    list(APPEND added "${path}")
                endif()
            endforeach()
            set(changes "${added}")
        endif()
        if(NOT changes STREQUAL "")
            set(mark "+changes")
        endif()
    endif()
    if(commit STREQUAL "")
        set(mark "+unknown")
    endif()
    set(${commit_var} "${commit}" PARENT_SCOPE)
    set(${time_var} "${time}" PARENT_SCOPE)
    set(${mark_var} "${mark}" PARENT_SCOPE)
endfunction()
