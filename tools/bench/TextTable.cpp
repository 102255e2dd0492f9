/*
 * Gathers rows of text and prints them in aligned columns, with the headings kept as row zero so
 * that they set the column count and share in the widths.
 */
#include "tools/bench/TextTable.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

TextTable::TextTable (std::vector<std::string> headings) { rows.push_back (std::move (headings)); }

void TextTable::addRow (std::vector<std::string> cells)
{
    // Short rows gain empty cells and long ones lose their extras, so print can index any row by
    // the headings' columns.
    cells.resize (rows.front().size());
    rows.push_back (std::move (cells));
}

void TextTable::print (std::ostream& out) const
{
    std::vector<size_t> widths (rows.front().size(), 0);

    for (auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max (widths[i], row[i].size());

    // Three characters between columns, "-+-", match the " | " of the rows.
    auto printRule = [&] {
        for (size_t i = 0; i < widths.size(); ++i)
            out << (i == 0 ? "" : "-+-") << std::string (widths[i], '-');

        out << '\n';
    };

    for (size_t r = 0; r < rows.size(); ++r)
    {
        for (size_t i = 0; i < widths.size(); ++i)
        {
            out << (i == 0 ? "" : " | ");

            if (i == 0)
                out << std::left << std::setw ((int) widths[i]) << rows[r][i];
            else
                out << std::right << std::setw ((int) widths[i]) << rows[r][i];
        }

        out << '\n';

        if (r == 0)
            printRule();
    }

    out << std::flush;
}

std::string TextTable::number (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

std::string TextTable::count (long long value)
{
    auto digits = std::to_string (value < 0 ? -value : value);

    // Works from the right so earlier commas shift nothing: 1234567 becomes 1234,567 at i = 4,
    // then 1,234,567 at i = 1.
    for (auto i = (int) digits.size() - 3; i > 0; i -= 3)
        digits.insert ((size_t) i, ",");

    return (value < 0 ? "-" : "") + digits;
}
