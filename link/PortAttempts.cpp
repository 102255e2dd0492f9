#include "link/PortAttempts.h"

PortAttempts::Turn PortAttempts::askForTurn (int port, Member member)
{
    const auto turn = turnFor (ports[port], member);
    ++(turn == Turn::attempt ? attemptsGranted : timesToldToWait);
    return turn;
}

PortAttempts::Turn PortAttempts::turnFor (Port& port, Member member)
{
    if (port.released.removeFirstMatchingValue (member) >= 0)
        return Turn::attempt;

    const auto isNext = port.waiting.isEmpty() || port.waiting.getFirst() == member;

    if (port.attempter == member || (port.attempter == nullptr && isNext))
    {
        port.attempter = member;
        port.waiting.removeFirstMatchingValue (member);
        return Turn::attempt;
    }

    port.waiting.addIfNotAlreadyThere (member);
    return Turn::wait;
}

std::vector<PortAttempts::Member> PortAttempts::noteSuccess (int port, Member member)
{
    auto& p = ports[port];

    if (p.attempter == member)
        p.attempter = nullptr;

    // Something listens now: every waiting member tries at once, rather than one pause after
    // another, each behind the next attempter.
    std::vector<Member> woken (p.waiting.begin(), p.waiting.end());

    for (auto waiting : p.waiting)
        p.released.addIfNotAlreadyThere (waiting);

    p.waiting.clearQuick();
    return woken;
}

std::vector<PortAttempts::Member> PortAttempts::leave (int port, Member member)
{
    const auto found = ports.find (port);

    if (found == ports.end())
        return {};

    auto& p = found->second;
    p.waiting.removeFirstMatchingValue (member);
    p.released.removeFirstMatchingValue (member);

    if (p.attempter == member)
        p.attempter = nullptr;

    // Also when the member was the one next in line and leaves before it could take over: the
    // one after it takes over instead.
    std::vector<Member> takesOver;

    if (p.attempter == nullptr && ! p.waiting.isEmpty())
        takesOver.push_back (p.waiting.getFirst());

    if (p.isUnused())
        ports.erase (found);

    return takesOver;
}
