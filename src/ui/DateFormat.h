#pragma once

// The tool's short date format, in the library's notation ("mm/dd/yyyy":
// d day, m month, y year), used wherever a date is turned into text or back.

#include <QDate>
#include <QString>

namespace brevant {

struct DateFormatSettings
{
    QChar DateSeparator = QLatin1Char('-');
    QString ShortDateFormat = QStringLiteral("yyyy-mm-dd");
};

DateFormatSettings& FormatSettings();

// The short date format in Qt's notation, with the date separator in place of
// every '/'.
QString QtShortDateFormat();
QString FormatShortDate(const QDate& date);
// An invalid date when text does not match the format.
QDate ParseShortDate(const QString& text);

} // namespace brevant
