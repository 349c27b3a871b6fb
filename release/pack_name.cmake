# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE): the zip, and the
# folder inside it, are named after the version that the build wrote, which
# carries the mark of a changed tree (release/tree_version.cmake).
set(telesa_version_file "${CPACK_TELESA_BINARY_DIR}/telesa-version.txt")
if(NOT EXISTS "${telesa_version_file}")
    message(FATAL_ERROR "${telesa_version_file} is missing: build before packing")
endif()
file(READ "${telesa_version_file}" telesa_version)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${telesa_version}-${CPACK_SYSTEM_NAME}")
