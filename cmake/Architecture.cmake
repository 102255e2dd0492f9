# The processor a Linux tree builds for, under the names each consumer knows it by, all taken from
# the build's own compiler and JUCE's detection so that no name is typed for one processor:
#
#   TAMBRELLO_BUNDLE_ARCHITECTURE   the VST3 bundle's folder, as JUCE names it and hosts look for it
#                                   (x86_64-linux, aarch64-linux)
#   TAMBRELLO_ARCHIVE_SYSTEM        the archives' system name (linux-x86_64, linux-aarch64)
#   TAMBRELLO_DEBIAN_ARCHITECTURE   Debian's name of the architecture (amd64, arm64), from
#                                   dpkg-architecture for the compiler's multiarch triple
if (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

set (TAMBRELLO_BUNDLE_ARCHITECTURE "${JUCE_TARGET_ARCHITECTURE}-linux")
set (TAMBRELLO_ARCHIVE_SYSTEM "linux-${CMAKE_SYSTEM_PROCESSOR}")

if (NOT CMAKE_LIBRARY_ARCHITECTURE)
    message (FATAL_ERROR "the compiler names no multiarch triple (CMAKE_LIBRARY_ARCHITECTURE), so the "
                         "Debian architecture of this tree is unknown")
endif()
find_program (TAMBRELLO_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
execute_process (COMMAND ${TAMBRELLO_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                 OUTPUT_VARIABLE TAMBRELLO_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                 COMMAND_ERROR_IS_FATAL ANY)
