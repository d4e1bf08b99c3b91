/*
 * Keeps one process-wide short date format and turns it into Qt's notation on each call, so a
 * change made through FormatSettings applies at once to both FormatShortDate and ParseShortDate.
 */
#include "ui/DateFormat.h"

namespace brevant {

DateFormatSettings& FormatSettings()
{
    static DateFormatSettings settings;
    return settings;
}

QString QtShortDateFormat()
{
    const DateFormatSettings& s = FormatSettings();
    QString out;
    for (QChar c : s.ShortDateFormat) {
        const QChar lower = c.toLower();
        // Qt reads lowercase m as minutes, so month becomes M: "mm/dd/yyyy" with separator '/'
        // gives "MM/dd/yyyy"; the default gives "yyyy-MM-dd".
        if (lower == QLatin1Char('m'))
            out += QLatin1Char('M');
        else if (lower == QLatin1Char('d') || lower == QLatin1Char('y'))
            out += lower;
        else if (c == QLatin1Char('/'))
            out += s.DateSeparator;
        else
            out += c;
    }
    return out;
}

QString FormatShortDate(const QDate& date)
{
    return date.toString(QtShortDateFormat());
}

QDate ParseShortDate(const QString& text)
{
    // Surrounding spaces are trimmed so they do not make the parse fail.
    return QDate::fromString(text.trimmed(), QtShortDateFormat());
}

} // namespace brevant
