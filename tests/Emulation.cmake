# What the emulated stage (a tree cross-built for another processor, its programs under qemu's
# user-mode emulation) cannot run, and why: these tests are labelled out of that stage with the
# reason in their label (tambrello_not_emulated, cmake/Tests.cmake). The plain stage runs them all.

# The system-call counts of the audio thread and of the raw process() call are read from the
# kernel through perf_event_open, a system call that qemu does not implement.
set (tambrelloNoPerfEvents "qemu implements no perf_event_open, which the system-call counts are read through")
tambrello_not_emulated (TambrelloTests "^TambrelloTests\\.(Table/(AudioThreadCalls|SystemCallCounting)|AudioThreadCallsOfManyLinks)\\."
                        "${tambrelloNoPerfEvents}")
tambrello_not_emulated (ConformanceTests "^ConformanceTests\\.Table/ConformanceProcessCalls\\." "${tambrelloNoPerfEvents}")

# Each round against a hostile receiver holds the process's resident size flat within 16 MB, which
# under emulation counts qemu's translation cache too: it grows by 12 to 27 MB over the rounds.
tambrello_not_emulated (EnduranceTests "^EnduranceTests\\.Table/HostileReceivers\\."
                        "the resident size it holds flat counts qemu's own translation cache")
