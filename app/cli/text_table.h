#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vorlix::cli {

// A plain text table: a header row and rows of cells, each column as wide as its widest cell, two spaces
// between columns, no trailing blanks.
class TextTable {
  public:
    explicit TextTable(std::vector<std::string> header) : m_rows{std::move(header)} {}
    void Add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }
    void Print(std::ostream& out) const;

  private:
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace vorlix::cli
