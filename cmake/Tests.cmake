# How every test program is made and registered with CTest (tambrello_add_test_program). Each
# build tree is one stage of scripts/run-tests.sh, and every test it registers carries that stage's
# label:
#
#   plain     a Linux tree without sanitizers: each GoogleTest test is a CTest test of its own
#             (gtest_discover_tests), so CTest runs them side by side and names the one that failed
#   asan      a TAMBRELLO_SANITIZER=address tree, and
#   tsan      a TAMBRELLO_SANITIZER=thread tree: only the programs that name that sanitizer, each as
#             TAMBRELLO_TEST_SHARDS GoogleTest shards (a process per test would pay a sanitizer's
#             start-up and exit checks hundreds of times); their reports go to files, checked last
#   windows   the MinGW tree: its programs run under Wine (tests/windows/wine.sh), as shards too
#   arm64     a Linux tree cross-built for another processor, named by its Debian architecture: its
#             programs run under qemu's user-mode emulation (tests/emulated/qemu.sh), one CTest test
#             per GoogleTest test as in plain; what emulation cannot run is labelled out of it
#             (tests/Emulation.cmake)
#
# The stage runs `ctest -L <label>` in its tree; the programs a tree registers are built by its
# target TambrelloRegisteredTests.
if (WIN32)
    # GoogleTest comes as source with Debian and is compiled here with the same toolchain.
    set (INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set (BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set (gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    # Its own CMake names the libraries GTest::gtest and GTest::gtest_main, as the package does.
    add_subdirectory (/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set (tambrelloTestStage windows)
    if (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        set (CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh)
    endif()
else()
    find_package (GTest REQUIRED)
    if (CMAKE_CROSSCOMPILING)
        set (tambrelloTestStage ${TAMBRELLO_DEBIAN_ARCHITECTURE})
        if (NOT CMAKE_CROSSCOMPILING_EMULATOR)
            set (CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/emulated/qemu.sh ${CMAKE_SYSTEM_PROCESSOR})
        endif()
    elseif (TAMBRELLO_SANITIZER STREQUAL "address")
        set (tambrelloTestStage asan)
    elseif (TAMBRELLO_SANITIZER STREQUAL "thread")
        set (tambrelloTestStage tsan)
    else()
        set (tambrelloTestStage plain)
    endif()
endif()
include (GoogleTest)

set (TAMBRELLO_TEST_SHARDS 4 CACHE STRING "GoogleTest shards per test program in the sanitizer and Windows trees")

add_custom_target (TambrelloRegisteredTests)

# What every test of a sanitizer tree runs with: reports to files in the tree (see
# tests/sanitizer-reports.sh), a temporary folder of the tree's own, and halting at the first error.
# The Windows tree's run in a Wine prefix of the tree's own.
set (tambrelloSanitizerReports ${CMAKE_BINARY_DIR}/sanitizer-reports/report)
set (tambrelloStageEnvironment "")
if (tambrelloTestStage STREQUAL "asan")
    set (tambrelloStageEnvironment
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=${tambrelloSanitizerReports}"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=${tambrelloSanitizerReports}")
elseif (tambrelloTestStage STREQUAL "tsan")
    set (tambrelloStageEnvironment
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:log_path=${tambrelloSanitizerReports}")
elseif (tambrelloTestStage STREQUAL "windows")
    set (tambrelloStageEnvironment "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
endif()

if (TAMBRELLO_SANITIZER)
    list (APPEND tambrelloStageEnvironment "TMPDIR=${CMAKE_BINARY_DIR}/test-temp")
    add_test (NAME sanitizer-reports.clear COMMAND ${PROJECT_SOURCE_DIR}/tests/sanitizer-reports.sh clear ${CMAKE_BINARY_DIR})
    add_test (NAME sanitizer-reports COMMAND ${PROJECT_SOURCE_DIR}/tests/sanitizer-reports.sh show ${CMAKE_BINARY_DIR})
    set_tests_properties (sanitizer-reports.clear PROPERTIES FIXTURES_SETUP sanitizer-reports LABELS ${tambrelloTestStage})
    set_tests_properties (sanitizer-reports PROPERTIES FIXTURES_CLEANUP sanitizer-reports LABELS ${tambrelloTestStage})
endif()

# The X display of the tests that need one (the editor snapshots, and Wine's windows in the Windows
# tree): CTest's fixture "display" starts Xvfb on this tree's own display number before the first of
# them and stops it after the last (tests/xvfb.sh). They share that display, and the Windows tree's
# tests its Wine prefix, one at a time (CTest's resource locks "display" and "wineprefix"), however
# many tests run side by side. The number is fixed for the tree, derived from
# its folder, so that trees of other checkouts on the machine pick other numbers.
string (MD5 tambrelloTreeHash "${CMAKE_BINARY_DIR}")
string (SUBSTRING "${tambrelloTreeHash}" 0 4 tambrelloTreeHash)
math (EXPR tambrelloDefaultDisplay "200 + 0x${tambrelloTreeHash} % 700")
set (TAMBRELLO_TEST_DISPLAY ${tambrelloDefaultDisplay} CACHE STRING
     "Number of the X display that this tree's tests start Xvfb on for the tests that need one")

# Every other test runs with DISPLAY naming a display that cannot exist (X display numbers are
# numbers), so that JUCE, Wine or anything else such a test starts finds no X server, rather than
# the user's session or, with DISPLAY unset, whatever server runs on :0.
set (TAMBRELLO_NO_DISPLAY ":none")

# tambrello_needs_display (TEST...): the tests run on the tree's Xvfb, started for them by CTest.
function (tambrello_needs_display)
    if (NOT TEST display.start)
        set (script ${PROJECT_SOURCE_DIR}/tests/xvfb.sh)
        add_test (NAME display.start COMMAND ${script} start ${TAMBRELLO_TEST_DISPLAY} ${CMAKE_BINARY_DIR}/xvfb)
        add_test (NAME display.stop COMMAND ${script} stop ${TAMBRELLO_TEST_DISPLAY} ${CMAKE_BINARY_DIR}/xvfb)
        set_tests_properties (display.start PROPERTIES FIXTURES_SETUP display LABELS ${tambrelloTestStage} TIMEOUT 60)
        set_tests_properties (display.stop PROPERTIES FIXTURES_CLEANUP display LABELS ${tambrelloTestStage} TIMEOUT 60)
    endif()
    foreach (test ${ARGN})
        set_property (TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED display)
        set_property (TEST ${test} APPEND PROPERTY RESOURCE_LOCK display)
        set_property (TEST ${test} APPEND PROPERTY ENVIRONMENT DISPLAY=:${TAMBRELLO_TEST_DISPLAY})
    endforeach()
endfunction()

# tambrello_add_test_program (TARGET SOURCES file...
#                             [LINK library...] [OWN_MAIN]
#                             [USES_HOST] [USES_RECEIVER] [USES_BUNDLE] [USES_LV2_BUNDLE] [NOT_REGISTERED]
#                             [SANITIZERS address thread] [TIMEOUT seconds] [RUN_SERIAL] [NEEDS_DISPLAY]
#                             [LABELS label...] [ENVIRONMENT name=value...])
# Makes a GoogleTest program of the SOURCES (relative to tests/ unless absolute) and registers it with CTest for
# this tree's stage. It links GoogleTest's main, unless OWN_MAIN (the program has support/TestMain.cpp
# among its sources), our warnings and the LINK libraries. USES_HOST, USES_RECEIVER, USES_BUNDLE and
# USES_LV2_BUNDLE name the built programs it runs, which are built first and whose paths it gets in
# BuiltPrograms::hostPath, receiverPath, bundlePath and lv2BundlePath (support/BuiltPrograms.h), from a source
# generated for the program, so that no other source carries a path of the build tree (and ccache
# reuses them in any clone). NOT_REGISTERED: only built, another tree registers it.
#
# Registration: SANITIZERS names the sanitizer trees that run it too (it is left out of the
# others); TIMEOUT is a test's (default 300 s), a shard's is at least 600 s; LABELS are added to the
# stage's label; NEEDS_DISPLAY runs it on the tree's Xvfb.
function (tambrello_add_test_program target)
    cmake_parse_arguments (PARSE_ARGV 1 arg
        "OWN_MAIN;USES_HOST;USES_RECEIVER;USES_BUNDLE;USES_LV2_BUNDLE;NOT_REGISTERED;RUN_SERIAL;NEEDS_DISPLAY"
        "TIMEOUT" "SOURCES;LINK;SANITIZERS;LABELS;ENVIRONMENT")

    set (sources "")
    foreach (source ${arg_SOURCES})
        if (NOT IS_ABSOLUTE ${source})
            set (source ${PROJECT_SOURCE_DIR}/tests/${source})
        endif()
        list (APPEND sources ${source})
    endforeach()
    add_executable (${target} ${sources})
    target_include_directories (${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries (${target} PRIVATE ${arg_LINK} TambrelloWarnings)
    if (arg_OWN_MAIN)
        target_link_libraries (${target} PRIVATE GTest::gtest)
    else()
        target_link_libraries (${target} PRIVATE GTest::gtest_main)
    endif()

    set (hostPath "")
    set (receiverPath "")
    set (bundlePath "")
    set (lv2BundlePath "")
    if (arg_USES_HOST)
        set (hostPath "$<TARGET_FILE:tambrello-host>")
        add_dependencies (${target} tambrello-host)
    endif()
    if (arg_USES_RECEIVER)
        set (receiverPath "$<TARGET_FILE:tambrello-receiver>")
        add_dependencies (${target} tambrello-receiver)
    endif()
    if (arg_USES_BUNDLE)
        set (bundlePath "${TAMBRELLO_VST3_BUNDLE}")
        add_dependencies (${target} TambrelloPlugin_VST3)
    endif()
    if (arg_USES_LV2_BUNDLE)
        set (lv2BundlePath "${TAMBRELLO_LV2_BUNDLE}")
        add_dependencies (${target} TambrelloPlugin_LV2)
    endif()
    set (builtPrograms "${CMAKE_BINARY_DIR}/built-programs/${target}.cpp")
    file (GENERATE OUTPUT "${builtPrograms}" CONTENT
"#include \"support/BuiltPrograms.h\"

const char BuiltPrograms::hostPath[] = \"${hostPath}\";
const char BuiltPrograms::receiverPath[] = \"${receiverPath}\";
const char BuiltPrograms::bundlePath[] = \"${bundlePath}\";
const char BuiltPrograms::lv2BundlePath[] = \"${lv2BundlePath}\";
")
    target_sources (${target} PRIVATE "${builtPrograms}")

    if (arg_NOT_REGISTERED)
        return()
    endif()
    if (TAMBRELLO_SANITIZER AND NOT TAMBRELLO_SANITIZER IN_LIST arg_SANITIZERS)
        return()
    endif()
    if (NOT arg_TIMEOUT)
        set (arg_TIMEOUT 300)
    endif()
    set (labels ${tambrelloTestStage} ${arg_LABELS})
    add_dependencies (TambrelloRegisteredTests ${target})

    if (NOT TAMBRELLO_SANITIZER AND NOT WIN32)
        # Under emulation, a program that starts the host or the receiver needs them emulated too
        # (tests/emulated/qemu.sh).
        if (CMAKE_CROSSCOMPILING AND (arg_USES_HOST OR arg_USES_RECEIVER))
            list (APPEND arg_ENVIRONMENT TAMBRELLO_EMULATE_CHILDREN=1)
        endif()
        gtest_discover_tests (${target} TEST_PREFIX ${target}. DISCOVERY_TIMEOUT 60)
        # gtest_discover_tests passes its PROPERTIES on as one flat list, which cannot hold a list
        # value (two labels, two variables): these are set on the discovered tests afterwards.
        set (serial FALSE)
        if (arg_RUN_SERIAL)
            set (serial TRUE)
        endif()
        set (fixtures "")
        if (arg_NEEDS_DISPLAY)
            tambrello_needs_display()
            list (APPEND arg_ENVIRONMENT DISPLAY=:${TAMBRELLO_TEST_DISPLAY})
            set (fixtures " FIXTURES_REQUIRED display RESOURCE_LOCK display")
        else()
            list (APPEND arg_ENVIRONMENT DISPLAY=${TAMBRELLO_NO_DISPLAY})
        endif()
        set (propertiesFile ${CMAKE_CURRENT_BINARY_DIR}/${target}_test_properties.cmake)
        set (environment "")
        if (arg_ENVIRONMENT)
            set (environment " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
        endif()
        # CTest adds labels to a test's and never takes one away, so the tests that emulation cannot
        # run (tambrello_not_emulated) get theirs first and the others the stage's.
        set (notEmulatedFile ${CMAKE_CURRENT_BINARY_DIR}/${target}_not_emulated.cmake)
        file (REMOVE ${notEmulatedFile})
        file (WRITE ${propertiesFile}
              "if (${target}_TESTS)\n"
              "    set_tests_properties (\${${target}_TESTS} PROPERTIES\n"
              "        TIMEOUT ${arg_TIMEOUT} RUN_SERIAL ${serial}${environment}${fixtures})\n"
              "    set (stageTests \${${target}_TESTS})\n"
              "    include ([==[${notEmulatedFile}]==] OPTIONAL)\n"
              "    if (stageTests)\n"
              "        set_tests_properties (\${stageTests} PROPERTIES LABELS [==[${labels}]==])\n"
              "    endif()\n"
              "endif()\n")
        set_property (DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${propertiesFile})
        return()
    endif()

    set (timeout ${arg_TIMEOUT})
    if (timeout LESS 600)
        set (timeout 600)
    endif()
    math (EXPR lastShard "${TAMBRELLO_TEST_SHARDS} - 1")
    foreach (shard RANGE ${lastShard})
        set (name ${target}.shard-${shard}-of-${TAMBRELLO_TEST_SHARDS})
        add_test (NAME ${name} COMMAND ${target} --gtest_brief=1)
        set (environment GTEST_TOTAL_SHARDS=${TAMBRELLO_TEST_SHARDS} GTEST_SHARD_INDEX=${shard}
                         ${tambrelloStageEnvironment} ${arg_ENVIRONMENT})
        set_tests_properties (${name} PROPERTIES TIMEOUT ${timeout} LABELS "${labels}" ENVIRONMENT "${environment}")
        if (arg_RUN_SERIAL)
            set_tests_properties (${name} PROPERTIES RUN_SERIAL TRUE)
        endif()
        if (TAMBRELLO_SANITIZER)
            set_tests_properties (${name} PROPERTIES FIXTURES_REQUIRED sanitizer-reports)
        endif()
        if (tambrelloTestStage STREQUAL "windows")
            set_tests_properties (${name} PROPERTIES RESOURCE_LOCK wineprefix)
        endif()
        if (arg_NEEDS_DISPLAY)
            tambrello_needs_display (${name})
        else()
            set_property (TEST ${name} APPEND PROPERTY ENVIRONMENT DISPLAY=${TAMBRELLO_NO_DISPLAY})
        endif()
    endforeach()
endfunction()

# tambrello_not_emulated (TARGET TEST_REGEX REASON): in a tree whose programs run under emulation,
# the program's tests whose CTest names match TEST_REGEX carry the label "not emulated: REASON"
# instead of the stage's, so that the stage leaves them out. Every other tree runs them as they are.
function (tambrello_not_emulated target pattern reason)
    if (NOT CMAKE_CROSSCOMPILING OR WIN32 OR NOT TARGET ${target})
        return()
    endif()
    file (APPEND ${CMAKE_CURRENT_BINARY_DIR}/${target}_not_emulated.cmake
          "foreach (test IN LISTS ${target}_TESTS)\n"
          "    if (test MATCHES [==[${pattern}]==])\n"
          "        set_tests_properties (\${test} PROPERTIES LABELS [==[not emulated: ${reason}]==])\n"
          "        list (REMOVE_ITEM stageTests \${test})\n"
          "    endif()\n"
          "endforeach()\n")
endfunction()

include (${CMAKE_CURRENT_LIST_DIR}/../tests/Tests.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/../tests/Emulation.cmake)
