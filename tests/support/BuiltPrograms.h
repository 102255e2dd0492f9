#pragma once

/** Where this tree built the programs a test runs: the headless host, the receiver and the
    plug-in's VST3 and LV2 bundles (empty for those the test program does not run).

    They are defined in a file that the CMake function making the test program generates for it
    (tambrello_add_test_program), so that no other source carries a path of the build tree: every
    other file compiles the same in any clone of the project, which ccache can then reuse.
*/
namespace BuiltPrograms
{
    extern const char hostPath[];
    extern const char receiverPath[];
    extern const char bundlePath[];
    extern const char lv2BundlePath[];
}
