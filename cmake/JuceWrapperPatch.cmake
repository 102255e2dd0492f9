# JUCE's VST3 wrapper, compiled from a patched copy in the build tree. The wrapper parses the state
# a host restores from a project file before our processor sees a byte, and JUCE 7.0.5 trusts the
# sizes inside it; our patch (patches/juce-vst3-wrapper-state-bounds.patch, README) bounds them.
# The wrapper also allocates on the host's audio thread in every process() call, in the channel
# mapping of juce_VST3Common.h, which it includes: a patched copy of that header lies beside the
# patched wrapper, which includes it instead of the installed one
# (patches/juce-vst3-common-process-without-allocating.patch, juce-vst3-wrapper-patched-common.patch).
# The framework's own files are never changed and never copied into the repository: each configure
# copies the installed files, applies the patches and stops with an error if one no longer fits.

find_program (TAMBRELLO_PATCH_PROGRAM patch)

if (NOT TAMBRELLO_PATCH_PROGRAM)
    message (FATAL_ERROR "GNU patch is needed to patch JUCE's VST3 wrapper (scripts/setup-deps.sh installs it)")
endif()

# Copies modules/<relativePath> to juce-patched/<relativePath> in the build tree, with the patches
# (from patches/) applied in order. Sets <resultVariable> to the patched copy.
function (tambrello_patch_juce_file relativePath resultVariable)
    set (original "${JUCE_MODULES_DIR}/${relativePath}")
    set (patched "${CMAKE_BINARY_DIR}/juce-patched/${relativePath}")
    get_filename_component (patchedFolder "${patched}" DIRECTORY)
    get_filename_component (fileName "${patched}" NAME)
    set (staging "${patchedFolder}/staging/${fileName}")

    set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")

    file (REMOVE_RECURSE "${patchedFolder}/staging")
    file (MAKE_DIRECTORY "${patchedFolder}/staging")
    file (COPY_FILE "${original}" "${staging}")

    foreach (patchName IN LISTS ARGN)
        set (patchFile "${PROJECT_SOURCE_DIR}/patches/${patchName}")
        set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patchFile}")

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
    endforeach()

    # Only a changed result touches the compiled copy, so a reconfigure does not rebuild the wrapper.
    file (COPY_FILE "${staging}" "${patched}" ONLY_IF_DIFFERENT)
    file (REMOVE_RECURSE "${patchedFolder}/staging")
    set (${resultVariable} "${patched}" PARENT_SCOPE)
endfunction()

function (tambrello_use_patched_vst3_wrapper)
    set (clientFolder "${JUCE_MODULES_DIR}/juce_audio_plugin_client")

    # The header first: the wrapper's copy includes it by its place in juce-patched.
    tambrello_patch_juce_file (juce_audio_processors/format_types/juce_VST3Common.h patchedCommon
                               juce-vst3-common-process-without-allocating.patch)
    tambrello_patch_juce_file (juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp patched
                               juce-vst3-wrapper-state-bounds.patch
                               juce-vst3-wrapper-patched-common.patch)

    # JUCE's translation unit for the wrapper only includes it; the copy takes its place. The copy's
    # other relative includes ("../utility/...") still resolve to the installed module's files.
    get_target_property (clientSources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list (FIND clientSources "${clientFolder}/juce_audio_plugin_client_VST3.cpp" wrapperUnit)

    if (wrapperUnit EQUAL -1)
        message (FATAL_ERROR "juce_audio_plugin_client_VST3 no longer compiles ${clientFolder}/juce_audio_plugin_client_VST3.cpp; "
                             "the patched VST3 wrapper cannot replace it")
    endif()

    list (REMOVE_AT clientSources ${wrapperUnit})
    list (INSERT clientSources ${wrapperUnit} "${patched}")
    set_target_properties (juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${clientSources}")

    set_source_files_properties ("${patched}" PROPERTIES
        INCLUDE_DIRECTORIES "${clientFolder}/VST3"
        OBJECT_DEPENDS "${patchedCommon}"
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>")
endfunction()

tambrello_use_patched_vst3_wrapper()
