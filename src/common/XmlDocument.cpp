#include "common/XmlDocument.h"

#include "common/FileUtils.h"
#include "common/Routines.h"
#include "common/TextCodec.h"

#include <QBuffer>
#include <QFileDevice>
#include <QSet>

#include <algorithm>

// Escaping
// --------
// The format knows no entity references. Instead the writer replaces the
// characters that would break a file by "@" and their two-digit upper-case
// hexadecimal code:
//   element texts:     "<" -> "@3C"
//   attribute values:  "<" -> "@3C", ">" -> "@3E", '"' -> "@22"
// A ">" in a text is harmless (outside a tag it is ordinary text), but inside
// a quoted value it would end the tag, and a double quote would end the value.
//
// "@" itself is escaped as "@40", but only where the reader would otherwise
// misread it: when the two characters that follow it in the original text are
// one of the codes "22", "3C", "3E" or "40". Any other "@" (an e-mail address,
// say) is written as it is, so ordinary texts look exactly as they always did.
//
// The reader decodes exactly the four sequences "@22", "@3C", "@3E" and "@40"
// (upper-case digits only), scanning from left to right, in texts and in
// attribute values; every other "@" stays. This reverses the writer exactly:
// a literal "@" in the written text is never followed by a code, because the
// writer escaped it when it was, and an escaped character's own output starts
// with "@", which is no hexadecimal digit.
//
// Files written before attribute values and "@" were escaped (only "<" in
// texts as "@3C") read as before, except that the rare literal sequences
// "@22", "@3E" and "@40" in texts, and those four sequences in attribute
// values, are now decoded.
//
// Files meant for other programs are written in standard XML instead
// (TXMLEscaping::Entities): entity and character references, no "@" codes.
// Their declaration names UTF-16; the reader takes a document whose
// declaration does so in that form, so "@3C" in such a file is just text.

namespace {

bool IsBlank(QChar c) {
    return c.unicode() <= 0x20;
}

// The character an escape code stands for, or 0 when the two characters are
// no code.
char16_t DecodeEscape(QChar hi, QChar lo) {
    const char16_t h = hi.unicode();
    const char16_t l = lo.unicode();
    if (h == u'2' && l == u'2')
        return u'"';
    if (h == u'3' && l == u'C')
        return u'<';
    if (h == u'3' && l == u'E')
        return u'>';
    if (h == u'4' && l == u'0')
        return u'@';
    return 0;
}

// The code of a blank or control character (U+0000 to U+0020) that two
// upper-case hexadecimal digits give, or -1 when they give none.
int DecodeBlankEscape(QChar hi, QChar lo) {
    const auto digit = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        return -1;
    };
    const int h = digit(hi);
    const int l = digit(lo);
    if (h < 0 || l < 0)
        return -1;
    const int code = h * 16 + l;
    return code <= 0x20 ? code : -1;
}

// The characters of a text that a reader trims: those before lead and
// those from trail on (blanks and control characters, U+0000 to U+0020).
struct TTextEnds {
    qsizetype lead;
    qsizetype trail;
};

TTextEnds TextEndsOf(QStringView text) {
    const qsizetype n = text.size();
    qsizetype lead = 0;
    while (lead < n && text[lead].unicode() <= 0x20)
        ++lead;
    qsizetype trail = n;
    while (trail > lead && text[trail - 1].unicode() <= 0x20)
        --trail;
    return {lead, trail};
}

// Copies text to out with every character for which codeOf(i) gives a code
// (a null pointer for none) written as that code.
template <typename CodeOf>
void AppendReplacing(QString &out, QStringView text, CodeOf &&codeOf) {
    qsizetype done = 0;  // text[done, i) is still to be copied unchanged
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t *code = codeOf(i);
        if (!code)
            continue;
        out.append(text.mid(done, i - done));
        out.append(QStringView(code));
        done = i + 1;
    }
    out.append(text.mid(done));
}

