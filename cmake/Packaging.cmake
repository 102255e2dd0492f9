# The packages a release publishes, made by CPack from a release tree (no test seams, no tests):
#
#   Linux trees (CMakePresets.json: packages-linux, and packages-linux-arm64 cross-built), named
#   after the tree's processor (cmake/Architecture.cmake: amd64 and x86_64, arm64 and aarch64)
#     DEB   tambrello-plugin_VERSION_amd64.deb            the bundles in /usr/lib/vst3 and /usr/lib/lv2 (the
#                                                         LV2 one where the tree is built natively), for apt and dpkg
#     TGZ   TambrelloPlugin-VERSION-linux-x86_64.tar.gz   the bundles, the licence files, an install note
#   Windows tree (packages-windows, MinGW)
#     NSIS64  TambrelloPlugin-VERSION-win64-setup.exe     the installer (packaging/windows/NSIS.template.in)
#     ZIP     TambrelloPlugin-VERSION-win64.zip           the bundle folder, the licence files, an install note
#   either tree, CPackSourceConfig.cmake (packages-source)
#     TGZ   TambrelloPlugin-VERSION-source.tar.gz         the git tree these were built from
#
# Each generator installs its own component (cmake/cpack/Generator.cmake picks it and the file
# name), because the Debian package and the archives place the same bundle differently. Every
# package is copied into TAMBRELLO_DIST_DIR, whose SHA256SUMS is rewritten after each
# (cmake/cpack/Publish.cmake). File times are SOURCE_DATE_EPOCH, or else the last commit's.

set (TAMBRELLO_DIST_DIR "${PROJECT_SOURCE_DIR}/dist" CACHE PATH "Where the packages and SHA256SUMS are put")
set (TAMBRELLO_MAINTAINER "TambrelloPlugin developers <dev@tambrello.invalid>" CACHE STRING
     "The packages' maintainer (Debian control and changelog)")

set (tambrelloBundle "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/VST3/TambrelloPlugin.vst3")
set (tambrelloPackageFiles "${CMAKE_BINARY_DIR}/package-files")
# Files as Debian's own packages have them: nothing executable but folders.
set (tambrelloFileMode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
                       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                             WORLD_READ WORLD_EXECUTE)

# The install notes name the version, the Linux one the processor and the Debian package too.
foreach (system linux windows)
    file (READ "${PROJECT_SOURCE_DIR}/packaging/INSTALL-${system}.txt" text)
    string (REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
    string (REPLACE "@PROCESSOR@" "${CMAKE_SYSTEM_PROCESSOR}" text "${text}")
    string (REPLACE "@DEBIAN_ARCHITECTURE@" "${TAMBRELLO_DEBIAN_ARCHITECTURE}" text "${text}")
    file (WRITE "${tambrelloPackageFiles}/${system}/INSTALL.txt" "${text}")
endforeach()
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/packaging/INSTALL-linux.txt" "${PROJECT_SOURCE_DIR}/packaging/INSTALL-windows.txt"
    "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt")

