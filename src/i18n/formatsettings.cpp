/*
 * Converts numbers, dates and times to and from text in a given notation, and holds the four
 * process-wide notations. FromLocale builds a TFormatSettings from a QLocale and stores its
 * patterns with "/" and ":" as placeholders. QtPattern puts the struct's real separators back
 * before any QLocale date or time call, so every date and time method goes through it. Floats are
 * formatted with "." and then given DecimalSeparator, and parsed the other way round through the C
 * locale. The notations live in one function-local static built on first use; SetDisplayLocale
 * overwrites the display one in place, so references handed out earlier see the change.
 */
#include "formatsettings.h"

#include <QRegularExpression>

namespace {

bool isPatternLetter(QChar c)
{
    return c.isLetter();
}

// First separator character of a Qt date or time pattern, or fallback.
QChar firstSeparator(const QString& pattern, QChar fallback)
{
    // A quote toggles literal text, so separators inside quoted parts are skipped; for
    // "dd.MM.yyyy" the first character that is neither a letter nor a blank is ".".
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !isPatternLetter(c) && !c.isSpace())
            return c;
    }
    return fallback;
}

// Qt pattern → our pattern: its separator becomes the placeholder.
QString toPlaceholders(QString pattern, QChar separator, QChar placeholder)
{
    // Every occurrence is replaced, e.g. "dd.MM.yyyy" with "." becomes "dd/MM/yyyy"; QtPattern
    // later restores the same separator.
    if (separator != placeholder)
        pattern.replace(separator, placeholder);
    return pattern;
}

// Copy of s with a forced decimal separator; forcing "." onto a locale that groups with "." moves
// grouping to ",", and forcing "," onto one that groups with "," moves grouping to ".".
TFormatSettings withDecimal(TFormatSettings s, QChar decimal)
{
    s.DecimalSeparator = decimal;
    // A grouping character equal to the decimal one would make numbers ambiguous.
    if (s.ThousandSeparator == decimal)
        s.ThousandSeparator = decimal == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    return s;
}

TFormatSettings makeDevice()
{
    TFormatSettings s;  // the defaults are the device's notation
    s.DecimalSeparator = QLatin1Char('.');
    s.ThousandSeparator = QLatin1Char(',');
    // With "." as DateSeparator the placeholder pattern "dd/MM/yyyy" shows 31 December 2024 as
    // "31.12.2024".
    s.DateSeparator = QLatin1Char('.');
    s.TimeSeparator = QLatin1Char(':');
    s.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    s.LongDateFormat = QStringLiteral("dd/MM/yyyy");
    s.ShortTimeFormat = QStringLiteral("hh:mm");
    s.LongTimeFormat = QStringLiteral("hh:mm:ss");
    return s;
}

// Point and comma keep the system locale's dates and grouping and differ only in the decimal
// separator; display starts as de-DE until SetDisplayLocale replaces it.
struct TFormats {
    TFormatSettings point = withDecimal(TFormatSettings::FromLocale(QLocale::system()), QLatin1Char('.'));
    TFormatSettings comma = withDecimal(TFormatSettings::FromLocale(QLocale::system()), QLatin1Char(','));
    TFormatSettings display = TFormatSettings::FromLocale(QLocale(QStringLiteral("de-DE")));
    TFormatSettings device = makeDevice();
};

TFormats& formats()
{
    // Built once, on the first call, so the system locale is read at that moment and not at
    // program start.
    static TFormats f;
    return f;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale)
{
    TFormatSettings s;
    s.Locale = locale;
    // decimalPoint and groupSeparator are strings; only their first character is kept, with "."
    // and "," when the locale gives none.
    s.DecimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
    s.ThousandSeparator = locale.groupSeparator().isEmpty() ? QLatin1Char(',') : locale.groupSeparator().at(0);
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // Qt's long time format ends in the time zone ("HH:mm:ss t"); a time shown to the user never
    // carries one.
    QString longTime = locale.timeFormat(QLocale::LongFormat);
    // Drops each run of "t" letters together with the blanks before it; squeeze only releases
    // spare capacity.
    longTime.remove(QRegularExpression(QStringLiteral("\\s*t+"))).squeeze();
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    // Both separators come from the short patterns; the long date pattern is converted with the
    // short date's separator.
    s.DateSeparator = firstSeparator(shortDate, QLatin1Char('/'));
    s.TimeSeparator = firstSeparator(shortTime, QLatin1Char(':'));
    s.ShortDateFormat = toPlaceholders(shortDate, s.DateSeparator, QLatin1Char('/'));
    s.LongDateFormat = toPlaceholders(locale.dateFormat(QLocale::LongFormat), s.DateSeparator, QLatin1Char('/'));
    s.ShortTimeFormat = toPlaceholders(shortTime, s.TimeSeparator, QLatin1Char(':'));
    s.LongTimeFormat = toPlaceholders(longTime, s.TimeSeparator, QLatin1Char(':'));
    return s;
}

