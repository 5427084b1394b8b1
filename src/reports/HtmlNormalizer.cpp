/*
 * Rewrites HTML pages and style sheets into a form the layout engine draws as a browser would.
 * NormalizePage walks the page once from tag to tag, copies what needs no change and writes
 * changed tags anew. Style elements and linked sheets go through ProcessStyleSheet, which converts
 * the rules, drops those for classes the page does not use and notes the borders of cell classes
 * in a shared map. Cells that get a style attribute take their class borders from that map, so a
 * sheet has to stand before the cells it concerns. NormalizeStyleSheet runs the same conversion on
 * a single sheet, without the class filter and the map.
 */
#include "reports/HtmlNormalizer.h"

#include "common/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace HtmlNormalizer {

namespace {

// Style sheets larger than this are not read: ours are a few kilobytes.
constexpr qint64 kMaxStyleSheetSize = 4 * 1024 * 1024;

// ---- lengths ------------------------------------------------------------

enum class TLengthKind { None, Border, Box, Fine };

// How `pt` lengths of a property are converted: border widths and box
// lengths to whole pixels (a border stays visible), indents and line heights
// to hundredths of a pixel.
TLengthKind KindOf(const QString &property)
{
    // The prefix takes in the sides and also border-spacing and border-radius. The name must come
    // trimmed and in lower case, as ConvertLengths passes it.
    if (property.startsWith(QLatin1String("border"))) {
        if (property == QLatin1String("border-collapse"))
            return TLengthKind::None;
        return TLengthKind::Border;
    }
    if (property.startsWith(QLatin1String("padding")) || property.startsWith(QLatin1String("margin")))
        return TLengthKind::Box;
    if (property == QLatin1String("text-indent") || property == QLatin1String("line-height"))
        return TLengthKind::Fine;
    // Other properties keep their points: "font-size: 10pt" is left as written, and so is a width,
    // which WidthAttribute converts for cells.
    return TLengthKind::None;
}

QString PixelText(double points, TLengthKind kind)
{
    // CSS counts 96 pixels and 72 points to the inch, so 12pt is 16px and 7.5pt is 10px.
    const double pixels = points * 96.0 / 72.0;
    if (kind == TLengthKind::Fine) {
        // The two decimals ensure there is a point, which stops the trimming before it reaches the
        // whole digits: 7.5pt goes from "10.00" to "10." to "10", and 11pt stays "14.67".
        QString text = QString::number(pixels, 'f', 2);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        return text + QStringLiteral("px");
    }
    // A border of 0.25pt is 0.33 pixels and would round to 0, which WithoutZeroWidthBorders would
    // then take for no border; it becomes 1px instead. A true 0pt stays 0px.
    long rounded = std::lround(pixels);
    if (kind == TLengthKind::Border && rounded == 0 && points > 0)
        rounded = 1;
    return QString::number(rounded) + QStringLiteral("px");
}

QString ConvertValue(const QString &value, TLengthKind kind)
{
    // The looks to both sides keep names, colours and longer words out: the number may not follow
    // a letter, digit, "#", "." or "-", and "pt" must end the word. "0pt solid black" becomes "0px
    // solid black", and "-3pt" keeps its sign as "-4px".
    static const QRegularExpression points(QStringLiteral("(?<![\\w.#-])([+-]?(?:\\d+\\.?\\d*|\\.\\d+))pt(?![\\w-])"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = points.globalMatch(value);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(value).mid(last, match.capturedStart() - last);
        result += PixelText(match.captured(1).toDouble(), kind);
        last = match.capturedEnd();
    }
    // A match ends at index 3 at the earliest, so 0 means that nothing was found and the value
    // goes back untouched.
    if (last == 0)
        return value;
    result += QStringView(value).mid(last);
    return result;
}

QString ConvertLengths(const QString &declarations);

// ---- borders of no width ---------------------------------------------------

// The layout engine draws a border of width 0 whose style is not none as a
// thick line (our style sheets write "border-top: 0pt solid black" for "no
// border"). Per side, what a declaration list sets.
struct TBorderSide {
    bool widthSet = false;
    bool zeroWidth = false;
    bool styleSet = false;
    bool visibleStyle = false;
};

bool IsBorderStyle(const QString &token)
{
    static const QStringList styles = {QStringLiteral("none"),   QStringLiteral("hidden"), QStringLiteral("dotted"),
                                       QStringLiteral("dashed"), QStringLiteral("solid"),  QStringLiteral("double"),
                                       QStringLiteral("groove"), QStringLiteral("ridge"),  QStringLiteral("inset"),
                                       QStringLiteral("outset")};
    return styles.contains(token);
}

// A border width token: thin, medium, thick or a length; `zero` when it is
// a length of 0.
bool IsBorderWidth(const QString &token, bool &zero)
{
    // Any unit or none will do, so "0", "0pt" and "0.0em" all count as zero. A colour such as
    // "#000" does not match because of its "#".
    static const QRegularExpression length(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([a-z]*)$"));
    zero = false;
    if (token == QLatin1String("thin") || token == QLatin1String("medium") || token == QLatin1String("thick"))
        return true;
    const QRegularExpressionMatch match = length.match(token);
    if (!match.hasMatch())
        return false;
    zero = match.captured(1).toDouble() == 0.0;
    return true;
}

void SetWidth(TBorderSide &side, bool zero)
{
    side.widthSet = true;
    side.zeroWidth = zero;
}

void SetStyle(TBorderSide &side, const QString &style)
{
    side.styleSet = true;
    side.visibleStyle = style != QLatin1String("none") && style != QLatin1String("hidden");
}

// The four sides (top, right, bottom, left) a box value of one to four
// tokens gives.
QStringList BoxSides(const QStringList &tokens)
{
    // The caller must give at least one token; what stands after the fourth is ignored. "1px 0"
    // gives 1px at top and bottom and 0 at right and left.
    switch (tokens.size()) {
    case 1: return {tokens[0], tokens[0], tokens[0], tokens[0]};
    case 2: return {tokens[0], tokens[1], tokens[0], tokens[1]};
    case 3: return {tokens[0], tokens[1], tokens[2], tokens[1]};
    default: return {tokens[0], tokens[1], tokens[2], tokens[3]};
    }
}

// "border-<side>-style: none" added for every side of no width whose style
// would draw it.
QString WithoutZeroWidthBorders(const QString &declarations)
{
    // Reads the list in order, so a later declaration overrides an earlier one for its side, and
    // then judges each side by its final state. For "border: 1px solid; border-top: 0px solid
    // black" only the top ends with no width and a visible style, and " border-top-style: none;"
    // is added at the end, where it wins over the earlier style.
    if (!declarations.contains(QLatin1String("border"), Qt::CaseInsensitive))
        return declarations;
    // The order must match BoxSides, because the same index is used for the names, the sides and
    // the box values.
    static const QStringList sideNames = {QStringLiteral("top"), QStringLiteral("right"), QStringLiteral("bottom"),
                                          QStringLiteral("left")};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    TBorderSide sides[4];
    for (const QString &part : declarations.split(u';')) {
        const qsizetype colon = part.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = part.left(colon).trimmed().toLower();
        if (!name.startsWith(QLatin1String("border")))
            continue;
        // Lower case is needed for the token comparisons, and "!important" is taken out so that it
        // does not stand among the tokens.
        QString value = part.mid(colon + 1).trimmed().toLower();
        value.remove(QLatin1String("!important"));
        // BoxSides and tokens.first() below need at least one token, so a declaration without a
        // value is passed over.
        const QStringList tokens = value.split(blanks, Qt::SkipEmptyParts);
        if (tokens.isEmpty())
            continue;
        // Cutting off "border-" leaves the side or the property. "border-top-width" gives side 0
        // and "width", "border-width" gives side -1 and "width", and "border-top" gives side 0 and
        // an empty property, which makes it a shorthand. Side -1 stands for all four sides.
        const int side = int(sideNames.indexOf(name.mid(7).section(u'-', 0, 0)));
        const QString property = side >= 0 ? name.section(u'-', 2) : name.mid(7);
        if (name == QLatin1String("border") || (side >= 0 && property.isEmpty())) {
            // A shorthand: what it leaves out is reset (medium, none).
            bool zero = false;
            QString style = QStringLiteral("none");
            bool zeroWidth = false;
            // IsBorderWidth resets `zero` on each call, so it is copied only when the token was a
            // width. Otherwise the colour in "0px solid black" would undo the zero found before
            // it.
            for (const QString &token : tokens) {
                if (IsBorderStyle(token))
                    style = token;
                else if (IsBorderWidth(token, zero))
                    zeroWidth = zero;
            }
            for (int s = 0; s < 4; ++s)
                if (side < 0 || s == side) {
                    SetWidth(sides[s], zeroWidth);
                    SetStyle(sides[s], style);
                }
        } else if (property == QLatin1String("width")) {
            const QStringList values = side >= 0 ? QStringList(tokens.first()) : BoxSides(tokens);
            for (int s = 0; s < 4; ++s)
                if (side < 0 || s == side) {
                    // The answer of IsBorderWidth is not needed: a token that is no width leaves
                    // `zero` false, and the border stays.
                    bool zero = false;
                    IsBorderWidth(values[side < 0 ? s : 0], zero);
                    SetWidth(sides[s], zero);
                }
        } else if (property == QLatin1String("style")) {
            const QStringList values = side >= 0 ? QStringList(tokens.first()) : BoxSides(tokens);
            for (int s = 0; s < 4; ++s)
                if (side < 0 || s == side)
                    SetStyle(sides[s], values[side < 0 ? s : 0]);
        }
    }
    QString added;
    // Both width and style must be set in this list. With a width of 0 alone there is no style
    // here to switch off, so nothing is added.
    for (int s = 0; s < 4; ++s)
        if (sides[s].widthSet && sides[s].zeroWidth && sides[s].styleSet && sides[s].visibleStyle)
            added += QStringLiteral(" border-") + sideNames[s] + QStringLiteral("-style: none;");
    if (added.isEmpty())
        return declarations;
    QString result = declarations;
    // Blanks at the end would hide a closing ";" from the test below, and a second one would be
    // added.
    while (result.endsWith(u' ') || result.endsWith(u'\t') || result.endsWith(u'\r') || result.endsWith(u'\n'))
        result.chop(1);
    if (!result.isEmpty() && !result.endsWith(u';'))
        result += u';';
    return result + added + u' ';
}

// A declaration list ("a: b; c: d") with the pt lengths converted and the
// borders of no width taken away; the rest stays as written.
QString ConvertDeclarations(const QString &declarations)
{
    return WithoutZeroWidthBorders(ConvertLengths(declarations));
}

QString ConvertLengths(const QString &declarations)
{
    if (!declarations.contains(QLatin1String("pt"), Qt::CaseInsensitive))
        return declarations;
    // Splitting and joining at the same ";" gives back each part that is not converted character
    // for character, including the empty one after a final ";".
    const QStringList parts = declarations.split(u';');
    QStringList converted;
    converted.reserve(parts.size());
    for (const QString &part : parts) {
        const qsizetype colon = part.indexOf(u':');
        if (colon < 0) {
            converted << part;
            continue;
        }
        const QString name = part.left(colon).trimmed().toLower();
        const TLengthKind kind = KindOf(name);
        if (kind == TLengthKind::None) {
            converted << part;
            continue;
        }
        // Only a value that changed had points in it, so a line height such as "1.2" or "16px"
        // gets no type. " line-height: 12pt" becomes " line-height: 16px; -qt-line-height-type:
        // fixed".
        const QString value = ConvertValue(part.mid(colon + 1), kind);
        converted << part.left(colon + 1) + value;
        // A line height in points is the height of the line, as a browser
        // takes it; the engine would take a length as the least height.
        if (name == QLatin1String("line-height") && value != part.mid(colon + 1))
            converted << QStringLiteral(" -qt-line-height-type: fixed");
    }
    return converted.join(u';');
}

// The border declarations of a (converted) declaration list, each closed
// with "; ".
QString BorderDeclarations(const QString &declarations)
{
    QString borders;
    for (const QString &part : declarations.split(u';')) {
        const qsizetype colon = part.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = part.left(colon).trimmed().toLower();
        // What is left out here concerns the table's layout or the corners, not the edges of a
        // cell.
        if (!name.startsWith(QLatin1String("border")) || name == QLatin1String("border-collapse") ||
            name == QLatin1String("border-spacing") || name.startsWith(QLatin1String("border-radius")))
            continue;
        // The closing "; " lets callers put several results one after another, or in front of a
        // cell's own declarations, without checking for a separator.
        borders += name + QStringLiteral(": ") + part.mid(colon + 1).trimmed() + QStringLiteral("; ");
    }
    return borders;
}

// The value of one property in a declaration list (the last one given).
QString DeclarationValue(const QString &declarations, const QString &property)
{
    QString value;
    for (const QString &part : declarations.split(u';')) {
        const qsizetype colon = part.indexOf(u':');
        if (colon >= 0 && part.left(colon).trimmed().compare(property, Qt::CaseInsensitive) == 0)
            value = part.mid(colon + 1).trimmed();
    }
    return value;
}

// ---- style sheets -------------------------------------------------------

struct TSheetContext {
    // Classes the page uses, in lower case; none: keep every rule.
    const QSet<QString> *usedClasses = nullptr;
    // Border declarations per class (lower case) that apply to table cells.
    QHash<QString, QString> *cellBorders = nullptr;
};

QString WithoutComments(const QString &css)
{
    // Comments go first because a brace or comma inside one would mislead the search for blocks
    // and selectors in ProcessStyleSheet.
    if (!css.contains(QLatin1String("/*")))
        return css;
    QString text;
    text.reserve(css.size());
    qsizetype i = 0;
    while (i < css.size()) {
        const qsizetype start = css.indexOf(QLatin1String("/*"), i);
        if (start < 0) {
            text += QStringView(css).mid(i);
            break;
        }
        text += QStringView(css).mid(i, start - i);
        const qsizetype end = css.indexOf(QLatin1String("*/"), start + 2);
        if (end < 0)
            break;
        i = end + 2;
    }
    return text;
}

// A selector that names one class, with or without an element:
// captures the element (may be empty) and the class.
const QRegularExpression &ClassSelector()
{
    // ".head", "*.head" and "td.head" match. Combined selectors such as ".a .b", ".a.b" or
    // ".a:hover" do not, and ProcessStyleSheet keeps their rules without looking at the classes.
    static const QRegularExpression selector(
        QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9]*|\\*)?\\.([A-Za-z_][A-Za-z0-9_-]*)\\s*$"));
    return selector;
}

// Takes the sheet block by block: the text up to "{" is the selector, the text up to the matching
// "}" the body. At-rules are converted and kept; other rules are first checked against the page's
// classes.
QString ProcessStyleSheet(const QString &source, const TSheetContext &context)
{
    const QString css = WithoutComments(source);
    QString out;
    out.reserve(css.size() + css.size() / 8);
    qsizetype i = 0;
    const qsizetype n = css.size();
    while (i < n) {
        const qsizetype open = css.indexOf(u'{', i);
        if (open < 0) {
            out += QStringView(css).mid(i);
            break;
        }
        // The block ends at its matching brace (or where the text ends).
        qsizetype close = open + 1;
        int depth = 1;
        bool nested = false;
        // Counting the depth keeps a block such as @media together, which would otherwise end at
        // the "}" of its first inner rule.
        for (; close < n; ++close) {
            const QChar c = css[close];
            if (c == u'{') {
                ++depth;
                nested = true;
            } else if (c == u'}' && --depth == 0) {
                break;
            }
        }
        const QString selector = css.mid(i, open - i);
        const QString body = css.mid(open + 1, close - open - 1);
        // Without a matching brace `close` is n: the body is the rest of the sheet, `i` passes the
        // end, and the loop stops. The rule is still written with a closing brace.
        i = close + 1;

        if (selector.trimmed().startsWith(u'@')) {
            // A block with inner braces holds rules and is processed like a sheet of its own, with
            // the same context, so its classes are filtered and its cell borders collected as
            // well. A block without them, such as @page, holds plain declarations.
            out += selector + u'{' + (nested ? ProcessStyleSheet(body, context) : ConvertDeclarations(body)) + u'}';
            continue;
        }
        const QStringList selectors = selector.split(u',');
        // Without a class set this starts as true, so each rule is kept and the null pointer is
        // never followed in the loop.
        bool usedOrNotAClass = context.usedClasses == nullptr;
        QStringList cellClasses;
        for (const QString &one : selectors) {
            const QRegularExpressionMatch match = ClassSelector().match(one);
            // A selector that is not a lone class may apply to the page in ways not examined here,
            // so one of them is enough to keep the whole rule.
            if (!match.hasMatch()) {
                usedOrNotAClass = true;
                continue;
            }
            const QString name = match.captured(2).toLower();
            if (!usedOrNotAClass && context.usedClasses->contains(name))
                usedOrNotAClass = true;
            // Only a class that can stand on a cell is noted: ".head" and "td.head" are, "p.head"
            // is not.
            const QString element = match.captured(1).toLower();
            if (element.isEmpty() || element == QLatin1String("*") || element == QLatin1String("td") ||
                element == QLatin1String("th"))
                cellClasses << name;
        }
        // One used class keeps the rule with its full selector: with only "b" on the page, ".a, .b
        // { ... }" stays as it is.
        if (!usedOrNotAClass)
            continue;
        const QString converted = ConvertDeclarations(body);
        out += selector + u'{' + converted + u'}';
        if (context.cellBorders && !cellClasses.isEmpty()) {
            // Taken from the converted body, so the map holds pixel widths and the added "none"
            // styles. Each rule's borders go behind the earlier ones of the class, which lets the
            // later rule win.
            const QString borders = BorderDeclarations(converted);
            if (!borders.isEmpty())
                for (const QString &name : cellClasses)
                    (*context.cellBorders)[name] += borders;
        }
    }
    return out;
}

// A style sheet as the content of a <style> element: it must not end it.
QString StyleElement(const QString &css)
{
    QString text = css;
    // In a CSS string "\/" reads as "/", so the sheet keeps its meaning while the HTML reader
    // finds no end tag in it.
    text.replace(QLatin1String("</"), QLatin1String("<\\/"));
    return QStringLiteral("<style type=\"text/css\">") + text + QStringLiteral("</style>");
}

// ---- tags ---------------------------------------------------------------

struct TAttribute {
    QString name; // lower case
    QString value;
    // Tells a bare "checked" from one with an empty value, so that WriteTag can write each as it
    // was.
    bool hasValue = false;
};

struct TTag {
    QString name; // lower case
    bool closing = false;
    bool selfClosing = false;
    std::vector<TAttribute> attributes;

    // Names are compared as they are, so the argument must be in lower case. With a repeated
    // attribute the first one counts. The pointer goes into the vector and may not be used after
    // Set has added an attribute.
    const TAttribute *Find(const QString &attribute) const
    {
        for (const TAttribute &a : attributes)
            if (a.name == attribute)
                return &a;
        return nullptr;
    }
    QString Value(const QString &attribute) const
    {
        const TAttribute *a = Find(attribute);
        return a ? a->value : QString();
    }
    void Set(const QString &attribute, const QString &value)
    {
        for (TAttribute &a : attributes)
            if (a.name == attribute) {
                a.value = value;
                a.hasValue = true;
                return;
            }
        attributes.push_back({attribute, value, true});
    }
};

QString DecodeEntities(const QString &value)
{
    if (!value.contains(u'&'))
        return value;
    QString text = value;
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last: "&amp;lt;" has to end as the text "&lt;", but decoded first it
    // would turn into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QString EncodeEntities(const QString &value)
{
    QString text = value;
    // The ampersand comes first here, or the "&" of the entities written below would be encoded
    // again and a quote would end as "&amp;quot;".
    text.replace(u'&', QLatin1String("&amp;"));
    text.replace(u'"', QLatin1String("&quot;"));
    text.replace(u'<', QLatin1String("&lt;"));
    text.replace(u'>', QLatin1String("&gt;"));
    return text;
}

const QRegularExpression &Blanks()
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return blanks;
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':';
}

// Reads the tag that starts at html[pos] ('<'). Answers the index after
// its '>', 0 when the text there is no tag, -1 when the text ends inside it.
qsizetype ParseTag(const QString &html, qsizetype pos, TTag &tag)
{
    // The tag must be passed in fresh, since attributes are added to it and `closing` is never set
    // back. Reading attribute by attribute is needed because a quoted value may contain a ">" that
    // does not end the tag.
    const qsizetype n = html.size();
    qsizetype i = pos + 1;
    if (i < n && html[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    if (i >= n)
        return -1;
    // In text such as "a < 5" a blank follows the "<"; the 0 tells the caller to copy the sign as
    // text.
    if (!html[i].isLetter())
        return 0;
    const qsizetype nameStart = i;
    while (i < n && IsNameChar(html[i]))
        ++i;
    tag.name = html.mid(nameStart, i - nameStart).toLower();
    while (i < n) {
        const QChar c = html[i];
        if (c == u'>')
            return i + 1;
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'/') {
            tag.selfClosing = true;
            ++i;
            continue;
        }
        // A slash counts as self-closing only when nothing but blanks or further slashes stands
        // between it and the ">"; an attribute after it takes the mark back.
        tag.selfClosing = false;
        const qsizetype attributeStart = i;
        while (i < n && !html[i].isSpace() && html[i] != u'=' && html[i] != u'>' && html[i] != u'/')
            ++i;
        // Only a "=" without a name in front gets here, and without this step the loop would stand
        // still on it.
        if (i == attributeStart) {
            ++i; // a stray character
            continue;
        }
        TAttribute attribute;
        attribute.name = html.mid(attributeStart, i - attributeStart).toLower();
        // The look ahead uses its own index: in "checked disabled" no "=" follows, and `i` stays
        // behind the first name so that the second is read as a new attribute.
        qsizetype j = i;
        while (j < n && html[j].isSpace())
            ++j;
        if (j < n && html[j] == u'=') {
            ++j;
            while (j < n && html[j].isSpace())
                ++j;
            if (j >= n)
                return -1;
            attribute.hasValue = true;
            if (html[j] == u'"' || html[j] == u'\'') {
                const qsizetype end = html.indexOf(html[j], j + 1);
                if (end < 0)
                    return -1;
                attribute.value = DecodeEntities(html.mid(j + 1, end - j - 1));
                i = end + 1;
            } else {
                const qsizetype valueStart = j;
                // A slash does not end an unquoted value, so "href=a/b.css" is read whole.
                while (j < n && !html[j].isSpace() && html[j] != u'>')
                    ++j;
                attribute.value = DecodeEntities(html.mid(valueStart, j - valueStart));
                i = j;
            }
        }
        tag.attributes.push_back(std::move(attribute));
    }
    return -1;
}

QString WriteTag(const TTag &tag)
{
    // Values are written in double quotes and names in lower case, so the result can differ from
    // the source even when nothing was set. NormalizePage therefore copies the original text of
    // tags it does not change.
    QString text = tag.closing ? QStringLiteral("</") : QStringLiteral("<");
    text += tag.name;
    for (const TAttribute &a : tag.attributes) {
        text += u' ' + a.name;
        if (a.hasValue)
            text += QStringLiteral("=\"") + EncodeEntities(a.value) + u'"';
    }
    if (tag.selfClosing)
        text += QStringLiteral(" /");
    return text + u'>';
}

// Every class name an element of the page uses, in lower case.
QSet<QString> UsedClasses(const QString &html)
{
    // This searches the plain text, not parsed tags, so a "class=" in a script or comment counts
    // too. That can only keep more rules, never drop one that is needed.
    static const QRegularExpression attribute(
        QStringLiteral("\\bclass\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QSet<QString> classes;
    QRegularExpressionMatchIterator it = attribute.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Just one of the three groups takes part in a match, depending on how the value is
        // quoted; the others are null.
        QString value = match.captured(1);
        if (value.isNull())
            value = match.captured(2);
        if (value.isNull())
            value = match.captured(3);
        for (const QString &name : value.split(Blanks(), Qt::SkipEmptyParts))
            classes.insert(name.toLower());
    }
    return classes;
}

// A width as a cell attribute: pixels or a percentage; empty for none.
QString WidthAttribute(const QString &width)
{
    // A number without a unit counts as pixels. "90pt" gives "120" and "12.5%" gives "13%", while
    // "auto" or "5em" gives nothing and the cell gets no width attribute.
    static const QRegularExpression length(QStringLiteral("^(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*(px|%|pt)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = length.match(width.trimmed());
    if (!match.hasMatch())
        return QString();
    const double number = match.captured(1).toDouble();
    const QString unit = match.captured(2).toLower();
    if (unit == QLatin1String("%"))
        return QString::number(std::lround(number)) + u'%';
    if (unit == QLatin1String("pt"))
        return QString::number(std::lround(number * 96.0 / 72.0));
    return QString::number(std::lround(number));
}

// ---- figures -------------------------------------------------------------

// A cell's text is read this far at most: a time or a number is short.
constexpr qsizetype kMaxFigureCell = 400;

bool IsCellBoundary(const QString &html, qsizetype lt)
{
    qsizetype j = lt + 1;
    if (j < html.size() && html[j] == u'/')
        ++j;
    // Six characters are enough for "table", the longest of the names.
    const QStringView rest = QStringView(html).mid(j, 6);
    for (const QLatin1String name : {QLatin1String("td"), QLatin1String("th"), QLatin1String("tr"),
                                     QLatin1String("table")}) {
        if (!rest.startsWith(name, Qt::CaseInsensitive))
            continue;
        // The name must end here, or "<thead>" would pass for "th" and "<track>" for "tr".
        const qsizetype after = j + name.size();
        if (after >= html.size() || !IsNameChar(html[after]))
            return true;
    }
    return false;
}

// The text of the cell whose content starts at `from`, without its tags,
// a no-break space as a space; null when the cell is longer than a figure
// can be.
QString CellText(const QString &html, qsizetype from)
{
    QString text;
    const qsizetype end = std::min(html.size(), from + kMaxFigureCell);
    qsizetype i = from;
    while (i < end) {
        const QChar c = html[i];
        if (c == u'<') {
            if (IsCellBoundary(html, i))
                return text;
            const qsizetype close = html.indexOf(u'>', i);
            // A tag that does not close within the limit makes the cell too long for a figure.
            if (close < 0 || close >= end)
                return QString();
            i = close + 1;
            continue;
        }
        if (c == u'&') {
            // Only these two spellings of the no-break space are decoded. Any other entity leaves
            // its "&" in the text, which IsFigure refuses.
            qsizetype skip = 1;
            QChar read = c;
            for (const QLatin1String space : {QLatin1String("&nbsp;"), QLatin1String("&#160;")})
                if (QStringView(html).mid(i, space.size()).compare(space, Qt::CaseInsensitive) == 0) {
                    skip = space.size();
                    read = u' ';
                }
            text += read;
            i += skip;
            continue;
        }
        text += c == QChar(0xA0) ? QChar(u' ') : c;
        ++i;
    }
    // Without a cell boundary the text counts only if the page itself ended. At the limit the
    // answer is null, which has no digit and so is no figure.
    return i >= html.size() ? text : QString();
}

// A time, a number, a gap or a lap count: digits with the signs and
// separators they are written with ("1:02.500", "+3.456", "(3) *1:02.500",
// "12 / 5:03.123").
bool IsFigure(const QString &text)
{
    // The last sign is the typographic minus, which stands beside the plain hyphen.
    static const QString signs = QStringLiteral(":.,+-/()*%'\u2212");
    bool digit = false;
    for (const QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (!c.isSpace() && !signs.contains(c))
            return false;
    }
    // A cell with nothing but signs, such as "-", is no figure, nor is an empty one. One letter is
    // enough to refuse the text, as in "Lap 3".
    return digit;
}

// A declaration list with one more declaration.
QString WithDeclaration(QString declarations, const QString &declaration)
{
    // "color: red " becomes "color: red; white-space: nowrap;", and an empty list gives the new
    // declaration alone, without a leading separator.
    while (!declarations.isEmpty() && declarations.back().isSpace())
        declarations.chop(1);
    if (!declarations.isEmpty() && !declarations.endsWith(u';'))
        declarations += u';';
    if (!declarations.isEmpty())
        declarations += u' ';
    return declarations + declaration + u';';
}

bool IsStyleSheetLink(const TTag &tag)
{
    // Either attribute is enough, and `rel` may hold further words, as in "alternate stylesheet".
    return tag.Value(QStringLiteral("rel")).contains(QLatin1String("stylesheet"), Qt::CaseInsensitive) ||
           tag.Value(QStringLiteral("type")).trimmed().compare(QLatin1String("text/css"), Qt::CaseInsensitive) == 0;
}

} // namespace

TStyleSheetReader FolderStyleSheetReader(const QString &folder)
{
    // The folder is captured by value, so the reader can be kept longer than the string it was
    // made from.
    return [folder](const QString &href, QString &css) {
        QString path = href.trimmed();
        if (path.isEmpty())
            return false;
        if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            path = QUrl(path).toLocalFile();
        } else {
            // Other addresses with a scheme are refused, so sheets come from files only.
            if (path.contains(QLatin1String("://")))
                return false;
            // A query or fragment is no part of the file name: "style.css?v=2" is looked up as
            // "style.css".
            const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
            if (cut >= 0)
                path.truncate(cut);
            path.replace(u'\\', u'/');
            if (QDir::isRelativePath(path))
                path = QDir(folder).filePath(path);
        }
        QFileInfo info(path);
        // The name is tried as written first, because a file name may really contain "%". Only if
        // there is no such file is "my%20style.css" looked up as "my style.css".
        if (!info.isFile() && path.contains(u'%'))
            info.setFile(QUrl::fromPercentEncoding(path.toUtf8()));
        if (!info.isFile() || info.size() > kMaxStyleSheetSize)
            return false;
        return TextCodec::ReadTextFile(info.filePath(), css);
    };
}

QString NormalizeStyleSheet(const QString &css)
{
    // The empty context means that no rule is dropped for its class and no cell borders are
    // collected.
    return ProcessStyleSheet(css, TSheetContext{});
}

// Throughout the loop `i` is the first character not yet dealt with. Each branch writes or
// replaces the text up to its new `i`, so nothing is lost or copied twice.
QString NormalizePage(const QString &html, const TStyleSheetReader &readStyleSheet)
{
    // Collected before the walk, because a style element usually stands in the head, ahead of the
    // elements that use its classes.
    const QSet<QString> used = UsedClasses(html);
    QHash<QString, QString> cellBorders;
    const TSheetContext context{&used, &cellBorders};

    QString out;
    out.reserve(html.size() + html.size() / 16);
    const qsizetype n = html.size();
    qsizetype i = 0;
    // Copies the rest of the page unchanged (the page ends inside a tag or
    // a comment).
    const auto keepRest = [&] {
        out += QStringView(html).mid(i);
        i = n;
    };
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0) {
            keepRest();
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        i = lt;
        // Comments have to be tested before the other "<!" forms, which end at the first ">". A
        // comment may contain tags, and these must be copied unconverted.
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0) {
                keepRest();
                break;
            }
            out += QStringView(html).mid(i, end + 3 - i);
            i = end + 3;
            continue;
        }
        if (i + 1 < n && (html[i + 1] == u'!' || html[i + 1] == u'?')) {
            const qsizetype end = html.indexOf(u'>', i);
            if (end < 0) {
                keepRest();
                break;
            }
            out += QStringView(html).mid(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        TTag tag;
        const qsizetype end = ParseTag(html, i, tag);
        if (end == 0) {
            out += u'<';
            ++i;
            continue;
        }
        if (end < 0) {
            keepRest();
            break;
        }
        const QStringView original = QStringView(html).mid(i, end - i);
        i = end;

        // The end tag must follow the renaming of the opening "strike" further down, or the two
        // would no longer match.
        if (tag.closing) {
            if (tag.name == QLatin1String("strike"))
                out += QStringLiteral("</s>");
            else
                out += original;
            continue;
        }
        if (tag.name == QLatin1String("style") || tag.name == QLatin1String("script")) {
            // The content is not markup, so a "<" in it must not be read as a tag. `i` is then set
            // to the end tag, which the next round copies like any other; without an end tag the
            // rest of the page is content.
            qsizetype close = html.indexOf(QStringLiteral("</") + tag.name, i, Qt::CaseInsensitive);
            if (close < 0)
                close = n;
            const QString content = html.mid(i, close - i);
            out += original;
            out += tag.name == QLatin1String("style") ? ProcessStyleSheet(content, context) : content;
            i = close;
            continue;
        }
        if (tag.name == QLatin1String("link")) {
            if (!IsStyleSheetLink(tag)) {
                out += original;
                continue;
            }
            // The sheet takes the place of its link as a style element. If there is no reader or
            // it fails, the link is dropped without a replacement.
            QString css;
            if (readStyleSheet && readStyleSheet(tag.Value(QStringLiteral("href")), css))
                out += StyleElement(ProcessStyleSheet(css, context));
            continue;
        }
        if (tag.name == QLatin1String("strike")) {
            tag.name = QStringLiteral("s");
            out += WriteTag(tag);
            continue;
        }
        if (tag.name == QLatin1String("input")) {
            const QString type = tag.Value(QStringLiteral("type")).trimmed().toLower();
            // The presence of the attribute decides, as in HTML, so "checked", checked="" and
            // checked="false" all show the marked sign.
            const bool checked = tag.Find(QStringLiteral("checked")) != nullptr;
            if (type == QLatin1String("radio"))
                out += checked ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB");
            else if (type == QLatin1String("checkbox"))
                out += checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
            else
                out += original;
            continue;
        }
        // `i` already stands behind the tag, so CellText can look ahead at the cell's content
        // without moving the walk.
        const bool cell = tag.name == QLatin1String("td") || tag.name == QLatin1String("th");
        // A time or a number is never broken over two lines.
        const bool figure = cell && IsFigure(CellText(html, i));
        const TAttribute *style = tag.Find(QStringLiteral("style"));
        // A cell with neither a style nor a figure is left to the sheet's rules; class borders are
        // copied only into cells whose style attribute is written below.
        if (!style && !figure) {
            out += original;
            continue;
        }
        // A copy is needed because tag.Set may enlarge the vector that `style` points into.
        const QString given = style ? style->value : QString();
        QString declarations = ConvertDeclarations(given);
        if (cell) {
            // A width attribute already on the cell has precedence. Otherwise the width is read
            // from the style as given, so "width: 90pt" also yields a width attribute of "120".
            if (!tag.Find(QStringLiteral("width"))) {
                const QString width = WidthAttribute(DeclarationValue(given, QStringLiteral("width")));
                if (!width.isEmpty())
                    tag.Set(QStringLiteral("width"), width);
            }
            QString borders;
            for (const QString &name :
                 tag.Value(QStringLiteral("class")).split(Blanks(), Qt::SkipEmptyParts))
                borders += cellBorders.value(name.toLower());
            // The class borders go in front so that the cell's own declarations override them. The
            // check runs again on the joined list because a side may only now be complete: with
            // "border: 1px solid black" from the class and "border-top-width: 0px" from the cell,
            // the top has a style and no width. Sides already set to none are not added twice.
            declarations = WithoutZeroWidthBorders(borders + declarations);
            if (figure)
                declarations = WithDeclaration(declarations, QStringLiteral("white-space: nowrap"));
        } else if (declarations == given) {
            out += original;
            continue;
        }
        tag.Set(QStringLiteral("style"), declarations);
        out += WriteTag(tag);
    }
    return out;
}

} // namespace HtmlNormalizer
