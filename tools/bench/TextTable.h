#pragma once

#include <ostream>
#include <string>
#include <vector>

//==============================================================================
/** A plain-text table: the first column left-aligned, the others right-aligned. */
class TextTable
{
public:
    explicit TextTable (std::vector<std::string> headings);

    void addRow (std::vector<std::string> cells);

    void print (std::ostream& out) const;

    /** A number with a fixed count of decimals. */
    static std::string number (double value, int decimals = 1);

    /** An integer with thousands separators. */
    static std::string count (long long value);

private:
    std::vector<std::vector<std::string>> rows;
};
