# Endurance and fault runs of the link through the processor: a long stream through a connected link,
# receiver restarts while streaming, and hostile receivers, each checked for nothing lost and for
# threads, descriptors and memory back where they started. Short by default, for the test command;
# scripts/endurance.sh runs the full sizes (and an AddressSanitizer build for leaks).

add_executable (EnduranceTests
    ${CMAKE_CURRENT_LIST_DIR}/EnduranceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TestMain.cpp)

target_compile_definitions (EnduranceTests PRIVATE TAMBRELLO_ENDURANCE_PROGRAM=1)

target_link_libraries (EnduranceTests PRIVATE TambrelloTestCode GTest::gtest)

tambrello_add_tests (EnduranceTests SANITIZERS address TIMEOUT 600 LABELS endurance)
