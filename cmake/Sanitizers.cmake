# One sanitizer flavour per build tree: the address and thread sanitizers cannot share a process.
if (TAMBRELLO_SANITIZER STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (TAMBRELLO_SANITIZER STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (TAMBRELLO_SANITIZER STREQUAL "fuzzer")
    # The fuzzing tree (cmake/Fuzz.cmake): clang's coverage for libFuzzer on every file, JUCE's
    # included, so that the fuzzer is guided through the framework's readers as well as ours.
    add_compile_options (-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined -gline-tables-only)
    add_link_options (-fsanitize=address,undefined)
elseif (NOT TAMBRELLO_SANITIZER STREQUAL "")
    message (FATAL_ERROR "TAMBRELLO_SANITIZER must be empty, 'address', 'thread' or 'fuzzer'")
endif()