if (WIN32)
    # Text files for Windows users: CRLF line ends, so that every editor shows them as they are.
    foreach (pair "LICENSE;LICENSE.txt" "THIRD-PARTY-NOTICES.txt;THIRD-PARTY-NOTICES.txt"
                  "${tambrelloPackageFiles}/windows/INSTALL.txt;INSTALL.txt")
        list (GET pair 0 source)
        list (GET pair 1 name)
        if (NOT IS_ABSOLUTE "${source}")
            set (source "${PROJECT_SOURCE_DIR}/${source}")
        endif()
        file (READ "${source}" text)
        string (REPLACE "\r\n" "\n" text "${text}")
        string (REPLACE "\n" "\r\n" text "${text}")
        file (WRITE "${tambrelloPackageFiles}/windows-crlf/${name}" "${text}")
    endforeach()

    # The bundle folder exactly as built (MinGW's link already leaves the symbol table out).
    foreach (component windows-installer windows-archive)
        install (DIRECTORY "${tambrelloBundle}" DESTINATION . COMPONENT ${component} ${tambrelloFileMode})
        install (FILES "${tambrelloPackageFiles}/windows-crlf/LICENSE.txt"
                       "${tambrelloPackageFiles}/windows-crlf/THIRD-PARTY-NOTICES.txt"
                 DESTINATION . COMPONENT ${component} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    install (FILES "${tambrelloPackageFiles}/windows-crlf/INSTALL.txt" DESTINATION . COMPONENT windows-archive
             PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    set (CPACK_GENERATOR NSIS64 ZIP)
    set (CPACK_SYSTEM_NAME win64)
    # packaging/windows/NSIS.template.in replaces CPack's own installer script.
    list (PREPEND CMAKE_MODULE_PATH "${PROJECT_SOURCE_DIR}/packaging/windows")
    set (CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -V2 -INPUTCHARSET UTF8)
else()
    # As Debian's own packages are: no symbol table or compiler notes. The Debian package and the
    # Linux archive carry the same stripped module.
    set (tambrelloModule "TambrelloPlugin.vst3/Contents/${TAMBRELLO_BUNDLE_ARCHITECTURE}/TambrelloPlugin.so")
    foreach (pair "deb;lib/vst3" "linux-archive;.")
        list (GET pair 0 component)
        list (GET pair 1 destination)
        install (DIRECTORY "${tambrelloBundle}" DESTINATION ${destination} COMPONENT ${component} ${tambrelloFileMode})
        install (CODE "execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                                           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${tambrelloModule}\"
                                       COMMAND_ERROR_IS_FATAL ANY)"
                 COMPONENT ${component})
    endforeach()

    # The LV2 bundle beside the VST3 one, its module stripped alike: /usr/lib/lv2 is where every
    # Linux LV2 host looks. A cross-built tree has none (cmake/Plugin.cmake).
    set (tambrelloLv2Bundle "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/LV2/TambrelloPlugin.lv2")
    foreach (pair "deb;lib/lv2" "linux-archive;.")
        if (NOT TARGET TambrelloPlugin_LV2)
            break()
        endif()
        list (GET pair 0 component)
        list (GET pair 1 destination)
        install (DIRECTORY "${tambrelloLv2Bundle}" DESTINATION ${destination} COMPONENT ${component} ${tambrelloFileMode})
        install (CODE "execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                                           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/TambrelloPlugin.lv2/libTambrelloPlugin.so\"
                                       COMMAND_ERROR_IS_FATAL ANY)"
                 COMPONENT ${component})
    endforeach()

    set (docs share/doc/tambrello-plugin)
    install (FILES "${PROJECT_SOURCE_DIR}/packaging/debian/copyright" "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt"
             DESTINATION ${docs} COMPONENT deb PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # The changelog is dated as the package's files are: when it is made, not when configured.
    install (CODE "set (tambrelloChangelogArgs
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${docs}/changelog.gz\"
                        \"${PROJECT_SOURCE_DIR}\" \"${PROJECT_VERSION}\" \"${TAMBRELLO_MAINTAINER}\")
                   include (\"${PROJECT_SOURCE_DIR}/cmake/cpack/Changelog.cmake\")"
             COMPONENT deb)

    install (FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt"
                   "${tambrelloPackageFiles}/linux/INSTALL.txt"
             DESTINATION . COMPONENT linux-archive PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    set (CPACK_GENERATOR DEB TGZ)
    set (CPACK_SYSTEM_NAME ${TAMBRELLO_ARCHIVE_SYSTEM})
    set (CPACK_DEBIAN_PACKAGE_NAME tambrello-plugin)
    set (CPACK_DEBIAN_FILE_NAME "tambrello-plugin_${PROJECT_VERSION}_${TAMBRELLO_DEBIAN_ARCHITECTURE}.deb")
    set (CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAMBRELLO_DEBIAN_ARCHITECTURE})
    set (CPACK_DEBIAN_PACKAGE_SECTION sound)
    set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set (CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAMBRELLO_MAINTAINER}")
    file (READ "${PROJECT_SOURCE_DIR}/packaging/debian/description" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/debian/description")
    # The dependencies are those of the libraries the module links, as Debian's shlibs state them.
    set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set (CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()

set (CPACK_PACKAGE_NAME TambrelloPlugin)
set (CPACK_PACKAGE_VENDOR Tambrello)
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set (CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack/Generator.cmake")
set (CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/cpack/Stage.cmake")
set (CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/cpack/Publish.cmake")
set (CPACK_TAMBRELLO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set (CPACK_TAMBRELLO_DIST_DIR "${TAMBRELLO_DIST_DIR}")
set (CPACK_TAMBRELLO_BUNDLE "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/${CMAKE_BUILD_TYPE}/VST3/TambrelloPlugin.vst3")
set (CPACK_TAMBRELLO_DEBIAN_ARCHITECTURE "${TAMBRELLO_DEBIAN_ARCHITECTURE}")
set (CPACK_TAMBRELLO_ARCHIVE_SYSTEM "${TAMBRELLO_ARCHIVE_SYSTEM}")

# The sources: Generator.cmake exports the git tree into this folder when the source package is made.
set (CPACK_SOURCE_GENERATOR TGZ)
set (CPACK_SOURCE_PACKAGE_FILE_NAME "TambrelloPlugin-${PROJECT_VERSION}-source")
set (CPACK_SOURCE_INSTALLED_DIRECTORIES "${CMAKE_BINARY_DIR}/package-source;/TambrelloPlugin-${PROJECT_VERSION}")
set (CPACK_SOURCE_IGNORE_FILES "")

include (CPack)