// Whether an escape "_xHHHH_" of the standard form stands for that code:
// a character XML 1.0 forbids in a document, even as a reference (the C0
// controls but tab, LF and CR; half a surrogate pair; U+FFFE and U+FFFF),
// or the underscore that starts such an escape.
bool IsEscapedCode(char16_t code) {
    if (code < 0x20)
        return code != u'\t' && code != u'\n' && code != u'\r';
    return code == u'_' || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF;
}

// The code of the escape "_xHHHH_" that starts at i, or -1 when none does
// (or it stands for no character that is escaped so). With `closedByEscape`
// the seventh character may also be one that the writer escapes, since its
// escape begins with the closing "_".
int EscapeCodeAt(QStringView text, qsizetype i, bool closedByEscape = false);

bool IsForbiddenAt(QStringView text, qsizetype i);

int EscapeCodeAt(QStringView text, qsizetype i, bool closedByEscape) {
    if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x')
        return -1;
    if (text[i + 6] != u'_' && !(closedByEscape && IsForbiddenAt(text, i + 6)))
        return -1;
    int code = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const char16_t c = text[k].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        if (digit < 0)
            return -1;
        code = code * 16 + digit;
    }
    return IsEscapedCode(char16_t(code)) ? code : -1;
}

// Whether the character at i cannot stand in a document as it is: a
// forbidden control character or non-character, or half a surrogate pair.
bool IsForbiddenAt(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    const char16_t u = c.unicode();
    return u != u'_' && IsEscapedCode(u);
}

// Standard XML: the characters that would break the document, and those
// a reader would normalise (CR in texts; CR, LF and tab in attribute values),
// as references. The characters that XML forbids even as references are
// written in the form office files use for them, "_x" and four upper-case
// hexadecimal digits and "_" (U+0001 is "_x0001_"); an underscore that
// would start such an escape is itself written so ("_x005F_"), so that
// any other underscore, and any reader's view of the text, stay as they
// were. UnescapeXmlText reverses both.
void AppendEntityEscaped(QString &out, QStringView text, bool attribute) {
    static const char hexDigits[] = "0123456789ABCDEF";
    char16_t escape[8] = {u'_', u'x', 0, 0, 0, 0, u'_', 0};
    // A text's blanks at either end, which a reader trims (this one does),
    // are references.
    const TTextEnds ends = attribute ? TTextEnds{0, text.size()} : TextEndsOf(text);
    AppendReplacing(out, text, [text, attribute, ends, &escape](qsizetype i) -> const char16_t * {
        const char16_t u = text[i].unicode();
        if (i < ends.lead || i >= ends.trail) {
            switch (u) {
            case u'\t': return u"&#9;";
            case u'\n': return u"&#10;";
            case u' ': return u"&#32;";
            default: break;
            }
        }
        if (IsForbiddenAt(text, i) || (u == u'_' && EscapeCodeAt(text, i, true) >= 0)) {
            for (int k = 0; k < 4; ++k)
                escape[2 + k] = char16_t(hexDigits[(u >> (12 - 4 * k)) & 0xF]);
            return escape;
        }
        switch (u) {
        case u'&': return u"&amp;";
        case u'<': return u"&lt;";
        case u'>': return u"&gt;";
        case u'\r': return u"&#13;";
        case u'"': return attribute ? u"&quot;" : nullptr;
        case u'\n': return attribute ? u"&#10;" : nullptr;
        case u'\t': return attribute ? u"&#9;" : nullptr;
        default: return nullptr;
        }
    });
}

