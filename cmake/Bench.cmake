# The benchmark program: audio-thread cost, end-to-end latency, many instances streaming and many
# with the application absent, measured against its own in-process loopback receivers (never the
# desktop application's port).
#
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_BUILD_BENCH=ON -DTAMBRELLO_BUILD_TESTS=OFF -DTAMBRELLO_TEST_SEAMS=ON
#   cmake --build build/bench -j5 --target TambrelloBench
#   build/bench/TambrelloBench [--quick] [--section NAME[,NAME...]]
#
# It runs the plug-in's own compiled code through TambrelloTestCode (cmake/TestCode.cmake), so it
# needs a tree with the test seams that let processors be pointed at the benchmark's receivers
# through TAMBRELLO_LINK_PORT, and shares its loopback receiver and process statistics with the
# endurance tests (tests/support).
add_executable (TambrelloBench
    ${PROJECT_SOURCE_DIR}/tools/bench/AbsentApplicationBench.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/AudioThreadBench.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/BenchMain.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/BenchOptions.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/BenchSupport.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/GoalReport.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/InstanceRuns.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/LatencyBench.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/LinklessProcessor.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/PeriodicDriver.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/RawSender.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/StopOverrunCounter.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/StreamingBench.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/TextTable.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/ThreadCpu.cpp
    ${PROJECT_SOURCE_DIR}/tools/bench/ThreadSchedulings.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/SystemCallCounter.cpp)

target_link_libraries (TambrelloBench PRIVATE TambrelloTestCode)
