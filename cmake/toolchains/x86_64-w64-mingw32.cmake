# Cross-compiles for 64-bit Windows from Debian with MinGW-w64 (the POSIX thread flavour, which
# has std::thread and std::mutex). Used by the presets windows and packages-windows
# (CMakePresets.json), which scripts/build-windows.sh runs:
#
#   export TAMBRELLO_WINDOWS_LIBRARIES=$(scripts/build-windows.sh --libraries)
#   cmake --preset packages-windows && cmake --build --preset packages-windows
#
# Debian's JUCE package is found on the build machine (its config imports the Linux juceaide, which
# the build runs as it is); libraries are found only among MinGW's and in TAMBRELLO_WINDOWS_LIBRARIES,
# where build-windows.sh puts the static zlib, libpng and libjpeg builds.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (tambrelloMinGW x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${tambrelloMinGW}-gcc-posix)
set (CMAKE_CXX_COMPILER ${tambrelloMinGW}-g++-posix)
set (CMAKE_RC_COMPILER ${tambrelloMinGW}-windres)

set (CMAKE_FIND_ROOT_PATH /usr/${tambrelloMinGW} ${TAMBRELLO_WINDOWS_LIBRARIES})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Static libgcc, libstdc++ and winpthread: the plug-in and the programs need no MinGW runtime DLL
# beside them, only the DLLs every Windows has.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Try-compiles copy these through, so checks inside them see the same settings.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAMBRELLO_WINDOWS_LIBRARIES)
