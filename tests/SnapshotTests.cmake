# Tests of the editor snapshot: they run the built tambrello-host with --snapshot against the built
# plug-in bundle, on the X display named by DISPLAY (scripts/run-tests.sh starts Xvfb), and read the
# PNG back with libpng. Without a display they skip, except the check that --snapshot then fails.

include (${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)

# The same bundle the host tests load: the one this build tree makes, unless a stand-alone build of
# the host points them at another (a test-seam build, so that TAMBRELLO_LINK_PORT is honoured).
set (TAMBRELLO_HOST_TESTS_BUNDLE "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/VST3/TambrelloPlugin.vst3"
     CACHE STRING "The TambrelloPlugin.vst3 bundle that HostTests and SnapshotTests load")

add_executable (SnapshotTests ${CMAKE_CURRENT_LIST_DIR}/SnapshotTests.cpp)

target_link_libraries (SnapshotTests PRIVATE TambrelloProcessTestSupport TambrelloEditorPictureSupport GTest::gtest_main)

target_compile_definitions (SnapshotTests PRIVATE
    TAMBRELLO_HOST_PATH="$<TARGET_FILE:tambrello-host>"
    TAMBRELLO_SNAPSHOT_TESTS_BUNDLE="${TAMBRELLO_HOST_TESTS_BUNDLE}")

add_dependencies (SnapshotTests tambrello-host TambrelloPlugin_VST3)
target_link_libraries (SnapshotTests PRIVATE TambrelloWarnings)

# Each test opens a window on the shared display; serial runs keep them from overlapping.
tambrello_add_tests (SnapshotTests TIMEOUT 300 RUN_SERIAL)
