# End-to-end runs of the Windows build under Wine, driven from Linux: the Windows host and
# receiver run under Wine, the Linux receiver natively. Not registered with CTest: only
# scripts/run-tests.sh windows runs it, once it has built the Windows programs it points it at.
include (${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)

add_executable (WineEndToEndTests ${CMAKE_CURRENT_LIST_DIR}/WineEndToEndTests.cpp)

target_link_libraries (WineEndToEndTests PRIVATE TambrelloProcessTestSupport TambrelloEditorPictureSupport GTest::gtest_main)

if (TARGET TambrelloWarnings)
    target_link_libraries (WineEndToEndTests PRIVATE TambrelloWarnings)
endif()

target_compile_definitions (WineEndToEndTests PRIVATE TAMBRELLO_RECEIVER_PATH="$<TARGET_FILE:tambrello-receiver>")

add_dependencies (WineEndToEndTests tambrello-receiver)