QString TFormatSettings::FormatFloat(double value, int decimals) const
{
    // decimals is clamped to 0..30 before reaching QString::number, which writes "." and no
    // grouping; e.g. 3.14159 with 2 decimals and "," gives "3,14".
    QString text = QString::number(value, 'f', qBound(0, decimals, 30));
    if (DecimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), DecimalSeparator);
    return text;
}

QString TFormatSettings::Format(const QString& pattern, const QVariantList& args) const
{
    // One pass over the pattern; next counts the arguments consumed in order, so arguments are
    // positional only.
    QString out;
    out.reserve(pattern.size() + 16);
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // "%%" emits one "%" and consumes no argument.
        if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        qsizetype j = i + 1;
        // Skips flags, width, an optional precision and length modifiers, leaving j on the
        // conversion letter or at the end of the pattern.
        while (j < pattern.size() && QStringLiteral("-+ 0#").contains(pattern.at(j)))
            ++j;
        while (j < pattern.size() && pattern.at(j).isDigit())
            ++j;
        if (j < pattern.size() && pattern.at(j) == QLatin1Char('.')) {
            ++j;
            while (j < pattern.size() && pattern.at(j).isDigit())
                ++j;
        }
        while (j < pattern.size() && QStringLiteral("hlLqjzt").contains(pattern.at(j)))
            ++j;
        // A specifier cut off by the end of the pattern, or one with no argument left, is copied
        // as written without advancing next; with "%d of %d" and one argument the second "%d"
        // stays literal.
        if (j >= pattern.size() || next >= args.size()) {
            out += pattern.mid(i, j - i + (j < pattern.size() ? 1 : 0));
            i = j;
            continue;
        }
        const QChar conv = pattern.at(j);
        // The conversion without length modifiers, handed to printf with a fitting argument type.
        QString conversion = pattern.mid(i, j - i);
        // Length modifiers are dropped and the argument type's own is appended below, so "%ld"
        // with 12 becomes "%lld" with a qlonglong and prints "12".
        while (!conversion.isEmpty() && QStringLiteral("hlLqjzt").contains(conversion.back()))
            conversion.chop(1);
        const QVariant& arg = args.at(next);
        bool used = true;
        switch (conv.unicode()) {
        case 'd':
        case 'i':
            // Integers always go through long long whatever the QVariant holds; "%2.2d" with 5
            // becomes "%2.2lld" and prints "05".
            out += QString::asprintf(qPrintable(conversion + QStringLiteral("lld")), arg.toLongLong());
            break;
        case 'u':
        case 'x':
        case 'X':
            // "%x" with 255 becomes "%llx" and prints "ff".
            out += QString::asprintf(qPrintable(conversion + QStringLiteral("ll") + conv), arg.toULongLong());
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            // The printed "." is then replaced, so "%5.1f" with -2.26 under a "," notation gives "
            // -2,3".
            QString text = QString::asprintf(qPrintable(conversion + conv), arg.toDouble());
            if (DecimalSeparator != QLatin1Char('.'))
                text.replace(QLatin1Char('.'), DecimalSeparator);
            out += text;
            break;
        }
        case 's':
        case 'c': {
            // "%c" keeps the first character of the argument's text, e.g. "Xy" gives "X".
            QString text = conv == QLatin1Char('c') ? QString(arg.toString().left(1)) : arg.toString();
            // Width and precision apply to characters, not bytes.
            const QString flagsWidth = conversion.mid(1);
            const bool left = flagsWidth.startsWith(QLatin1Char('-'));
            QString rest = flagsWidth;
            while (!rest.isEmpty() && QStringLiteral("-+ 0#").contains(rest.front()))
                rest.remove(0, 1);
            const qsizetype dot = rest.indexOf(QLatin1Char('.'));
            // After the flags, digits before "." are the width and digits after it the precision:
            // "%.3s" with "Sarvik" gives "Sar", "%4s" with "ab" gives "  ab", "%-4s" pads on the
            // right; the width never shortens text.
            const int width = (dot >= 0 ? rest.left(dot) : rest).toInt();
            if (dot >= 0)
                text.truncate(rest.mid(dot + 1).toInt());
            out += left ? text.leftJustified(width) : text.rightJustified(width);
            break;
        }
        default:
            // An unknown conversion letter is copied with its flags and consumes no argument, so
            // the next specifier receives that argument.
            used = false;
            out += pattern.mid(i, j - i + 1);
            break;
        }
        if (used)
            ++next;
        // Moves onto the conversion letter; the loop's ++i then steps past it.
        i = j;
    }
    return out;
}

