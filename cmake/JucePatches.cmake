# Fixes to JUCE, compiled from patched copies in the build tree. The framework's own files are never
# changed and never copied into the repository: each configure copies the installed file, applies
# our patch from patches/ and stops with an error if it no longer fits.
#
# - juce-vst3-wrapper-state-bounds.patch: the VST3 wrapper parses the state a host restores from a
#   project file before our processor sees a byte, and JUCE 7.0.5 trusts the sizes inside it.
# - juce-win32-repaint-without-vblank.patch: on Windows, JUCE flushes a window's repaints only on
#   vertical blanks, which Wine never delivers, so the editor kept its first picture there.

find_program (TAMBRELLO_PATCH_PROGRAM patch)

if (NOT TAMBRELLO_PATCH_PROGRAM)
    message (FATAL_ERROR "GNU patch is needed to patch JUCE (scripts/setup-deps.sh installs it)")
endif()

# Copies ${JUCE_MODULES_DIR}/<relativePath> to ${CMAKE_BINARY_DIR}/juce-patched/<relativePath>, applies
# patches/<patchName> to the copy and sets <outputVariable> to the copy's path.
function (tambrello_patch_juce_file relativePath patchName outputVariable)
    set (original "${JUCE_MODULES_DIR}/${relativePath}")
    set (patchFile "${PROJECT_SOURCE_DIR}/patches/${patchName}")
    set (patched "${CMAKE_BINARY_DIR}/juce-patched/${relativePath}")
    get_filename_component (patchedFolder "${patched}" DIRECTORY)
    get_filename_component (fileName "${patched}" NAME)
    set (staging "${patchedFolder}/staging/${fileName}")

    set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patchFile}")

    file (REMOVE_RECURSE "${patchedFolder}/staging")
    file (MAKE_DIRECTORY "${patchedFolder}/staging")
    file (COPY_FILE "${original}" "${staging}")

    # No fuzz: a file that changed around our hunks must be looked at again, not patched blindly.
    execute_process (COMMAND "${TAMBRELLO_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                             --reject-file=- --input "${patchFile}" "${staging}"
                     RESULT_VARIABLE patchResult
                     OUTPUT_VARIABLE patchOutput
                     ERROR_VARIABLE patchOutput)

    if (NOT patchResult EQUAL 0)
        message (FATAL_ERROR "${patchFile} no longer applies to ${original} (JUCE ${JUCE_VERSION}):\n${patchOutput}\n"
                             "Check whether this JUCE still needs it and update the patch.")
    endif()

    # Only a changed result touches the compiled copy, so a reconfigure does not rebuild it.
    file (COPY_FILE "${staging}" "${patched}" ONLY_IF_DIFFERENT)
    file (REMOVE_RECURSE "${patchedFolder}/staging")

    set (${outputVariable} "${patched}" PARENT_SCOPE)
endfunction()

# Lets <moduleTarget> compile <replacement> in place of its translation unit <unitName>, a file of
# <moduleFolder>. The replacement's quoted includes that have no patched copy beside it resolve in
# <includeFolder>, among the installed module's files.
function (tambrello_replace_juce_unit moduleTarget moduleFolder unitName replacement includeFolder)
    get_target_property (moduleSources ${moduleTarget} INTERFACE_SOURCES)
    list (FIND moduleSources "${moduleFolder}/${unitName}" unitIndex)

    if (unitIndex EQUAL -1)
        message (FATAL_ERROR "${moduleTarget} no longer compiles ${moduleFolder}/${unitName}; "
                             "the patched copy ${replacement} cannot replace it")
    endif()

    list (REMOVE_AT moduleSources ${unitIndex})
    list (INSERT moduleSources ${unitIndex} "${replacement}")
    set_target_properties (${moduleTarget} PROPERTIES INTERFACE_SOURCES "${moduleSources}")
    set_property (SOURCE "${replacement}" APPEND PROPERTY INCLUDE_DIRECTORIES "${includeFolder}")
endfunction()

# The wrapper's translation unit only includes it, so the patched wrapper takes the unit's place;
# its relative includes ("../utility/...") still resolve to the installed module's files.
function (tambrello_use_patched_vst3_wrapper)
    set (clientFolder "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    tambrello_patch_juce_file (juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
                               juce-vst3-wrapper-state-bounds.patch patchedWrapper)
    tambrello_replace_juce_unit (juce_audio_plugin_client_VST3 "${clientFolder}" juce_audio_plugin_client_VST3.cpp
                                 "${patchedWrapper}" "${clientFolder}/VST3")
    set_property (SOURCE "${patchedWrapper}" APPEND PROPERTY COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>")
endfunction()

# The Windows windowing code is one of many files that juce_gui_basics.cpp includes: an unchanged copy
# of that unit beside the patched file includes the patched one (a quoted include looks beside the
# including file first) and everything else from the installed module. The patch is checked on
# every platform, so a JUCE that no longer takes it fails on Linux too; only Windows compiles it.
function (tambrello_use_patched_win32_windowing)
    set (guiFolder "${JUCE_MODULES_DIR}/juce_gui_basics")
    tambrello_patch_juce_file (juce_gui_basics/native/juce_win32_Windowing.cpp
                               juce-win32-repaint-without-vblank.patch patchedWindowing)

    if (WIN32)
        set (unitCopy "${CMAKE_BINARY_DIR}/juce-patched/juce_gui_basics/juce_gui_basics.cpp")
        file (COPY_FILE "${guiFolder}/juce_gui_basics.cpp" "${unitCopy}" ONLY_IF_DIFFERENT)
        tambrello_replace_juce_unit (juce_gui_basics "${guiFolder}" juce_gui_basics.cpp "${unitCopy}" "${guiFolder}")
    endif()
endfunction()

tambrello_use_patched_vst3_wrapper()
tambrello_use_patched_win32_windowing()
