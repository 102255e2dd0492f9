# Tests of the loopback receiver: its frame reader and WAV writer directly, and the built
# tambrello-receiver program over real loopback sockets. Needs the tools/receiver targets.

include (${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)

add_executable (ReceiverTests ${CMAKE_CURRENT_LIST_DIR}/ReceiverTests.cpp)

target_include_directories (ReceiverTests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries (ReceiverTests PRIVATE ReceiverCore TambrelloProcessTestSupport GTest::gtest_main)

# The process tests start the real program.
target_compile_definitions (ReceiverTests PRIVATE TAMBRELLO_RECEIVER_PATH="$<TARGET_FILE:tambrello-receiver>")
add_dependencies (ReceiverTests tambrello-receiver)

target_link_libraries (ReceiverTests PRIVATE TambrelloWarnings)

tambrello_add_tests (ReceiverTests SANITIZERS address TIMEOUT 120)
