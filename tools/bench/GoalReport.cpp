/*
 * Collects goals in the order they are added and prints them as one table, a goal that was not met
 * standing out as MISSED.
 */
#include "tools/bench/GoalReport.h"

#include "tools/bench/TextTable.h"

void GoalReport::add (std::string goal, std::string measured, bool met)
{
    entries.push_back ({ std::move (goal), std::move (measured), met });
}

void GoalReport::print (std::ostream& out) const
{
    TextTable table ({ "goal", "measured", "result" });

    for (auto& e : entries)
        table.addRow ({ e.goal, e.measured, e.met ? "met" : "MISSED" });

    table.print (out);
}