bool TFormatSettings::ParseFloat(const QString& text, double& value) const
{
    // Blank or empty text fails and leaves value untouched.
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // With a decimal separator other than ".", any "." fails when it is the grouping character;
    // the decimal separator is then mapped to "." for the C-locale parser.
    if (DecimalSeparator != QLatin1Char('.')) {
        if (ThousandSeparator == QLatin1Char('.') && t.contains(QLatin1Char('.')))
            return false;
        t.replace(DecimalSeparator, QLatin1Char('.'));
    }
    // Only digits, ".", signs and exponent letters pass, which rejects grouping commas under
    // FmtPoint, words such as "nan", and trailing text such as "12abc".
    for (QChar c : t) {
        if (!c.isDigit() && !QStringLiteral(".+-eE").contains(c))
            return false;
    }
    bool ok = false;
    // value is written only on success.
    const double v = QLocale::c().toDouble(t, &ok);
    if (ok)
        value = v;
    return ok;
}

bool TFormatSettings::ParseInt(const QString& text, int& value) const
{
    bool ok = false;
    // Base 10 only; grouping or a decimal part makes toInt fail, and value keeps its old content.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

QString TFormatSettings::QtPattern(const QString& pattern) const
{
    QString out;
    bool quoted = false;
    // Quote characters are copied for Qt and toggle literal mode; only "/" and ":" outside quotes
    // become DateSeparator and TimeSeparator.
    for (QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('/'))
            out += DateSeparator;
        else if (!quoted && c == QLatin1Char(':'))
            out += TimeSeparator;
        else
            out += c;
    }
    return out;
}

QString TFormatSettings::FormatDate(const QDate& date) const
{
    return Locale.toString(date, QtPattern(ShortDateFormat));
}

QString TFormatSettings::FormatTime(const QTime& time, bool seconds) const
{
    return Locale.toString(time, QtPattern(seconds ? LongTimeFormat : ShortTimeFormat));
}

QString TFormatSettings::FormatDateTime(const QDateTime& dateTime) const
{
    // Date and time are joined by a blank, and the time always carries seconds.
    return FormatDate(dateTime.date()) + QLatin1Char(' ') + FormatTime(dateTime.time());
}

bool TFormatSettings::ParseDate(const QString& text, QDate& date) const
{
    // toDate gives an invalid date for impossible input such as 31.02.2025, so date keeps its old
    // value.
    const QDate d = Locale.toDate(text.trimmed(), QtPattern(ShortDateFormat));
    if (!d.isValid())
        return false;
    date = d;
    return true;
}

bool TFormatSettings::ParseTime(const QString& text, QTime& time) const
{
    // The long pattern is tried first, so "23:59:58" keeps its seconds and "07:05" matches only
    // the short pattern.
    for (const QString& pattern : {LongTimeFormat, ShortTimeFormat}) {
        const QTime t = Locale.toTime(text.trimmed(), QtPattern(pattern));
        if (t.isValid()) {
            time = t;
            return true;
        }
    }
    return false;
}

// Each accessor returns a reference into the shared static, valid for the whole run.
const TFormatSettings& FmtPoint()
{
    return formats().point;
}

const TFormatSettings& FmtComma()
{
    return formats().comma;
}

const TFormatSettings& FmtDisplay()
{
    return formats().display;
}

const TFormatSettings& FmtDevice()
{
    return formats().device;
}

// "_" becomes "-" before the QLocale is built, e.g. "de_DE" gives "de-DE"; the whole display
// notation is rebuilt from that locale.
void SetDisplayLocale(const QString& languageCode)
{
    QString name = languageCode;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    formats().display = TFormatSettings::FromLocale(QLocale(name));
}
