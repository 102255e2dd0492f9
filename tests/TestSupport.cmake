# Test support shared by the tests that run our programs as child processes (no JUCE in it).
if (NOT TARGET TambrelloProcessTestSupport)
    add_library (TambrelloProcessTestSupport STATIC
        ${CMAKE_CURRENT_LIST_DIR}/support/ChildProcess.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/FloatWav.cpp)

    target_include_directories (TambrelloProcessTestSupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries (TambrelloProcessTestSupport PUBLIC GTest::gtest)

    target_link_libraries (TambrelloProcessTestSupport PRIVATE TambrelloWarnings)
endif()

# The editor's snapshot read back and looked at, and a listener that only accepts: shared by the
# Linux snapshot tests and the Windows editor's under Wine.
if (NOT TARGET TambrelloEditorPictureSupport)
    find_package (PNG REQUIRED)

    add_library (TambrelloEditorPictureSupport STATIC
        ${CMAKE_CURRENT_LIST_DIR}/support/AcceptingListener.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/EditorPicture.cpp)

    target_include_directories (TambrelloEditorPictureSupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries (TambrelloEditorPictureSupport PUBLIC GTest::gtest PRIVATE PNG::PNG)

    target_link_libraries (TambrelloEditorPictureSupport PRIVATE TambrelloWarnings)
endif()
