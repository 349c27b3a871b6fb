# The Windows build of telesa.exe, from release/release.cmake: the tools
# that the release's build record names, its C runtime and pow taken from
# msvcrt.dll itself, its link free of the compiler's own DLLs and of
# anything that would tell one builder's bytes from another's, and its
# version resource.

# The build's tools for its record (release/release.cmake lists them all,
# release/buildinfo.py writes them), by the paths that the build runs them
# by: the programs that the compiler driver runs itself, as it names them,
# not those that PATH finds first; windres; the preprocessor that windres
# runs on the resource script, and the program that that one runs; and
# mingw-w64's version header. The preprocessor is the compiler driver
# beside windres, as windres itself picks it when run by its path. Below,
# windres is handed it, and dlltool the assembler, so that the build runs
# the programs that the record names.
find_file(telesa_mingw_version_header _mingw_mac.h NO_CACHE)
function(telesa_driven_tool variable driver program)
    execute_process(COMMAND ${driver} -print-prog-name=${program}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${path}")
        # The driver names a program that it does not find by its bare name.
        find_program(path_found "${path}" NO_CACHE)
        set(path "${path_found}")
    endif()
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()
set(telesa_driven_tools)
foreach(tool IN ITEMS "compiler proper=cc1plus" "assembler=as" "link driver=collect2"
        "linker=ld")
    string(REGEX MATCH "^[^=]+" role "${tool}")
    string(REGEX REPLACE "^[^=]+=" "" program "${tool}")
    telesa_driven_tool(telesa_driven_${program} ${CMAKE_CXX_COMPILER} ${program})
    list(APPEND telesa_driven_tools "${role}=${telesa_driven_${program}}")
endforeach()
find_program(telesa_rc_compiler ${CMAKE_RC_COMPILER} NO_CACHE)
set(telesa_rc_tools "resource compiler=${telesa_rc_compiler}")
if(MINGW)
    string(REGEX REPLACE "windres$" "gcc" telesa_rc_preprocessor "${telesa_rc_compiler}")
    if(NOT EXISTS "${telesa_rc_preprocessor}")
        get_filename_component(name "${telesa_rc_preprocessor}" NAME)
        find_program(telesa_rc_preprocessor_found "${name}" NO_CACHE)
        set(telesa_rc_preprocessor "${telesa_rc_preprocessor_found}")
    endif()
    telesa_driven_tool(telesa_rc_preprocessor_proper "${telesa_rc_preprocessor}" cc1)
    list(APPEND telesa_rc_tools "resource preprocessor=${telesa_rc_preprocessor}"
        "resource preprocessor proper=${telesa_rc_preprocessor_proper}")
endif()

if(MINGW)
    if(NOT TELESA_C_RUNTIME STREQUAL "msvcrt")
        message(FATAL_ERROR "telesa.exe takes its C runtime from msvcrt.dll, but this "
            "mingw-w64 toolchain targets the ${TELESA_C_RUNTIME}: use one for msvcrt.dll")
    endif()
    # Link the compiler's own runtime in, so that the program needs nothing
    # but KERNEL32.dll and msvcrt.dll on a bare Windows installation.
    target_link_options(telesa PRIVATE -static)
    # No link time in the PE header, so that a release can be built again to
    # the same bytes. Stripped here: strip would stamp the header again.
    target_link_options(telesa PRIVATE LINKER:--no-insert-timestamp
        $<$<CONFIG:Release>:-s>)
    # The link map names every file that the link took code from, which the
    # release's build record lists with its package (release/buildinfo.py).
    target_link_options(telesa PRIVATE LINKER:-Map=${PROJECT_BINARY_DIR}/telesa.map)
    set(no_ident ${CMAKE_CURRENT_LIST_DIR}/no-ident.ld)
    target_link_options(telesa PRIVATE LINKER:-T,${no_ident})
    set_property(TARGET telesa APPEND PROPERTY LINK_DEPENDS ${no_ident})

    # The console conversions and pow are to be msvcrt.dll's own, but mingw-w64
    # links in replacements of its own. libstdc++'s configuration forces
    # __USE_MINGW_ANSI_STDIO to 1 before <cstdio> reads stdio.h, so stdio.h is
    # read first, with mingw-w64's stdio off. libmsvcrt.a has no thunk for pow,
    # so libmingwex's pow would win; an import library of our own, linked ahead
    # of the default libraries, takes the functions of cmake/msvcrt-imports.def
    # from msvcrt.dll by name. Each import library brings its own import
    # descriptor, so the exe names msvcrt.dll twice, once for these five
    # functions and once for the start-up code's, as the loader allows.
    target_compile_options(telesa PRIVATE -D__USE_MINGW_ANSI_STDIO=0
        "SHELL:-include stdio.h")
    set(msvcrt_def ${CMAKE_CURRENT_LIST_DIR}/msvcrt-imports.def)
    set(msvcrt_imports ${CMAKE_CURRENT_BINARY_DIR}/libmsvcrt-imports.a)
    # dlltool names its symbols after the output path, so it gets a relative one.
    # It runs the assembler that PATH finds unless given one: it gets the
    # compiler driver's, which the record names (above).
    # It leaves an empty temporary file behind for each assembler run, so its
    # TMPDIR is a folder of the build, not the system's.
    set(dlltool_temp ${CMAKE_CURRENT_BINARY_DIR}/dlltool-temp)
    add_custom_command(OUTPUT ${msvcrt_imports}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dlltool_temp}
        COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${dlltool_temp}
            ${CMAKE_DLLTOOL} --as ${telesa_driven_as} --input-def ${msvcrt_def}
            --output-lib libmsvcrt-imports.a
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DEPENDS ${msvcrt_def}
        VERBATIM)
    add_custom_target(telesa_msvcrt_imports DEPENDS ${msvcrt_imports})
    add_dependencies(telesa telesa_msvcrt_imports)
    target_link_libraries(telesa PRIVATE ${msvcrt_imports})
