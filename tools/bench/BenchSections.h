#pragma once

#include "tools/bench/BenchOptions.h"
#include "tools/bench/StopOverrunCounter.h"
#include "tools/bench/GoalReport.h"

/** What every section gets: the run's options, the goal table it adds to, and the kill counter. */
struct BenchContext
{
    const BenchOptions& options;
    GoalReport& goals;
    const StopOverrunCounter& overruns;
};

/** processBlock timed on the calling thread, next to a plain copy of the same block. */
void runAudioThreadSection (BenchContext&);

/** From the start of processBlock to the receiver holding the whole frame, driven in real time,
    against a raw sender scheduled as the link's threads are.
*/
void runLatencySection (BenchContext&);

/** Many instances streaming from one audio thread to one receiver, against as many instances
    without a link and with a reference link of a sender thread each.
*/
void runStreamingSection (BenchContext&);

/** Many instances driven in real time while nothing listens on their links' port, against as many
    instances of a processor without a link: the process's CPU and the missed periods.
*/
void runAbsentApplicationSection (BenchContext&);
