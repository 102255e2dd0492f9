# The test programs, each made and registered with CTest by tambrello_add_test_program
# (cmake/Tests.cmake). Those of the plug-in's code in-process (TambrelloTests, EnduranceTests) link
# its own compiled code through TambrelloTestCode (cmake/TestCode.cmake), shared with the benchmark;
# the others run the built programs and bundle, or need neither, and link the support libraries
# without JUCE (tests/TestSupport.cmake). A new test file is added to its program's list here.
if (WIN32)
    include (${CMAKE_CURRENT_LIST_DIR}/ConformanceTests.cmake)
    include (${CMAKE_CURRENT_LIST_DIR}/windows/WindowsTests.cmake)
    return()
endif()

include (${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/ConformanceTests.cmake)

# The loopback receiver: its frame reader and WAV writer directly, and the built tambrello-receiver
# program over real loopback sockets.
tambrello_add_test_program (ReceiverTests
    SOURCES ReceiverTests.cpp
    LINK ReceiverCore TambrelloProcessTestSupport
    USES_RECEIVER
    SANITIZERS address TIMEOUT 120)

# These run the plug-in's code, in-process or as the built bundle, whose link must be pointed at the
# tests' own loopback listeners: without the test seam it would try the desktop application's port.
if (NOT TAMBRELLO_TEST_SEAMS)
    message (STATUS "TAMBRELLO_TEST_SEAMS is off: the unit, host, snapshot, end-to-end and endurance tests are not built")
    return()
endif()

# Unit and integration tests of the plug-in's code.
tambrello_add_test_program (TambrelloTests
    SOURCES
        AudioMessageTests.cpp
        AudioThreadCallsTests.cpp
        EditorTests.cpp
        FrameRingTests.cpp
        IncomingFramesTests.cpp
        LinkBackOffTests.cpp
        LinkEngineTests.cpp
        LinkIsolationTests.cpp
        LinkSchedulingTests.cpp
        LinkStateTests.cpp
        LinkTests.cpp
        ManyLinksCallsTests.cpp
        ManyLinksThreadsTests.cpp
        ParallelFeedersTests.cpp
        PortAttemptsTests.cpp
        PreparedStateThreadTests.cpp
        ProcessorTests.cpp
        SystemCallCounterTests.cpp
        ThreadStoppingTests.cpp
        support/TestMain.cpp
        support/FailingAllocations.cpp
        support/CallCounting.cpp
        support/LibcStandIns.cpp
        support/StalledWriter.cpp
        support/SystemCallCounter.cpp
    LINK TambrelloTestCode
    OWN_MAIN
    SANITIZERS address thread)

include (${CMAKE_CURRENT_LIST_DIR}/Lv2Tests.cmake)

# The headless host, run as a child process against the built bundle. Plain C++ and GoogleTest, no
# JUCE: the output files are read back by the tests' own WAV parser.
tambrello_add_test_program (HostTests
    SOURCES HostTests.cpp
    LINK TambrelloProcessTestSupport
    USES_HOST USES_BUNDLE)

# The editor snapshot: the built host with --snapshot against the built bundle, on the tree's Xvfb,
# the PNG read back with libpng. Each test opens a window on the shared display; serial runs keep
# them from overlapping.
tambrello_add_test_program (SnapshotTests
    SOURCES SnapshotTests.cpp
    LINK TambrelloProcessTestSupport TambrelloEditorPictureSupport
    USES_HOST USES_BUNDLE
    RUN_SERIAL NEEDS_DISPLAY)

# End to end: the headless host runs the real built bundle, whose link streams to the real receiver
# on a loopback port the test chooses.
tambrello_add_test_program (EndToEndTests
    SOURCES EndToEndTests.cpp
    LINK TambrelloProcessTestSupport
    USES_HOST USES_RECEIVER USES_BUNDLE
    TIMEOUT 600 RUN_SERIAL LABELS endtoend)

# Endurance and fault runs of the link through the processor: a long stream through a connected
# link, receiver restarts while streaming, and hostile receivers, each checked for nothing lost and
# for threads, descriptors and memory back where they started. Short by default, for the test
# command; scripts/endurance.sh runs the full sizes (and an AddressSanitizer build for leaks).
tambrello_add_test_program (EnduranceTests
    SOURCES EnduranceTests.cpp support/TestMain.cpp
    LINK TambrelloTestCode
    OWN_MAIN
    SANITIZERS address TIMEOUT 600 LABELS endurance)
target_compile_definitions (EnduranceTests PRIVATE TAMBRELLO_ENDURANCE_PROGRAM=1)

# End-to-end runs of the Windows build under Wine, driven from Linux: the Windows host and receiver
# run under Wine, the Linux receiver natively. Built here, registered with CTest by the Windows tree
# that has the programs it runs (tests/windows/WindowsTests.cmake).
tambrello_add_test_program (WineEndToEndTests
    SOURCES WineEndToEndTests.cpp
    LINK TambrelloProcessTestSupport TambrelloEditorPictureSupport
    USES_RECEIVER
    NOT_REGISTERED)