void AppendEscaped(QString &out, QStringView text, bool attribute, TXMLEscaping escaping) {
    if (escaping == TXMLEscaping::Entities) {
        AppendEntityEscaped(out, text, attribute);
        return;
    }
    static const char hexDigits[] = "0123456789ABCDEF";
    const qsizetype n = text.size();
    // A text's blanks and control characters at either end, which the
    // reader trims, as "@" and their two-digit code (see UnescapeText).
    const TTextEnds ends = attribute ? TTextEnds{0, n} : TextEndsOf(text);
    char16_t blank[4] = {u'@', 0, 0, 0};
    AppendReplacing(out, text, [text, attribute, n, ends, &blank](qsizetype i) -> const char16_t * {
        const char16_t c = text[i].unicode();
        if (i < ends.lead || i >= ends.trail) {
            blank[1] = char16_t(hexDigits[c >> 4]);
            blank[2] = char16_t(hexDigits[c & 0xF]);
            return blank;
        }
        if (c == u'<')
            return u"@3C";
        if (c == u'@' && i + 2 < n && DecodeEscape(text[i + 1], text[i + 2]) != 0)
            return u"@40";
        // An "@" where the reader looks for the codes of blanks at either
        // end: first after the blanks at the start, or its code last before
        // those at the end.
        if (!attribute && c == u'@' && i + 2 < ends.trail && (i == ends.lead || i + 3 == ends.trail) &&
            DecodeBlankEscape(text[i + 1], text[i + 2]) >= 0)
            return u"@40";
        if (attribute && c == u'"')
            return u"@22";
        if (attribute && c == u'>')
            return u"@3E";
        return nullptr;
    });
}

// Calls onToken(token) for every token in document order; stops early when it
// returns false. Tokens are views into the text, so the text is read once and
// nothing is copied. False when it stopped early, met a tag without its ">"
// (the next "<" came first) or dropped more than blanks at the end.
template <typename OnToken>
bool ForEachToken(QStringView text, OnToken &&onToken) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    bool inTag = false;
    bool unterminated = false;
    auto add = [&](qsizetype from, qsizetype to) {
        const QStringView token = TrimTextView(text.mid(from, to - from));
        return token.isEmpty() || onToken(token);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'<') {
            unterminated = unterminated || inTag;
            if (i > start && !add(start, i))
                return false;
            start = i;
            inTag = true;
        } else if (c == u'>' && inTag) {
            if (!add(start, i + 1))
                return false;
            start = i + 1;
            inTag = false;
        }
    }
    // Text after the last ">" (or an unterminated tag) is dropped.
    return !unterminated && (start >= n || TrimTextView(text.mid(start)).isEmpty());
}

void AppendAttributes(QString &out, const TXMLAttributeList &attributes, TXMLEscaping escaping) {
    for (int i = 0; i < attributes.Count(); ++i) {
        out.append(u' ');
        out.append(attributes.GetName(i));
        out.append(u"=\"");
        AppendEscaped(out, attributes.GetValue(i), true, escaping);
        out.append(u'"');
    }
}

// Writes a node and its subtree. Iterative, so that however deep a tree read
// from a file is, writing it cannot exhaust the stack.
void AppendNode(QString &out, bool compact, int depth, const TXMLNode &node, TXMLEscaping escaping) {
    struct Item {
        const TXMLNode *node;
        int depth;
        bool endTag;
    };
    std::vector<Item> pending{{&node, depth, false}};
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        const TXMLNode &n = *item.node;
        if (!compact)
            out.resize(out.size() + 2 * qsizetype(item.depth), u' ');
        if (item.endTag) {
            out.append(u"</").append(n.name).append(u'>');
        } else if (n.declaration) {
            out.append(u"<?").append(n.name);
            AppendAttributes(out, n.attributes, escaping);
            out.append(u"?>");
        } else {
            out.append(u'<').append(n.name);
            AppendAttributes(out, n.attributes, escaping);
            if (!n.text.isEmpty() && n.ChildCount() == 0) {
                // A node with text alone is written on one line.
                out.append(u'>');
                AppendEscaped(out, n.text, false, escaping);
                out.append(u"</").append(n.name).append(u'>');
            } else if (n.ChildCount() == 0) {
                out.append(u"/>");
            } else {
                // Children follow on lines of their own; a text the node also
                // holds stands right after the start tag, where the reader
                // takes it back as the node's text.
                out.append(u'>');
                AppendEscaped(out, n.text, false, escaping);
                pending.push_back({&n, item.depth, true});
                for (int i = n.ChildCount() - 1; i >= 0; --i)
                    pending.push_back({n.Child(i), item.depth + 1, false});
            }
        }
        if (!compact)
            out.append(u"\r\n");
    }
}

