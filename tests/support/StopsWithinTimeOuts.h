#pragma once

#include "TestLog.h"

#include <gtest/gtest.h>

/** A test fixture that fails a test during which a thread's stop hung: the link logs every stop
    that outlasts its time-out (it waits for the thread rather than kill it), and a stop that took
    more than twice its time-out fails the test (see countStopsThatHung). Base is the GoogleTest
    fixture to extend, ::testing::TestWithParam<...> for a table of cases.
*/
template <typename Base = ::testing::Test>
class StopsWithinTimeOutsOf : public Base
{
protected:
    void SetUp() override { hungBefore = countStopsThatHung(); }
    void TearDown() override
    {
        EXPECT_EQ (countStopsThatHung(), hungBefore) << "a thread's stop took more than twice its time-out";
    }

private:
    int hungBefore = 0;
};

using StopsWithinTimeOuts = StopsWithinTimeOutsOf<>;
