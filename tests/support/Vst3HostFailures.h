#pragma once

#include <string>

/** Reports a call that a host makes and that a working plug-in answers otherwise. Each program
    that holds plug-in instances defines it: the test programs record a GoogleTest failure
    (Vst3HostFailuresGoogleTest.cpp) and carry on; a fuzz target crashes, which libFuzzer reports.
*/
void reportVst3HostFailure (const std::string& what);
