#pragma once

#include <QString>
#include <string>

namespace vorlix {

// Turns a filter of the form "label|pattern|label|pattern||" into Qt's name filters, one per pair and
// separated by ";;": "label (pattern)", with a pattern list's ';' as a space. A label that already ends with
// its pattern in parentheses, as "File type(*.dat)" does, is kept as it is.
QString QtNameFilters(const std::string& filter);

}  // namespace vorlix
