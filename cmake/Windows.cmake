# What the Windows build adds to the plug-in: its version resource, its export list, and (with
# Debian's JUCE package) the image libraries that package leaves to the system.

# Debian's JUCE is built without the copies of zlib, libpng and libjpeg that JUCE carries, and on
# Windows its CMake links no replacement. build-windows.sh builds them static into this prefix.
# A JUCE source checkout (TAMBRELLO_JUCE_SOURCE_DIR) compiles its own copies and needs none of it.
set (TAMBRELLO_WINDOWS_LIBRARIES "" CACHE PATH
     "Prefix with static zlib, libpng and libjpeg for a Windows build against Debian's JUCE package")

add_library (TambrelloWindowsLibraries INTERFACE)

if (NOT TAMBRELLO_WINDOWS_LIBRARIES AND NOT TAMBRELLO_JUCE_SOURCE_DIR)
    message (FATAL_ERROR "A Windows build against Debian's JUCE package needs TAMBRELLO_WINDOWS_LIBRARIES: "
                         "export TAMBRELLO_WINDOWS_LIBRARIES=$(scripts/build-windows.sh --libraries) before "
                         "`cmake --preset windows` or `cmake --preset packages-windows`")
endif()

if (TAMBRELLO_WINDOWS_LIBRARIES)
    find_library (tambrelloZlib NAMES libz.a zlib REQUIRED)
    find_library (tambrelloPng NAMES libpng16.a libpng.a png16 REQUIRED)
    find_library (tambrelloJpeg NAMES libjpeg.a jpeg REQUIRED)
    find_path (tambrelloImageHeaders NAMES png.h jpeglib.h REQUIRED)

    target_include_directories (TambrelloWindowsLibraries SYSTEM INTERFACE ${tambrelloImageHeaders})
    target_link_libraries (TambrelloWindowsLibraries INTERFACE ${tambrelloPng} ${tambrelloJpeg} ${tambrelloZlib})
endif()

target_link_libraries (PluginCode INTERFACE TambrelloWindowsLibraries)

# Our own version resource: JUCE 7.0.5 adds its generated one to applications only, never to
# plug-ins, and its table differs from the one hosts and Explorer should show for us. Its
# version numbers and strings are filled in from the project's version.
# The export list: exactly the three VST3 entry points, under the module's own file name.
configure_file (${PROJECT_SOURCE_DIR}/plugin/windows/TambrelloPlugin.rc.in
                ${CMAKE_BINARY_DIR}/windows/TambrelloPlugin.rc @ONLY)
target_sources (TambrelloPlugin_VST3 PRIVATE
    ${CMAKE_BINARY_DIR}/windows/TambrelloPlugin.rc
    ${PROJECT_SOURCE_DIR}/plugin/windows/TambrelloPlugin.def)

# MinGW keeps the symbol table in the DLL (half its size); a release plug-in ships without it.
target_link_options (TambrelloPlugin_VST3 PRIVATE $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-s>)
