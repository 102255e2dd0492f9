#include "link/AppLink.h"
#include "link/EnginePoller.h"
#include "link/LinkEngine.h"
#include "link/PortAttempts.h"

#include "support/LoopbackListener.h"
#include "support/LoopbackPorts.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

// With the application closed, dozens of instances in one DAW try the same port: one link tries it
// for all of them, and the others wait until it connects or goes.
namespace
{
    using Turn = PortAttempts::Turn;
    constexpr auto attempt = Turn::attempt;
    constexpr auto waits = Turn::wait;

    enum class Ask
    {
        turn,
        success,
        leave
    };

    struct Step
    {
        Ask ask;
        int member;
        Turn expectedTurn;
        std::vector<int> expectedWoken; // released by a success, or taking over after a leave
        int port;
    };

    Step turn (int member, Turn expected, int port = 1) { return { Ask::turn, member, expected, {}, port }; }
    Step success (int member, std::vector<int> woken, int port = 1)
    {
        return { Ask::success, member, attempt, std::move (woken), port };
    }
    Step leave (int member, std::vector<int> woken = {}, int port = 1)
    {
        return { Ask::leave, member, attempt, std::move (woken), port };
    }

    struct TurnSequence
    {
        const char* name;
        std::vector<Step> steps;
    };

    std::ostream& operator<< (std::ostream& stream, const TurnSequence& sequence) { return stream << sequence.name; }
}

//==============================================================================
class PortAttemptsRule : public ::testing::TestWithParam<TurnSequence>
{};

