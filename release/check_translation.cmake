# A release holds the Czech man page, which says what the English one says:
# the source release and the Windows release are not made while po/cs.po
# has a message fuzzy or untranslated against src/telesa.1, or while
# po/telesa.cs.1 is not what po4a makes of the two, as the Czech page would
# ship behind the English one. tests/check_translation.py finds these, as
# it does for the test czech_man_page_follows_english; a release runs it with
# --release, so that a missing po4a or gettext stops it, where the test
# skips.
# As a script: cmake -D python=PYTHON -D source=DIR -P check_translation.cmake

function(telesa_check_translation python source)
    set(script ${source}/tests/check_translation.py)
    # The configure's check runs again when a file that the script reads
    # changes: those of its list FILES.
    if(NOT CMAKE_SCRIPT_MODE_FILE)
        file(STRINGS ${script} files REGEX "^FILES = ")
        string(REGEX MATCHALL "\"[^\"]+\"" files "${files}")
        if(NOT files)
            message(FATAL_ERROR "${script} gives no list FILES")
        endif()
        list(TRANSFORM files REPLACE "\"" "")
        list(TRANSFORM files PREPEND ${source}/)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${files})
    endif()
    if(NOT python)
        message(FATAL_ERROR "A release checks its Czech man page with Python 3.8 or newer, "
            "which was not found: apt-get install python3")
    endif()
    # The script imports telesa_test.py from its own folder, which Python
    # leaves off the search path where PYTHONSAFEPATH is set.
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${source}/tests
            ${python} -S ${script} --release ${source}
        OUTPUT_VARIABLE found ERROR_VARIABLE found RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "A release holds the Czech man page as it follows src/telesa.1 "
            "(HACKING.md's Translations), and tests/check_translation.py finds:\n${found}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    telesa_check_translation("${python}" "${source}")
    message(STATUS "po/telesa.cs.1 follows src/telesa.1")
endif()
