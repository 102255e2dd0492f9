# The benchmark program: audio-thread cost, end-to-end latency, many instances and teardown, measured
# against its own in-process loopback receivers (never the desktop application's port).
#
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_BUILD_BENCH=ON -DTAMBRELLO_BUILD_TESTS=OFF -DTAMBRELLO_TEST_SEAMS=ON
#   cmake --build build/bench -j2 --target TambrelloBench
#   build/bench/TambrelloBench [--quick] [--section NAME[,NAME...]]
#
# It runs the plug-in's own compiled code through TambrelloTestCode (cmake/TestCode.cmake), so it
# needs a tree with the test seams that let processors be pointed at the benchmark's receivers
# through TAMBRELLO_LINK_PORT, and shares its loopback receiver and process statistics with the
# endurance tests (tests/support).
add_executable (TambrelloBench
    ${PROJECT_SOURCE_DIR}/bench/AbsentApplicationBench.cpp
    ${PROJECT_SOURCE_DIR}/bench/AudioThreadBench.cpp
    ${PROJECT_SOURCE_DIR}/bench/BenchMain.cpp
    ${PROJECT_SOURCE_DIR}/bench/BenchOptions.cpp
    ${PROJECT_SOURCE_DIR}/bench/BenchSupport.cpp
    ${PROJECT_SOURCE_DIR}/bench/CpuBurner.cpp
    ${PROJECT_SOURCE_DIR}/bench/FeederPriorityBench.cpp
    ${PROJECT_SOURCE_DIR}/bench/GoalReport.cpp
    ${PROJECT_SOURCE_DIR}/bench/IdleBench.cpp
    ${PROJECT_SOURCE_DIR}/bench/LatencyBench.cpp
    ${PROJECT_SOURCE_DIR}/bench/LinklessProcessor.cpp
    ${PROJECT_SOURCE_DIR}/bench/PeriodicDriver.cpp
    ${PROJECT_SOURCE_DIR}/bench/RawSenderQueue.cpp
    ${PROJECT_SOURCE_DIR}/bench/RealtimeRights.cpp
    ${PROJECT_SOURCE_DIR}/bench/ScaleBench.cpp
    ${PROJECT_SOURCE_DIR}/bench/StopOverrunCounter.cpp
    ${PROJECT_SOURCE_DIR}/bench/TeardownBench.cpp
    ${PROJECT_SOURCE_DIR}/bench/TextTable.cpp
    ${PROJECT_SOURCE_DIR}/bench/ThreadCpu.cpp
    ${PROJECT_SOURCE_DIR}/bench/ThreadSchedulings.cpp)

target_link_libraries (TambrelloBench PRIVATE TambrelloTestCode)
