# Test support shared by the tests that run our programs as child processes (no JUCE in it).
if (NOT TARGET TambrelloProcessTestSupport)
    add_library (TambrelloProcessTestSupport STATIC
        ${CMAKE_CURRENT_LIST_DIR}/support/ChildProcess.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/FloatWav.cpp)

    target_include_directories (TambrelloProcessTestSupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries (TambrelloProcessTestSupport PUBLIC GTest::gtest)

    if (TARGET TambrelloWarnings)
        target_link_libraries (TambrelloProcessTestSupport PRIVATE TambrelloWarnings)
    endif()
endif()
