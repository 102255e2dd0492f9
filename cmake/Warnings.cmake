# Warnings for our own code. JUCE's recommended warning flags are added per target in the
# other files; this is the stricter set we hold our sources to.
add_library (TambrelloWarnings INTERFACE)
target_compile_options (TambrelloWarnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wno-unused-parameter>)

# JUCE is a system library to us: its headers are included as system headers, and its module
# sources, which every consumer compiles, are spared the one warning GCC 12 raises in them (false
# "dangling pointer" reports from JUCE 7.0.5's ListenerList in every optimised build). Source
# properties belong to a directory, so a subdirectory that compiles JUCE calls this again.
function (tambrello_treat_juce_as_system_code)
    file (GLOB juceModuleFolders LIST_DIRECTORIES true ${JUCE_MODULES_DIR}/juce_*)

    foreach (moduleFolder IN LISTS juceModuleFolders)
        get_filename_component (moduleName ${moduleFolder} NAME)

        if (TARGET ${moduleName})
            set_target_properties (${moduleName} PROPERTIES SYSTEM TRUE)
        endif()
    endforeach()

    file (GLOB juceModuleSources ${JUCE_MODULES_DIR}/juce_*/*.cpp)
    set_property (SOURCE ${juceModuleSources} APPEND PROPERTY COMPILE_OPTIONS
        $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
endfunction()
