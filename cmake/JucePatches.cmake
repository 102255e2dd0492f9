# Fixes to JUCE, compiled from patched copies in the build tree. The framework's own files are never
# changed and never copied into the repository: each configure copies the installed file, applies
# our patch from patches/ and stops with an error if it no longer fits.
#
# - juce-vst3-wrapper-state-bounds.patch: the VST3 wrapper parses the state a host restores from a
#   project file before our processor sees a byte, and JUCE 7.0.5 trusts the sizes inside it.
# - juce-vst3-common-process-without-allocating.patch: the wrapper allocates on the host's audio
#   thread in every process() call, in the channel mapping of juce_VST3Common.h, which it includes;
#   juce-vst3-wrapper-patched-common.patch makes the patched wrapper include the patched header.
# - juce-vst3-wrapper-stream-reads.patch: the wrapper reads a host's state stream into a block, and
#   a read that returned fewer bytes than asked made it write the next read over the first; a read
#   that told more bytes than asked made it copy the heap behind its block into the state.
# - juce-vst3-common-host-buffers-in-pieces.patch, juce-vst3-wrapper-blocks-in-pieces.patch: a block
#   larger than the host set up overflowed the wrapper's buffers; it is processed in pieces.
# - juce-vst3-wrapper-host-call-order.patch: process() before activation, with counts but no arrays,
#   or beside setupProcessing/setActive on another thread, and undefined speaker bits.
# - juce-vst3-wrapper-live-controllers.patch: notify() took any number in a message for a pointer
#   to a controller.
# - juce-win32-repaint-without-vblank.patch: on Windows, JUCE flushes a window's repaints only on
#   vertical blanks, which Wine never delivers, so the editor kept its first picture there.
# - juce-core-memory-block-empty-compare.patch: comparing two empty memory blocks passed memcmp null
#   pointers (undefined behaviour), which a restored state reaches through ValueTree's reader.
# - juce-lv2-client-state-bounds.patch: the LV2 client believed the byte count inside a restored
#   state string and allocated what it said ("-5.A" aborted the host).
# - juce-lv2-client-block-length-option.patch: the LV2 client refused the maximum block length as
#   Audacity passes it, an atom:Int with 8 bytes.
# - juce-linux-x11-no-default-display.patch: with DISPLAY unset, JUCE opened ":0.0", so a plug-in in
#   a headless host attached to another program's X server.
# - juce-lv2-client-valid-ttl.patch: the .ttl files the LV2 client writes for the bundle failed
#   lv2_validate (doap fields, port properties on a parameter, the presets' property, the UI's lists).

find_program (TAMBRELLO_PATCH_PROGRAM patch)

if (NOT TAMBRELLO_PATCH_PROGRAM)
    message (FATAL_ERROR "GNU patch is needed to patch JUCE (scripts/setup-deps.sh installs it)")
endif()

# Copies ${JUCE_MODULES_DIR}/<relativePath> to ${CMAKE_BINARY_DIR}/juce-patched/<relativePath>, applies
# the patches named after <outputVariable> (files of patches/, in order) to the copy and sets
# <outputVariable> to the copy's path.
function (tambrello_patch_juce_file relativePath outputVariable)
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

    # Only a changed result touches the compiled copy, so a reconfigure does not rebuild it.
    file (COPY_FILE "${staging}" "${patched}" ONLY_IF_DIFFERENT)
    file (REMOVE_RECURSE "${patchedFolder}/staging")

    set (${outputVariable} "${patched}" PARENT_SCOPE)
endfunction()

# Lets <moduleTarget> compile <replacement> in place of its translation unit <unitName>, a file of
# <moduleFolder>.
function (tambrello_replace_juce_unit moduleTarget moduleFolder unitName replacement)
    get_target_property (moduleSources ${moduleTarget} INTERFACE_SOURCES)
    list (FIND moduleSources "${moduleFolder}/${unitName}" unitIndex)

    if (unitIndex EQUAL -1)
        message (FATAL_ERROR "${moduleTarget} no longer compiles ${moduleFolder}/${unitName}; "
                             "the patched copy ${replacement} cannot replace it")
    endif()

    list (REMOVE_AT moduleSources ${unitIndex})
    list (INSERT moduleSources ${unitIndex} "${replacement}")
    set_target_properties (${moduleTarget} PROPERTIES INTERFACE_SOURCES "${moduleSources}")