QByteArray ReadFromStart(QIODevice &stream) {
    if (!stream.isSequential())
        stream.seek(0);
    return stream.readAll();
}

} // namespace

// ---------------------------------------------------------------------------
// TXMLAttributeList

void TXMLAttributeList::AddString(const QString &name, const QString &value) {
    names_.append(name);
    const auto isUmlaut = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'ö' || u == u'ä' || u == u'ü' || u == u'Ö' || u == u'Ä' || u == u'Ü';
    };
    if (std::none_of(value.begin(), value.end(), isUmlaut)) {
        values_.append(value);
        return;
    }
    QString v;
    v.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'ö': v.append(u"oe"); break;
        case u'ä': v.append(u"ae"); break;
        case u'ü': v.append(u"ue"); break;
        case u'Ö': v.append(u"Oe"); break;
        case u'Ä': v.append(u"Ae"); break;
        case u'Ü': v.append(u"Ue"); break;
        default: v.append(c); break;
        }
    }
    values_.append(v);
}

void TXMLAttributeList::AddInteger(const QString &name, int value) {
    names_.append(name);
    values_.append(QString::number(value));
}

int TXMLAttributeList::IndexOf(const QString &name) const {
    return static_cast<int>(names_.indexOf(name));
}

QString TXMLAttributeList::GetValueOf(const QString &name) const {
    const int i = IndexOf(name);
    return i < 0 ? QString() : values_[i];
}

QString TXMLAttributeList::GetStringDef(const QString &name, const QString &defaultValue) const {
    const QString v = GetValueOf(name);
    return v.isEmpty() ? defaultValue : v;
}

int TXMLAttributeList::GetIntegerDef(const QString &name, int defaultValue) const {
    const QString v = GetValueOf(name);
    bool ok = false;
    const int result = v.toInt(&ok, 10);
    return ok ? result : defaultValue;
}

// ---------------------------------------------------------------------------
// TXMLNode

TXMLNode::~TXMLNode() {
    ClearChildren();
}

TXMLNode *TXMLNode::AddChild(std::unique_ptr<TXMLNode> node) {
    node->parent_ = this;
    children_.push_back(std::move(node));
    return children_.back().get();
}

TXMLNode *TXMLNode::NewChild() {
    return AddChild(std::make_unique<TXMLNode>());
}

void TXMLNode::ClearChildren() {
    // Detach level by level instead of letting each node free its children
    // recursively: a deeply nested tree from a bad file must not exhaust the
    // stack when it is freed.
    std::vector<std::unique_ptr<TXMLNode>> pending = std::move(children_);
    children_.clear();
    while (!pending.empty()) {
        std::unique_ptr<TXMLNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto &child : node->children_)
            pending.push_back(std::move(child));
        node->children_.clear();
    }
}

TXMLNode *TXMLNode::FindPath(const QString &path) const {
    const TXMLNode *node = this;
    QStringView rest = path;
    for (;;) {
        const qsizetype dot = rest.indexOf(u'.');
        const QStringView part = dot < 0 ? rest : rest.left(dot);
        TXMLNode *found = nullptr;
        for (const auto &child : node->children_) {
            if (child->name == part) {
                found = child.get();
                break;
            }
        }
        if (!found || dot < 0 || dot + 1 == rest.size())
            return found;
        node = found;
        rest = rest.mid(dot + 1);
    }
}

// ---------------------------------------------------------------------------
// TXMLTokenizer

void TXMLTokenizer::Tokenize(QStringView text, QStringList &list) {
    ForEachToken(text, [&list](QStringView token) {
        list.append(token.toString());
        return true;
    });
}

TXMLTokenizer::Kind TXMLTokenizer::TokenKind(QStringView token) {
    if (token.size() < 2 || token[0] != u'<')
        return Text;
    if (token[1] == u'?')
        return Declaration;
    if (token[1] == u'/')
        return EndTag;
    if (token[token.size() - 2] == u'/')
        return EmptyElement;
    return StartTag;
}

