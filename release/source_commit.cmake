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

# Whether the path PATH, relative to the tree's top, is one that the tree's
# .gitignore leaves out (RULES, its lines), as git reads such a line: a
# leading / ties it to the top, a trailing / to folders, * matches within a
# name. That is all that the tree's own .gitignore uses.
function(telesa_ignored path is_folder rules result_var)
    set(ignored FALSE)
    foreach(rule IN LISTS rules)
        if(rule STREQUAL "" OR rule MATCHES "^#")
            continue()
        endif()
        if(rule MATCHES "/$" AND NOT is_folder)
            continue()
        endif()
        string(REGEX REPLACE "/$" "" pattern "${rule}")
        string(REGEX REPLACE "([.+?^$()])" "\\\\\\1" pattern "${pattern}")
        string(REPLACE "*" "[^/]*" pattern "${pattern}")
        if(pattern MATCHES "^/")
            string(SUBSTRING "${pattern}" 1 -1 pattern)
            set(pattern "^${pattern}$")
        else()
            set(pattern "(^|/)${pattern}$")
        endif()
        if(path MATCHES "${pattern}")
            set(ignored TRUE)
            break()
        endif()
    endforeach()
    set(${result_var} ${ignored} PARENT_SCOPE)
endfunction()

# The files of the tree under FOLDER (relative to TOP, "" for the top) that
# neither the .gitignore RULES leave out nor lie in the build tree BINARY.
function(telesa_tree_files top folder binary rules result_var)
    set(found "")
    file(GLOB children LIST_DIRECTORIES true "${top}/${folder}*")
    foreach(child IN LISTS children)
        file(RELATIVE_PATH path "${top}" "${child}")
        if(IS_DIRECTORY "${child}" AND NOT IS_SYMLINK "${child}")
            telesa_ignored("${path}" TRUE "${rules}" ignored)
            file(REAL_PATH "${child}" real)
            if(NOT ignored AND NOT real STREQUAL binary)
                telesa_tree_files("${top}" "${path}/" "${binary}" "${rules}" inside)
                list(APPEND found ${inside})
            endif()
        else()
            telesa_ignored("${path}" FALSE "${rules}" ignored)
            if(NOT ignored)
                list(APPEND found "${path}")
            endif()
        endif()
    endforeach()
    set(${result_var} "${found}" PARENT_SCOPE)
endfunction()

# telesa_tree_state(GIT SOURCE BINARY ARCHIVE_COMMIT ARCHIVE_TIME COMMIT TIME
# MARK): the commit that the tree SOURCE, built in BINARY, was made from, its
# time, and the mark of a tree that may not pass for that commit: "+changes"
# where a file differs from the commit's or has been added to it, outside
# the build tree and what .gitignore leaves out; "+unlisted" for a tarball
# without the list of its files, which cannot be told from a changed one;
# "+unknown" where the tree is neither a clone nor a tarball of telesa, and
# COMMIT is then empty. A tree from `git archive` has its commit and time
# in ARCHIVE_COMMIT and ARCHIVE_TIME (release/release.cmake), and is held to
# release/source-files.sha256, the list of its files that the source release
# adds; a clone asks git, GIT, unless it is "".
function(telesa_tree_state git source binary archive_commit archive_time
        commit_var time_var mark_var)
    set(commit "")
    set(time "")
    set(mark "")
    file(REAL_PATH "${source}" source)
    file(REAL_PATH "${binary}" binary)
    set(rules "")
    if(EXISTS "${source}/.gitignore")
        file(STRINGS "${source}/.gitignore" rules)
    endif()
    if(archive_time MATCHES "^[0-9]+$")
        set(commit "${archive_commit}")
        set(time "${archive_time}")
        set(list_name release/source-files.sha256)
        if(EXISTS "${source}/${list_name}")
            file(STRINGS "${source}/${list_name}" lines)
            set(listed ${list_name})
            foreach(line IN LISTS lines)
                if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
                    message(FATAL_ERROR "${source}/${list_name}: cannot read the line "
                        "`${line}`")
                endif()
                list(APPEND listed "${CMAKE_MATCH_2}")
                set(hash "")
                if(EXISTS "${source}/${CMAKE_MATCH_2}")
                    file(SHA256 "${source}/${CMAKE_MATCH_2}" hash)
                endif()
                if(NOT hash STREQUAL CMAKE_MATCH_1)
                    set(mark "+changes")
                endif()
            endforeach()
            if(mark STREQUAL "")
                telesa_tree_files("${source}" "" "${binary}" "${rules}" files)
                list(REMOVE_ITEM files ${listed})
                if(files)
                    set(mark "+changes")
                endif()
            endif()
        else()
            set(mark "+unlisted")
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
