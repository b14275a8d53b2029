/*
 * Prints each row with every cell but its last padded to its column's widest cell plus two spaces.
 */
#include "app/cli/text_table.h"

#include <algorithm>
#include <ostream>

namespace vorlix::cli {

void TextTable::Print(std::ostream& out) const {
    std::vector<size_t> widths;
    for (const auto& row : m_rows) {
        // Rows may differ in length; widths grows to the longest row, and a shorter row simply
        // ends early.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const auto& row : m_rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line += std::string(widths[i] - row[i].size() + 2, ' ');
            }
        }
        // Strips trailing blanks such as an empty last cell; an all-blank line becomes empty,
        // since npos + 1 is 0.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

}  // namespace vorlix::cli
