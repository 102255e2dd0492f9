# Runs in CPack after a package's files are staged, before they are packed (CPACK_PRE_BUILD_SCRIPTS).

set (stage "${CPACK_TEMPORARY_DIRECTORY}")

# A bundle built with the test seams reads TAMBRELLO_LINK_PORT and could be pointed away from the
# desktop application; such a bundle must never ship.
file (GLOB_RECURSE modules "${stage}/*TambrelloPlugin.so" "${stage}/*x86_64-win/TambrelloPlugin.vst3")
foreach (module IN LISTS modules)
    file (STRINGS "${module}" seam REGEX TAMBRELLO_LINK_PORT LIMIT_COUNT 1)
    if (seam)
        message (FATAL_ERROR "package: ${module} was built with the test seams (it reads TAMBRELLO_LINK_PORT); refusing to package it")
    endif()
endforeach()

# Fixed times, so that the same tree gives the same archive.
set (tambrelloSourceDir "${CPACK_TAMBRELLO_SOURCE_DIR}")
include ("${CMAKE_CURRENT_LIST_DIR}/Epoch.cmake")
execute_process (COMMAND find "${stage}" -exec touch -h -d "@${tambrelloEpoch}" {} +
                 COMMAND_ERROR_IS_FATAL ANY)
