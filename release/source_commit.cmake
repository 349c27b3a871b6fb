# telesa_source_commit(GIT SOURCE COMMIT TIME CHANGES): the commit that the
# folder SOURCE has checked out, its time, and the tracked files that differ
# from it (git status), where SOURCE is the top of a git clone of its own.
# Elsewhere all three are empty: a tree unpacked inside some other
# repository must never take that repository's commit.
function(telesa_source_commit git source commit_var time_var changes_var)
    set(commit "")
    set(time "")
    set(changes "")
    execute_process(COMMAND "${git}" rev-parse --show-toplevel
        WORKING_DIRECTORY "${source}"
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE not_a_clone ERROR_QUIET)
    file(REAL_PATH "${source}" source)
    if(NOT not_a_clone AND top)
        file(REAL_PATH "${top}" top)
        if(top STREQUAL source)
            # A clone without a commit yet gives none.
            execute_process(COMMAND "${git}" log -1 "--format=%H %ct"
                WORKING_DIRECTORY "${source}"
                OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            separate_arguments(head)
            list(LENGTH head fields)
            if(fields EQUAL 2)
                list(GET head 0 commit)
                list(GET head 1 time)
                execute_process(COMMAND "${git}" status --porcelain --untracked-files=no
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