endfunction()

# Reads the installed unit of <module> (<module>.cpp) into <outputVariable>, and stops with an error
# if it no longer includes <includedFile>, the file whose patched copy must replace it there.
function (tambrello_read_juce_unit module includedFile outputVariable)
    set (unitFile "${JUCE_MODULES_DIR}/${module}/${module}.cpp")
    file (READ "${unitFile}" unit)
    string (FIND "${unit}" "#include \"${includedFile}\"" includePosition)

    if (includePosition EQUAL -1)
        message (FATAL_ERROR "${unitFile} no longer includes ${includedFile}; the patched copy cannot replace it")
    endif()

    set (${outputVariable} "${unit}" PARENT_SCOPE)
endfunction()

# Writes <unitText> as the build tree's copy of <module>'s unit, beside the patched files it
# includes, and has the module compile that copy instead of the installed unit. Written through a
# staging file so that only a changed copy is rebuilt.
function (tambrello_compile_juce_unit_copy module unitText)
    set (unitCopy "${CMAKE_BINARY_DIR}/juce-patched/${module}/${module}.cpp")
    file (WRITE "${unitCopy}.staging" "${unitText}")
    file (COPY_FILE "${unitCopy}.staging" "${unitCopy}" ONLY_IF_DIFFERENT)
    file (REMOVE "${unitCopy}.staging")
    tambrello_replace_juce_unit (${module} "${JUCE_MODULES_DIR}/${module}" ${module}.cpp "${unitCopy}")
endfunction()

