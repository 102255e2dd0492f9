#pragma once

#include "TestLog.h"

#include <gtest/gtest.h>

/** A test fixture that fails a test during which a thread outlasted its stop time-out: the link
    logs every such overrun (it waits for the thread rather than kill it). Base is the GoogleTest
    fixture to extend, ::testing::TestWithParam<...> for a table of cases.
*/
template <typename Base = ::testing::Test>
class StopsWithinTimeOutsOf  : public Base
{
protected:
    void SetUp() override       { overrunsBefore = countStopOverruns(); }
    void TearDown() override    { EXPECT_EQ (countStopOverruns(), overrunsBefore) << "a thread outlasted its stop time-out"; }

private:
    int overrunsBefore = 0;
};

using StopsWithinTimeOuts = StopsWithinTimeOutsOf<>;
