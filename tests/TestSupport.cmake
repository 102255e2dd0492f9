# The test-support libraries without JUCE. TambrelloTestSupport (threads and loopback stand-ins for
# the desktop application) serves every Linux test program and the benchmark, through
# TambrelloTestCode (cmake/TestCode.cmake) for those that run the plug-in's code in-process.
if (NOT TARGET TambrelloTestSupport)
    add_library (TambrelloTestSupport STATIC
        ${CMAKE_CURRENT_LIST_DIR}/support/LoopbackListener.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/OpenSockets.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/ThreadList.cpp)

    target_include_directories (TambrelloTestSupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    find_package (Threads REQUIRED)
    target_link_libraries (TambrelloTestSupport PUBLIC Threads::Threads PRIVATE TambrelloWarnings)
endif()

if (NOT TAMBRELLO_BUILD_TESTS)
    return()
endif()

# Shared by the tests that run our programs as child processes.
if (NOT TARGET TambrelloProcessTestSupport)
    add_library (TambrelloProcessTestSupport STATIC
        ${CMAKE_CURRENT_LIST_DIR}/support/ChildProcess.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/FloatWav.cpp)

    target_include_directories (TambrelloProcessTestSupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries (TambrelloProcessTestSupport PUBLIC TambrelloTestSupport GTest::gtest)

    target_link_libraries (TambrelloProcessTestSupport PRIVATE TambrelloWarnings)
endif()

# The editor's snapshot read back and looked at: shared by the
# Linux snapshot tests and the Windows editor's under Wine.
if (NOT TARGET TambrelloEditorPictureSupport)
    find_package (PNG REQUIRED)

    add_library (TambrelloEditorPictureSupport STATIC
        ${CMAKE_CURRENT_LIST_DIR}/support/EditorPicture.cpp)

    target_include_directories (TambrelloEditorPictureSupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries (TambrelloEditorPictureSupport PUBLIC TambrelloTestSupport GTest::gtest PRIVATE PNG::PNG)

    target_link_libraries (TambrelloEditorPictureSupport PRIVATE TambrelloWarnings)
endif()
