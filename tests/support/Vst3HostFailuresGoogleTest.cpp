/*
 * Turns each reported host failure into a non-fatal GoogleTest failure.
 */
#include "Vst3HostFailures.h"

#include <gtest/gtest.h>

void reportVst3HostFailure (const std::string& what) { ADD_FAILURE() << what; }
