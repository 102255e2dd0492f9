# CPack reads this (CPACK_PROJECT_CONFIG_FILE) once per generator: it picks the component that
# generator installs and the package's file name, exports the sources for the source package, and
# writes the installer's file lists.

set (tambrelloVersion "${CPACK_PACKAGE_VERSION}")

if (CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
    # The sources of exactly what was built: HEAD, plus uncommitted changes to tracked files if
    # there are any (git stash create records them without touching the working tree). The archive
    # holds that tree under TambrelloPlugin-VERSION/ (CPACK_SOURCE_INSTALLED_DIRECTORIES).
    list (GET CPACK_INSTALLED_DIRECTORIES 0 exportDir)
    set (git git -C "${CPACK_TAMBRELLO_SOURCE_DIR}")
    execute_process (COMMAND ${git} stash create OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                     COMMAND_ERROR_IS_FATAL ANY)
    if (commit)
        message (STATUS "package: the working tree has uncommitted changes; the source archive includes them")
    else()
        set (commit HEAD)
    endif()
    execute_process (COMMAND ${git} ls-files --others --exclude-standard OUTPUT_VARIABLE untracked
                     OUTPUT_STRIP_TRAILING_WHITESPACE)
    if (untracked)
        message (STATUS "package: files not in git are left out of the source archive:\n${untracked}")
    endif()
    file (REMOVE_RECURSE "${exportDir}" "${exportDir}.tar")
    file (MAKE_DIRECTORY "${exportDir}")
    execute_process (COMMAND ${git} archive --format=tar -o "${exportDir}.tar" ${commit} COMMAND_ERROR_IS_FATAL ANY)
    file (ARCHIVE_EXTRACT INPUT "${exportDir}.tar" DESTINATION "${exportDir}")
    set (CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    return()
endif()

# CPACK_INSTALL_CMAKE_PROJECTS is "tree;project;ALL;/": one component instead of ALL.
list (GET CPACK_INSTALL_CMAKE_PROJECTS 0 tree)
list (GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
macro (tambrello_package component fileName)
    set (CPACK_INSTALL_CMAKE_PROJECTS "${tree};${project};${component};/")
    set (CPACK_PACKAGE_FILE_NAME "${fileName}")
endmacro()

if (CPACK_GENERATOR STREQUAL "DEB")
    tambrello_package (deb "tambrello-plugin_${tambrelloVersion}_${CPACK_TAMBRELLO_DEBIAN_ARCHITECTURE}")
    # dpkg-shlibdeps looks the module's libraries up among those of the package's architecture,
    # which for a cross-built tree is not this machine's.
    set (ENV{DEB_HOST_ARCH} "${CPACK_TAMBRELLO_DEBIAN_ARCHITECTURE}")
elseif (CPACK_GENERATOR STREQUAL "TGZ")
    tambrello_package (linux-archive "TambrelloPlugin-${tambrelloVersion}-${CPACK_TAMBRELLO_ARCHIVE_SYSTEM}")
elseif (CPACK_GENERATOR STREQUAL "ZIP")
    tambrello_package (windows-archive "TambrelloPlugin-${tambrelloVersion}-win64")
elseif (CPACK_GENERATOR STREQUAL "NSIS64")
    tambrello_package (windows-installer "TambrelloPlugin-${tambrelloVersion}-win64-setup")

    # The installer's file lists (packaging/windows/NSIS.template.in): one File line per file of
    # the bundle as built, and one Delete per file (then each folder, deepest first, removed only
    # if empty) for the uninstaller, so that it deletes exactly what was installed.
    set (bundle "${CPACK_TAMBRELLO_BUNDLE}")
    if (NOT IS_DIRECTORY "${bundle}")
        message (FATAL_ERROR "package: no bundle at ${bundle}; build the tree first")
    endif()
    file (GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${bundle}" "${bundle}/*")
    list (SORT entries)
    set (files "")
    set (folders "")
    foreach (entry IN LISTS entries)
        if (IS_DIRECTORY "${bundle}/${entry}")
            list (APPEND folders "${entry}")
        else()
            list (APPEND files "${entry}")
        endif()
    endforeach()

    set (install "")
    foreach (folder "" ${folders})
        string (REPLACE "/" "\\" windowsFolder "${folder}")
        if (folder)
            string (APPEND install "    SetOutPath \"\${BUNDLE}\\${windowsFolder}\"\n")
        else()
            string (APPEND install "    SetOutPath \"\${BUNDLE}\"\n")
        endif()
        foreach (file IN LISTS files)
            get_filename_component (parent "${file}" DIRECTORY)
            if (parent STREQUAL folder)
                string (APPEND install "    File \"\${STAGE}/TambrelloPlugin.vst3/${file}\"\n")
            endif()
        endforeach()
    endforeach()

    set (uninstall "")
    foreach (file IN LISTS files)
        string (REPLACE "/" "\\" file "${file}")
        string (APPEND uninstall "    Delete \"\${BUNDLE}\\${file}\"\n")
    endforeach()
    list (REVERSE folders)
    foreach (folder IN LISTS folders)
        string (REPLACE "/" "\\" folder "${folder}")
        string (APPEND uninstall "    RMDir \"\${BUNDLE}\\${folder}\"\n")
    endforeach()
    string (APPEND uninstall "    RMDir \"\${BUNDLE}\"")

    set (TAMBRELLO_NSIS_INSTALL_BUNDLE "${install}")
    set (TAMBRELLO_NSIS_UNINSTALL_BUNDLE "${uninstall}")
endif()
