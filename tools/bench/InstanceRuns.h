#pragma once

#include "tools/bench/PeriodicDriver.h"
#include "tools/bench/SampleSet.h"
#include "tools/bench/ThreadCpu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class LoopbackListener;

//==============================================================================
/**
    Many instances of one processor driven in real time from one thread, one processBlock each per
    period, as a DAW drives its tracks: the plug-in, a processor without a link, or one with the
    reference link (a sender thread per instance). The sections that compare them take turns with
    each kind and pool the turns. All of it on the message thread.
*/
namespace InstanceRuns
{
    enum class Kind
    {
        linkless,
        plugin,
        referenceLink
    };

    const char* describe (Kind);

    using Instances = std::vector<std::unique_ptr<juce::AudioProcessor>>;

    /** count instances of the kind, prepared for the rate and block size; the plug-in's links and
        the reference links aim at the port.
    */
    Instances make (Kind, int count, int port, double sampleRate, int blockSize);

    /** The instances whose link (the plug-in's or the reference) is connected. */
    int countConnected (const Instances&);

    /** What one run measured. */
    struct Run
    {
        double seconds = 0.0, processCpu = 0.0, receiverCpu = 0.0, otherLoad = 0.0;
        PeriodicDriver::Result driver;
        std::map<std::string, ThreadCpu::Group> threadsBefore, threadsAfter;
    };

    /** Drives every instance once per period of blockSize / sampleRate for the seconds, on a
        SCHED_FIFO 70 thread when realtime is asked for and allowed. The CPU is the process's from
        the driving thread's start to its last period; the receiver's thread, if one is given, is
        also counted apart.
    */
    Run drive (Instances&, double sampleRate, int blockSize, double seconds, bool realtime,
               const LoopbackListener* receiver = nullptr);

    /** The runs of one kind, pooled. */
    struct Totals
    {
        double seconds = 0.0, processCpu = 0.0, receiverCpu = 0.0;
        juce::int64 periods = 0, missedPeriods = 0, periodsOutworked = 0;
        juce::int64 systemCalls = 0, futexCalls = 0;
        std::string systemCallFailure;
        SampleSet periodWork;
        std::map<std::string, ThreadCpu::Group> threadGroups;

        /** The whole process's CPU-seconds per second, the receiver's thread left out. */
        double cpuPerSecond() const { return seconds > 0.0 ? (processCpu - receiverCpu) / seconds : 0.0; }

        void add (const Run&, double periodMicroseconds);
    };

    /** Per thread name, for every kind: threads, CPU and how often each was put on a CPU. */
    void printThreadGroups (const std::map<Kind, Totals>&);
}
