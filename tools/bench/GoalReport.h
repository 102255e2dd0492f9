#pragma once

#include <ostream>
#include <string>
#include <vector>

//==============================================================================
/** The goals the figures are held against, with what was measured and whether it met them. */
class GoalReport
{
public:
    void add (std::string goal, std::string measured, bool met);

    void print (std::ostream& out) const;

private:
    struct Entry
    {
        std::string goal, measured;
        bool met;
    };

    std::vector<Entry> entries;
};
