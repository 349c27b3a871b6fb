# telesa_write_text(PATH TEXT): writes TEXT as it is, with no @NAME@ or $<...>
# replaced in it, and only when it changes, so that a run that finds the
# same text rebuilds nothing. Shared by the configure and the build's
# scripts.
function(telesa_write_text path text)
    file(WRITE ${path}.new "${text}")
    file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
    file(REMOVE ${path}.new)
endfunction()