TEST_P (PortAttemptsRule, OneLinkAttemptsAndTheOthersAreLetThroughWhenItConnectsOrLeaves)
{
    PortAttempts attempts;
    const int members[4] {};
    const auto& steps = GetParam().steps;

    const auto indicesOf = [&] (const std::vector<PortAttempts::Member>& woken) {
        std::vector<int> indices;

        for (auto member : woken)
            indices.push_back ((int) (static_cast<const int*> (member) - members));

        std::sort (indices.begin(), indices.end());
        return indices;
    };

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        const auto* member = &members[step.member];

        switch (step.ask)
        {
            case Ask::turn:
                EXPECT_EQ (attempts.askForTurn (step.port, member), step.expectedTurn) << "step " << i;
                break;

            case Ask::success:
                EXPECT_EQ (indicesOf (attempts.noteSuccess (step.port, member)), step.expectedWoken) << "step " << i;
                break;

            case Ask::leave:
                EXPECT_EQ (indicesOf (attempts.leave (step.port, member)), step.expectedWoken) << "step " << i;
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, PortAttemptsRule,
    ::testing::Values (
        // However often a waiting link asks, the attempter keeps its place.
        TurnSequence { "OneAttemptsTheOthersWait",
                       { turn (0, attempt), turn (1, waits), turn (2, waits), turn (0, attempt), turn (1, waits),
                         turn (0, attempt) } },
        // Something listens now: each waiting link tries once at once, and if that fails they
        // share again behind a new attempter.
        TurnSequence { "ASuccessLetsEveryWaitingLinkAttemptOnce",
                       { turn (0, attempt), turn (1, waits), turn (2, waits), success (0, { 1, 2 }), leave (0),
                         turn (1, attempt), turn (2, attempt), turn (1, attempt), turn (2, waits) } },
        TurnSequence { "AnAttempterThatLeavesLetsTheLongestWaitingTakeOver",
                       { turn (0, attempt), turn (2, waits), turn (1, waits), leave (0, { 2 }), turn (2, attempt),
                         turn (1, waits) } },
        // The one whose turn it is need not be the first to ask.
        TurnSequence { "TheLongestWaitingTakesOverWhoeverAsksFirst",
                       { turn (0, attempt), turn (1, waits), turn (2, waits), leave (0, { 1 }), turn (2, waits),
                         turn (3, waits), turn (1, attempt), turn (2, waits) } },
        // The link next in line may be going itself: the one after it takes over.
        TurnSequence { "ALinkNextInLineThatLeavesFirstPassesItOn",
                       { turn (0, attempt), turn (1, waits), turn (2, waits), leave (0, { 1 }), leave (1, { 2 }),
                         turn (2, attempt) } },
        TurnSequence { "ALinkThatLeftIsNeverLetThrough",
                       { turn (0, attempt), turn (1, waits), turn (2, waits), leave (1), success (0, { 2 }), leave (0),
                         leave (2), turn (3, attempt) } },
        // The attempter that took over stays the attempter; the released link's success lets
        // through the one that began to wait behind it.
        TurnSequence { "AReleasedLinksSuccessLetsThroughThoseWaitingSince",
                       { turn (0, attempt), turn (1, waits), success (0, { 1 }), leave (0), turn (2, attempt),
                         turn (3, waits), turn (1, attempt), success (1, { 3 }), turn (2, attempt) } },
        TurnSequence { "EachPortIsItsOwn",
                       { turn (0, attempt, 1), turn (1, attempt, 2), turn (2, waits, 1), turn (3, waits, 2),
                         success (1, { 3 }, 2), leave (1, {}, 2), turn (0, attempt, 1) } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
/** Links on a port that refuses them, as while the desktop application is closed, until the test
    lets an application listen there.
*/
class PortAttemptsOfLinks : public StopsWithinTimeOuts
{
protected:
    void SetUp() override
    {
        StopsWithinTimeOuts::SetUp();
        ASSERT_GT (closedApplication.getPort(), 0);
    }

    void TearDown() override
    {
        links.clear();
        engine = nullptr;
        StopsWithinTimeOuts::TearDown();
    }

    void startLinks (int numLinks)
    {
        for (int i = 0; i < numLinks; ++i)
            links.emplace_back (new AppLink (48000, 64, closedApplication.getPort()));

        // The engine the links share, to count its attempts.
        engine = LinkEngine::acquire();
    }

    int attemptsSoFar() const { return engine->getNumAttemptsStarted(); }

    /** The application starts listening on the port that refused the links. */
    std::unique_ptr<LoopbackListener> startApplication()
    {
        closedApplication.release();
        return std::make_unique<LoopbackListener> (LoopbackListener::Behaviour::recordFrames,
                                                   std::vector<std::uint8_t> {}, closedApplication.getPort());
    }

    bool allConnected() const
    {
        for (const auto& link : links)
            if (link != nullptr && ! link->isConnected())
                return false;

        return true;
    }

    RefusingPort closedApplication;
    std::vector<AppLink::Ptr> links;
    std::shared_ptr<LinkEngine> engine;
};

TEST_F (PortAttemptsOfLinks, WhileThePortRefusesOneLinkTriesForAllAndTheOthersConnectOnceItDoes)
{
    constexpr int numLinks = 12;
    startLinks (numLinks);

    // Four pauses of refused attempts: one attempt each, where links trying on their own would
    // make numLinks each.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto attemptsBefore = attemptsSoFar();
    ASSERT_TRUE (waitUntil ([&] { return attemptsSoFar() >= attemptsBefore + 4; }));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    const auto pauses = elapsed / EnginePoller::pauseBetweenAttemptsMs;
    EXPECT_LE (attemptsSoFar() - attemptsBefore, (int) pauses + 2)
        << "attempts in " << elapsed << " ms: the waiting links attempted too";

    const auto application = startApplication();
    ASSERT_TRUE (application->isListening());

    EXPECT_TRUE (waitUntil ([&] { return application->getNumAccepted() == numLinks; }))
        << application->getNumAccepted() << " of " << numLinks << " links connected";
    EXPECT_TRUE (waitUntil ([&] { return allConnected(); }));
}

TEST_F (PortAttemptsOfLinks, WhenTheLinkTryingForTheOthersGoesOneOfThemTakesOver)
{
    startLinks (4);
    ASSERT_TRUE (waitUntil ([&] { return attemptsSoFar() >= 2; }));

    // The first link asked first, so it is the attempter.
    links.front() = nullptr;
    const auto attemptsBefore = attemptsSoFar();

    EXPECT_TRUE (waitUntil ([&] { return attemptsSoFar() >= attemptsBefore + 2; })) << "no waiting link took over";

    const auto application = startApplication();
    ASSERT_TRUE (application->isListening());

    EXPECT_TRUE (waitUntil ([&] { return application->getNumAccepted() == 3; }))
        << application->getNumAccepted() << " of 3 links connected";
    EXPECT_TRUE (waitUntil ([&] { return allConnected(); }));
}

// The fixture fails the test if a stop outlasts twice its time-out.
TEST_F (PortAttemptsOfLinks, LinksWaitingBehindTheAttempterGoWithinTheirTimeOuts)
{
    startLinks (12);
    ASSERT_TRUE (waitUntil ([&] { return attemptsSoFar() >= 2; }));

    // Destroyed one by one, while those still there take over from the ones that go.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    links.clear();
    engine = nullptr;
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    std::cout << "12 links and their engine destroyed in " << elapsedMs << " ms" << std::endl;
    EXPECT_LT (elapsedMs, 5000.0);
}

TEST_F (PortAttemptsOfLinks, EveryLinkOnAPortThatRefusedConnectsOnceTheApplicationListens)
{
    startLinks (12);

    // The time is the point: a few pauses of refused attempts, shared among the links; no event
    // marks an attempt on a port nobody listens on.
    pumpMessagesFor (3 * EnginePoller::pauseBetweenAttemptsMs);

    const auto application = startApplication();
    ASSERT_TRUE (application->isListening());

    EXPECT_TRUE (waitUntil ([&] { return application->getNumAccepted() == (int) links.size(); }))
        << application->getNumAccepted() << " of " << links.size() << " links connected";

    EXPECT_TRUE (waitUntil ([&] { return allConnected(); }));
}