# The wrapper's translation unit only includes it, so the patched wrapper takes the unit's place;
# its other relative includes ("../utility/...") still resolve to the installed module's files.
function (tambrello_use_patched_vst3_wrapper)
    set (clientFolder "${JUCE_MODULES_DIR}/juce_audio_plugin_client")

    # The header first: the wrapper's copy includes it by its place in juce-patched.
    tambrello_patch_juce_file (juce_audio_processors/format_types/juce_VST3Common.h patchedCommon
                               juce-vst3-common-process-without-allocating.patch
                               juce-vst3-common-host-buffers-in-pieces.patch)
    tambrello_patch_juce_file (juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp patchedWrapper
                               juce-vst3-wrapper-state-bounds.patch
                               juce-vst3-wrapper-patched-common.patch
                               juce-vst3-wrapper-stream-reads.patch
                               juce-vst3-wrapper-blocks-in-pieces.patch
                               juce-vst3-wrapper-host-call-order.patch
                               juce-vst3-wrapper-live-controllers.patch)
    tambrello_replace_juce_unit (juce_audio_plugin_client_VST3 "${clientFolder}" juce_audio_plugin_client_VST3.cpp "${patchedWrapper}")

    # Source properties belong to the directory that sets them: only the plug-in's targets, made here,
    # compile the wrapper.
    set_source_files_properties ("${patchedWrapper}" PROPERTIES
        INCLUDE_DIRECTORIES "${clientFolder}/VST3"
        OBJECT_DEPENDS "${patchedCommon}"
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>")
endfunction()

# Like the VST3 wrapper, the LV2 client's translation unit only includes it; the client includes the
# rest by the modules' include path and the generated JuceLV2Defines.h. Only Linux builds LV2.
function (tambrello_use_patched_lv2_client)
    tambrello_patch_juce_file (juce_audio_plugin_client/LV2/juce_LV2_Client.cpp patchedClient
                               juce-lv2-client-state-bounds.patch
                               juce-lv2-client-block-length-option.patch
                               juce-lv2-client-valid-ttl.patch)

    if (TARGET TambrelloPlugin_LV2)
        tambrello_replace_juce_unit (juce_audio_plugin_client_LV2 "${JUCE_MODULES_DIR}/juce_audio_plugin_client"
                                     juce_audio_plugin_client_LV2.cpp "${patchedClient}")
    endif()
endfunction()

# The Windows windowing code is one of many files that juce_gui_basics.cpp includes, and targets in
# other folders (the host's) compile that unit too, where our source properties do not reach. So
# the unit is copied with its quoted includes made absolute (the installed module's files), but for
# the windowing code's, which finds the patched copy beside it. The patch is checked on every
# platform, so a JUCE that no longer takes it fails on Linux too; only Windows compiles it.
function (tambrello_use_patched_win32_windowing)
    set (guiFolder "${JUCE_MODULES_DIR}/juce_gui_basics")
    set (windowing native/juce_win32_Windowing.cpp)
    tambrello_patch_juce_file (juce_gui_basics/${windowing} patchedWindowing juce-win32-repaint-without-vblank.patch)

    if (NOT WIN32)
        return()
    endif()

    tambrello_read_juce_unit (juce_gui_basics ${windowing} unit)

    # The windowing include stays relative: it finds the patched copy beside this one, and the text
    # stays the same in every checkout, which keeps the compiler cache warm for clones elsewhere.
    string (REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${guiFolder}/\\1\"" unit "${unit}")
    string (REPLACE "#include \"${guiFolder}/${windowing}\"" "#include \"${windowing}\"" unit "${unit}")
    tambrello_compile_juce_unit_copy (juce_gui_basics "${unit}")
endfunction()

# The X11 windowing code is one of the files that juce_gui_basics.cpp includes, so, like the memory
# block below, the unit is compiled from a copy that includes it from the patched copy beside it
# and the module's other files through the modules' (system) include path. Checked everywhere,
# compiled on Linux only.
function (tambrello_use_patched_x11_windowing)
    set (windowing native/x11/juce_linux_XWindowSystem.cpp)
    tambrello_patch_juce_file (juce_gui_basics/${windowing} patchedWindowing juce-linux-x11-no-default-display.patch)

    if (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()

    tambrello_read_juce_unit (juce_gui_basics ${windowing} unit)
    string (REGEX REPLACE "#include \"([^\"]+)\"" "#include <juce_gui_basics/\\1>" unit "${unit}")
    string (REPLACE "#include <juce_gui_basics/${windowing}>" "#include \"${windowing}\"" unit "${unit}")

    # Compiled from the build tree, the unit is no longer system code to GCC, which then sees its
    # known false positive in JUCE's ListenerList (as in the patched VST3 wrapper, above).
    string (PREPEND unit "#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12\n"
                         " #pragma GCC diagnostic ignored \"-Wdangling-pointer\"\n"
                         "#endif\n")
    tambrello_compile_juce_unit_copy (juce_gui_basics "${unit}")
endfunction()

# Like the windowing code, juce_MemoryBlock.cpp is one of the files that its module's unit
# (juce_core.cpp) includes, and every target that links the module compiles that unit, in other
# folders too. The unit is copied with its quoted includes turned into includes of the installed
# module's files through the modules' (system) include path, but for the memory block's, which
# finds the patched copy beside it. The text stays the same in every checkout, which keeps the
# compiler cache warm for clones elsewhere, and JUCE's own files stay system headers to our warnings.
function (tambrello_use_patched_memory_block)
    set (memoryBlock memory/juce_MemoryBlock.cpp)
    tambrello_patch_juce_file (juce_core/${memoryBlock} patchedMemoryBlock juce-core-memory-block-empty-compare.patch)

    tambrello_read_juce_unit (juce_core ${memoryBlock} unit)
    string (REGEX REPLACE "#include \"([^\"]+)\"" "#include <juce_core/\\1>" unit "${unit}")
    string (REPLACE "#include <juce_core/${memoryBlock}>" "#include \"${memoryBlock}\"" unit "${unit}")
    tambrello_compile_juce_unit_copy (juce_core "${unit}")
endfunction()

tambrello_use_patched_vst3_wrapper()
tambrello_use_patched_lv2_client()
tambrello_use_patched_win32_windowing()
tambrello_use_patched_x11_windowing()
tambrello_use_patched_memory_block()
