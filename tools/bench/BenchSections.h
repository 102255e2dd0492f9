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

/** processBlock and push timed on the calling thread, next to a plain copy of the same block. */
void runAudioThreadSection (BenchContext&);

/** From the start of processBlock to the receiver holding the whole frame, driven in real time. */
void runLatencySection (BenchContext&);

/** The same, while other processes keep every core busy: the queue thread real-time and not. */
void runLatencyUnderLoadSection (BenchContext&);

/** Many links fed by one audio thread at an ordinary, a low and a high real-time priority: what
    their queue threads take from it, following it and held at the priority they start with.
*/
void runFeederSection (BenchContext&);

/** Many instances streaming in real time to one receiver, driven as a DAW drives them. */
void runScaleSection (BenchContext&);

/** Many instances driven in real time while nothing listens on their links' port, against as many
    instances of a processor without a link: the process's CPU and the missed periods.
*/
void runAbsentApplicationSection (BenchContext&);

/** A connected link with no audio: how often its threads wake up. */
void runIdleSection (BenchContext&);

/** Destroying links in each connection state, and many consecutive link replacements. */
void runTeardownSection (BenchContext&);
