# End-to-end runs of the Windows build under Wine, driven from Linux: the Windows host and
# receiver run under Wine, the Linux receiver natively. Built here, registered with CTest by the
# Windows tree that has the programs it runs (tests/windows/WindowsTests.cmake).
include (${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)

add_executable (WineEndToEndTests ${CMAKE_CURRENT_LIST_DIR}/WineEndToEndTests.cpp)

target_link_libraries (WineEndToEndTests PRIVATE TambrelloProcessTestSupport TambrelloEditorPictureSupport GTest::gtest_main)

target_link_libraries (WineEndToEndTests PRIVATE TambrelloWarnings)

target_compile_definitions (WineEndToEndTests PRIVATE TAMBRELLO_RECEIVER_PATH="$<TARGET_FILE:tambrello-receiver>")

add_dependencies (WineEndToEndTests tambrello-receiver)
