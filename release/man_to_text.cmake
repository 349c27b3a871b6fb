# Renders the man page as plain ASCII text with Windows line ends, for the
# release zip. -D mandoc=PATH input=PAGE output=FILE
execute_process(
    COMMAND ${mandoc} -T ascii ${input}
    OUTPUT_VARIABLE text
    COMMAND_ERROR_IS_FATAL ANY)
# mandoc marks bold and underlined letters by overstriking them with a
# backspace; Notepad would show the backspaces.
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${output} "${text}")
