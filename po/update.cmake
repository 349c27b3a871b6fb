# Brings the Czech translation up to the English man page, from any folder:
#   cmake -P po/update.cmake
# po4a marks each message of po/cs.po whose English changed fuzzy and adds
# each new one untranslated; this names them. It writes the Czech page,
# po/telesa.cs.1, only once every message is translated, and leaves it as it
# was until then: the last whole Czech page, which the build installs and
# the release holds. po4a alone would delete it for want of a message.
find_program(telesa_po4a po4a NO_CACHE)
find_program(telesa_msgattrib msgattrib NO_CACHE)
if(NOT telesa_po4a OR NOT telesa_msgattrib)
    message(FATAL_ERROR "The translation is updated with po4a and gettext's msgattrib: "
        "apt-get install po4a gettext")
endif()
get_filename_component(top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# po4a 0.69 hands msgmerge its paths unquoted, through the shell: given
# relative, they hold no space of the tree's path.
set(telesa_po4a_paths --srcdir . --destdir .)
execute_process(COMMAND "${telesa_po4a}" ${telesa_po4a_paths} --no-translations --force po/po4a.cfg
    WORKING_DIRECTORY "${top}" COMMAND_ERROR_IS_FATAL ANY)
# msgmerge stamps po/cs.po's header with the time of the merge, which git's
# log holds, so the update takes the stamp out. The file then differs from
# each merge's, so msgmerge writes it on each run, and a translation as it
# was typed is laid out at once in the form that po4a.cfg gives msgmerge, not
# at the next change of another message.
file(READ "${top}/po/cs.po" po)
string(REGEX REPLACE "\n\"POT-Creation-Date: [^\n]*" "" po "${po}")
file(WRITE "${top}/po/cs.po" "${po}")
set(pending "")
foreach(kind IN ITEMS --only-fuzzy --untranslated)
    execute_process(
        COMMAND "${telesa_msgattrib}" ${kind} --no-obsolete --no-wrap po/cs.po
        WORKING_DIRECTORY "${top}" OUTPUT_VARIABLE messages COMMAND_ERROR_IS_FATAL ANY)
    # A CMake list item ends at a semicolon, which English sentences hold.
    string(REPLACE ";" "<semicolon>" messages "${messages}")
    string(REGEX MATCHALL "\nmsgid \"[^\n]+" found "\n${messages}")
    foreach(message IN LISTS found)
        string(REGEX REPLACE "^\nmsgid " "" message "${message}")
        # The header, whose msgid is empty, is no message of the page.
        if(NOT message STREQUAL "\"\"")
            string(REPLACE "<semicolon>" ";" message "${message}")
            string(APPEND pending "  ${message}\n")
        endif()
    endforeach()
endforeach()
if(pending)
    message(NOTICE "po/cs.po: these messages wait for their Czech; translate each, "
        "drop its fuzzy flag and run this again, which then writes po/telesa.cs.1 "
        "(left as it was until then):\n${pending}")
else()
    execute_process(COMMAND "${telesa_po4a}" ${telesa_po4a_paths} --no-update --force po/po4a.cfg
        WORKING_DIRECTORY "${top}" COMMAND_ERROR_IS_FATAL ANY)
    message(NOTICE "po/telesa.cs.1: written from src/telesa.1 and po/cs.po")
endif()
