# Warnings for our own code. JUCE's recommended warning flags are added per target in the
# other files; this is the stricter set we hold our sources to.
add_library (TambrelloWarnings INTERFACE)
target_compile_options (TambrelloWarnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wno-unused-parameter>)
