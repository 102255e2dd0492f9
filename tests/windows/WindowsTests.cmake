# The Windows tree's checks besides WindowsConformanceTests (tests/ConformanceTests.cmake), labelled
# windows like it:
#
#   windows.module      the plug-in's DLL as the file is, read with pefile (check_module.py)
#   WineEndToEndTests   the Linux program of that name (tests/Tests.cmake), built in the
#                       Linux tree TAMBRELLO_LINUX_TESTS_DIR names: the Windows host and receiver of
#                       this tree under Wine, streaming to the Linux receiver and to each other, on
#                       the tree's Xvfb (Wine's windows, and the editor it looks at)
set (TAMBRELLO_LINUX_TESTS_DIR "" CACHE PATH
     "A Linux test tree of this project whose WineEndToEndTests drives this tree's programs under Wine")

add_test (NAME windows.module
          COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_module.py $<TARGET_FILE:TambrelloPlugin_VST3>)
set_tests_properties (windows.module PROPERTIES LABELS windows TIMEOUT 60)
add_dependencies (TambrelloRegisteredTests TambrelloPlugin_VST3)

if (TAMBRELLO_LINUX_TESTS_DIR)
    # The Linux program runs Wine itself, through the same launcher as this tree's programs; one
    # process for its few tests, each of which starts several Wine programs in turn.
    add_test (NAME WineEndToEndTests COMMAND ${TAMBRELLO_LINUX_TESTS_DIR}/WineEndToEndTests --gtest_brief=1)
    set_tests_properties (WineEndToEndTests PROPERTIES
        LABELS windows
        TIMEOUT 600
        RUN_SERIAL TRUE
        RESOURCE_LOCK wineprefix
        ENVIRONMENT "${tambrelloStageEnvironment};TAMBRELLO_WINE=${CMAKE_CROSSCOMPILING_EMULATOR};TAMBRELLO_WINDOWS_HOST=$<TARGET_FILE:tambrello-host>;TAMBRELLO_WINDOWS_RECEIVER=$<TARGET_FILE:tambrello-receiver>;TAMBRELLO_WINDOWS_BUNDLE=${TAMBRELLO_VST3_BUNDLE}")
    tambrello_needs_display (WineEndToEndTests)
    add_dependencies (TambrelloRegisteredTests tambrello-host tambrello-receiver)
endif()