QString TXMLTokenizer::TagName(QStringView token) {
    if (token.size() < 2)
        return QString();
    // After "<" up to the first blank, or without one up to the last character.
    qsizetype end = 1;
    while (end < token.size() && !IsBlank(token[end]))
        ++end;
    if (end == token.size())
        end = token.size() - 1;
    QStringView name = token.mid(1, end - 1);
    if (name.startsWith(u'/') || name.startsWith(u'?'))
        name = name.mid(1);
    // A trailing "/" of an empty element, or the "?" of a declaration without
    // attributes ("<?xml?>"), is not part of the name.
    if (name.endsWith(u'/') || name.endsWith(u'?'))
        name.chop(1);
    return name.toString();
}

void TXMLTokenizer::ParseAttributes(QStringView token, TXMLAttributeList &attributes, TXMLEscaping escaping) {
    enum { Outside, BeforeValue, InValue } state = Outside;
    qsizetype mark = -1;        // the blank (or closing quote) before a name
    qsizetype valueStart = 0;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const QChar c = token[i];
        switch (state) {
        case Outside:
            if (IsBlank(c))
                mark = i;
            else if (c == u'=' && mark >= 0)
                state = BeforeValue;
            break;
        case BeforeValue:
            if (c == u'"') {
                state = InValue;
                valueStart = i + 1;
            } else if (IsBlank(c)) {
                // A blank after "=" starts over: the piece has no value.
                mark = i;
                state = Outside;
            }
            break;
        case InValue:
            if (c == u'"') {
                const QStringView piece = token.mid(mark + 1, i - mark);
                const QStringView name = piece.left(piece.indexOf(u'='));
                const QStringView value = token.mid(valueStart, i - valueStart);
                attributes.AddString(name.toString(), escaping == TXMLEscaping::Entities
                                                          ? UnescapeXmlText(value)
                                                          : UnescapeLessThan(value));
                state = Outside;
                mark = i;
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// TXMLDocument

TXMLDocument::TXMLDocument(bool compact) : compact_(compact) {
    root_.name = QStringLiteral("RootNode");
}

void TXMLDocument::Clear() {
    root_.ClearChildren();
    root_.text.clear();
    complete_ = true;
    escaping_ = TXMLEscaping::AtCodes;
}

void TXMLDocument::NewDocument(TXMLEscaping escaping) {
    Clear();
    escaping_ = escaping;
    TXMLNode *decl = root_.NewChild();
    decl->name = QStringLiteral("xml");
    decl->declaration = true;
    decl->attributes.AddString(QStringLiteral("version"), QStringLiteral("1.0"));
    decl->attributes.AddString(QStringLiteral("encoding"), escaping == TXMLEscaping::Entities
                                                               ? QStringLiteral("UTF-16")
                                                               : QStringLiteral("UTF-8"));
}

bool TXMLDocument::LoadFromFile(const QString &fileName) {
    QByteArray bytes;
    if (!ReadFileBytes(fileName, bytes)) {
        Clear();
        return false;
    }
    LoadFromText(TextCodec::FromUtf16Le(bytes, true));
    return true;
}

void TXMLDocument::LoadFromStream(QIODevice &stream) {
    LoadFromStreamAs(stream, TXMLEncoding::Utf16);
}

void TXMLDocument::LoadFromStreamAs(QIODevice &stream, TXMLEncoding encoding) {
    if (encoding == TXMLEncoding::Utf16)
        LoadUnicode(stream);
    else
        LoadAnsi(stream);
}

void TXMLDocument::LoadUnicode(QIODevice &stream) {
    LoadFromText(TextCodec::FromUtf16Le(ReadFromStart(stream), true));
}

void TXMLDocument::LoadAnsi(QIODevice &stream) {
    LoadFromText(TextCodec::DecodeText8(ReadFromStart(stream)));
}

void TXMLDocument::LoadFromText(QStringView text) {
    Clear();
    Parse(text);
}

void TXMLDocument::Parse(QStringView text) {
    TXMLNode *current = &root_;
    // A document repeats few element names; every node shares the one text
    // of its name, so that a big document holds no copy per element.
    QSet<QString> names;
    const bool whole = ForEachToken(text, [this, &current, &names](QStringView token) {
        const TXMLTokenizer::Kind kind = TXMLTokenizer::TokenKind(token);
        if (kind == TXMLTokenizer::Text) {
            // A later text of the same node replaces an earlier one.
            const bool entities = escaping_ == TXMLEscaping::Entities;
            current->text = entities ? UnescapeXmlText(token) : UnescapeText(token);
            current->entitiesDecoded = entities;
            return true;
        }
        if (kind == TXMLTokenizer::EndTag) {
            // A mismatched end tag ends the parse; the tree so far remains.
            if (TXMLTokenizer::TagName(token) != current->name)
                return false;
            current = current->Parent();
            return current != nullptr;
        }
        auto node = std::make_unique<TXMLNode>();
        node->name = *names.insert(TXMLTokenizer::TagName(token));
        node->declaration = kind == TXMLTokenizer::Declaration;
        TXMLTokenizer::ParseAttributes(token, node->attributes, escaping_);
        // The XML declaration of a document in standard form names UTF-16.
        if (node->declaration && current == &root_ && node->name == u"xml" &&
            node->attributes.GetValueOf(QStringLiteral("encoding")).compare(u"UTF-16", Qt::CaseInsensitive) == 0)
            escaping_ = TXMLEscaping::Entities;
        TXMLNode *added = current->AddChild(std::move(node));
        if (kind == TXMLTokenizer::StartTag)
            current = added;
        return true;
    });
    complete_ = whole && current == &root_;
}

bool TXMLDocument::SaveToFile(const QString &fileName, bool urlEncoded, const QString &header) const {
    return WriteFileAtomically(fileName, TextCodec::ToUtf16Le(GetText(urlEncoded, header), true));
}

bool TXMLDocument::SaveToStream(QIODevice &stream, bool urlEncoded, const QString &header) const {
    if (auto *buffer = qobject_cast<QBuffer *>(&stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto *file = qobject_cast<QFileDevice *>(&stream)) {
        file->resize(0);
        file->seek(0);
    }
    const QByteArray bytes = TextCodec::ToUtf16Le(GetText(urlEncoded, header), true);
    return stream.write(bytes) == bytes.size();
}

QString TXMLDocument::GetText(bool urlEncoded, const QString &header) const {
    QString body;
    for (int i = 0; i < root_.ChildCount(); ++i)
        AppendNode(body, compact_, 0, *root_.Child(i), escaping_);
    return header + (urlEncoded ? UrlEncode(body) : body);
}

// ---------------------------------------------------------------------------
// Free routines

QString EscapeLessThan(const QString &text) {
    QString out;
    AppendEscaped(out, text, false, TXMLEscaping::AtCodes);
    return out;
}

QString EscapeAttributeValue(const QString &text) {
    QString out;
    AppendEscaped(out, text, true, TXMLEscaping::AtCodes);
    return out;
}

QString EscapeXmlText(QStringView text) {
    QString out;
    AppendEntityEscaped(out, text, false);
    return out;
}

QString EscapeXmlAttribute(QStringView text) {
    QString out;
    AppendEntityEscaped(out, text, true);
    return out;
}

QString UnescapeXmlEntities(QStringView text) {
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (amp >= 0) {
        const qsizetype semicolon = text.indexOf(u';', amp + 1);
        if (semicolon < 0)
            break;
        const QStringView name = text.mid(amp + 1, semicolon - amp - 1);
        char32_t decoded = 0;
        if (name == u"lt")
            decoded = u'<';
        else if (name == u"gt")
            decoded = u'>';
        else if (name == u"amp")
            decoded = u'&';
        else if (name == u"quot")
            decoded = u'"';
        else if (name == u"apos")
            decoded = u'\'';
        else if (name.size() >= 2 && name[0] == u'#') {
            const bool hex = name[1] == u'x' || name[1] == u'X';
            const QStringView digits = name.mid(hex ? 2 : 1);
            const auto isDigit = [hex](QChar c) {
                const char16_t u = c.unicode();
                return (u >= u'0' && u <= u'9') ||
                       (hex && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')));
            };
            bool ok = !digits.isEmpty() && digits.size() <= 8 && std::all_of(digits.begin(), digits.end(), isDigit);
            const uint value = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
            // Only characters a document may hold: no NUL, no surrogate.
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                decoded = value;
        }
        if (decoded == 0) {
            amp = text.indexOf(u'&', amp + 1);
            continue;
        }
        out.append(text.mid(copied, amp - copied));
        const char32_t chars[1] = {decoded};
        out.append(QString::fromUcs4(chars, 1));
        copied = semicolon + 1;
        amp = text.indexOf(u'&', copied);
    }
    out.append(text.mid(copied));
    return out;
}

QString UnescapeXmlText(QStringView text) {
    const QString decoded = UnescapeXmlEntities(text);
    qsizetype at = decoded.indexOf(u"_x");
    if (at < 0)
        return decoded;
    QString out;
    out.reserve(decoded.size());
    qsizetype copied = 0;
    while (at >= 0) {
        int code = EscapeCodeAt(decoded, at);
        // The writer escapes an underscore only where it starts what would
        // read as an escape, so its "_x005F_" always stands before another
        // one (its closing underscore starts it). Anywhere else "_x005F_"
        // is text that another writer left as the user typed it.
        if (code == u'_' && EscapeCodeAt(decoded, at + 6) < 0)
            code = -1;
        if (code < 0) {
            at = decoded.indexOf(u"_x", at + 1);
            continue;
        }
        out.append(QStringView(decoded).mid(copied, at - copied));
        out.append(QChar(char16_t(code)));
        copied = at + 7;
        at = decoded.indexOf(u"_x", copied);
    }
    out.append(QStringView(decoded).mid(copied));
    return out;
}

QString UnescapeLessThan(QStringView text) {
    const qsizetype first = text.indexOf(u'@');
    if (first < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    out.append(text.left(first));
    const qsizetype n = text.size();
    for (qsizetype i = first; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'@' && i + 2 < n) {
            if (const char16_t decoded = DecodeEscape(text[i + 1], text[i + 2])) {
                out.append(QChar(decoded));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString UnescapeText(QStringView text) {
    const qsizetype n = text.size();
    if (text.indexOf(u'@') < 0)
        return text.toString();
    // The codes of blanks at the start, then those at the end, then the
    // rest as any value.
    QString head;
    qsizetype begin = 0;
    for (int code; begin + 3 <= n && text[begin] == u'@' &&
                   (code = DecodeBlankEscape(text[begin + 1], text[begin + 2])) >= 0;
         begin += 3)
        head.append(QChar(char16_t(code)));
    QString tail;
    qsizetype end = n;
    for (int code; end - 3 >= begin && text[end - 3] == u'@' &&
                   (code = DecodeBlankEscape(text[end - 2], text[end - 1])) >= 0;
         end -= 3)
        tail.prepend(QChar(char16_t(code)));
    return head + UnescapeLessThan(text.mid(begin, end - begin)) + tail;
}

QString WriteXmlNode(bool compact, int depth, const TXMLNode &node, TXMLEscaping escaping) {
    QString out;
    AppendNode(out, compact, depth, node, escaping);
    return out;
}

QString UrlEncode(const QString &text) {
    static const char hexDigits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ') {
            out.append(u'+');
            continue;
        }
        const bool encode = u < 0x20 || u > 0x20AB || u == u'"' || u == u'#' || u == u'%' ||
                            u == u'*' || u == u'+' || u == u'<' || u == u'=' || u == u'>';
        if (!encode) {
            out.append(c);
            continue;
        }
        out.append(u'%');
        if (u > 0xFF) {
            out.append(QChar(hexDigits[(u >> 12) & 0xF]));
            out.append(QChar(hexDigits[(u >> 8) & 0xF]));
        }
        out.append(QChar(hexDigits[(u >> 4) & 0xF]));
        out.append(QChar(hexDigits[u & 0xF]));
    }
    return out;
}
