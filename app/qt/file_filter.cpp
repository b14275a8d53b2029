/*
 * Converts a pipe-separated filter of label and pattern pairs into Qt's name-filter string.
 */
#include "app/qt/file_filter.h"

#include <QStringList>

namespace vorlix {

QString QtNameFilters(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    // The list ends with "||": drop the empty fields behind the last pair.
    while (!parts.isEmpty() && parts.last().isEmpty()) {
        parts.removeLast();
    }
    QStringList filters;
    // Steps over the pairs, and a trailing label with no pattern is dropped.
    // "Images|*.png;*.jpg||" becomes "Images (*.png *.jpg)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString label = parts[i].trimmed();
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        if (patterns.isEmpty()) {
            // A pair whose pattern field is empty, or holds only semicolons, gives no filter.
            continue;
        }
        // "Firmware(*.dat)" with pattern *.dat is kept as it is, so the pattern is not shown
        // twice.
        if (label.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'))) {
            filters << label;
        } else if (label.isEmpty()) {
            filters << patterns;
        } else {
            filters << label + QStringLiteral(" (") + patterns + QLatin1Char(')');
        }
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace vorlix