endif()

# The version resource, which Explorer shows under Properties > Details.
# windres runs a preprocessor on it, found on PATH when windres itself is run
# by the bare name that the toolchain gives: both run by the paths that the
# record names (above), the preprocessor with windres's own default
# arguments.
if(MINGW)
    if(NOT telesa_rc_preprocessor)
        message(FATAL_ERROR "windres preprocesses the version resource with the mingw-w64 "
            "C compiler driver beside it, which was not found: apt-get install "
            "gcc-mingw-w64-x86-64")
    endif()
    string(JOIN " " CMAKE_RC_COMPILE_OBJECT "\"${telesa_rc_compiler}\""
        "\"--preprocessor=${telesa_rc_preprocessor}\""
        --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
        -O coff <DEFINES> <INCLUDES> <FLAGS> <SOURCE> <OBJECT>)
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE telesa_copyright REGEX "^Copyright " LIMIT_COUNT 1)
set(telesa_version_commas ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
# Written at build time, as its version strings carry the mark of a changed
# tree (release/tree_version.cmake).
set(telesa_rc ${PROJECT_BINARY_DIR}/telesa.rc)
set(versioner ${PROJECT_SOURCE_DIR}/cmake/versioned_file.cmake)
add_custom_command(OUTPUT ${telesa_rc}
    COMMAND ${CMAKE_COMMAND} -D template=${PROJECT_SOURCE_DIR}/src/telesa.rc.in
        -D version_file=${telesa_version_file} -D output=${telesa_rc}
        -D telesa_version_commas=${telesa_version_commas}
        -D PROJECT_DESCRIPTION=${PROJECT_DESCRIPTION}
        -D telesa_copyright=${telesa_copyright}
        -P ${versioner}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/telesa.rc.in ${telesa_version_file} ${versioner}
    VERBATIM)
add_custom_target(telesa_version_resource DEPENDS ${telesa_rc})
# Its flags, which the build writes beside the version (src/telesa.rc.in).
set_source_files_properties(${telesa_rc} PROPERTIES
    OBJECT_DEPENDS ${PROJECT_BINARY_DIR}/telesa-tree.h)
add_dependencies(telesa_version_resource telesa_version)
add_dependencies(telesa telesa_version_resource)
target_sources(telesa PRIVATE ${telesa_rc})
