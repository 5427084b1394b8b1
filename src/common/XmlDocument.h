#pragma once
// The program's own small XML reader and writer.
//
// The format is a restricted XML: elements with attributes (name="value"),
// text content, an XML declaration and two-space indentation; no comments, no
// CDATA, no entity references. Files are UTF-16 LE with the mark FF FE. The
// reader is tolerant in its own way (it trims texts and stops quietly at the
// first mismatched end tag); the writer escapes the few characters that would
// break the format in the "@XX" style (see EscapeLessThan), so a document
// written here always reads back into the same tree, apart from two intended
// changes: texts lose their leading and trailing blanks, and German umlauts in
// attribute values are transliterated when they are stored.
//
// A document is a plain data object: one thread at a time, no event loop.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

class QIODevice;

// How a document escapes the characters that would break it.
enum class TXMLEscaping {
    // The program's own older form (see EscapeLessThan): "<" as "@3C" and so
    // on, "&" as it is; readers other than this one may refuse such a file.
    AtCodes,
    // Standard XML: "&amp;", "&lt;", "&gt;", in attribute values also
    // "&quot;", and the line-end and tab characters that a reader would
    // normalise as character references; the characters XML forbids even
    // as references as "_xHHHH_" (see EscapeXmlText); any XML reader reads
    // the file. A document in this form names UTF-16, the encoding its files are
    // written in, in its declaration (the older form named UTF-8), and is
    // read in this form again by that.
    Entities,
};

// Names and values of a tag's attributes, in insertion order. Duplicate names
// are allowed; look-ups find the first.
class TXMLAttributeList {
public:
    // Appends; in the value "ö", "ä", "ü", "Ö", "Ä", "Ü" become "oe", "ae",
    // "ue", "Oe", "Ae", "Ue". The name stays as it is.
    void AddString(const QString &name, const QString &value);
    void AddInteger(const QString &name, int value);

    // Index of the first attribute with exactly that name, -1 when none.
    int IndexOf(const QString &name) const;
    // The value, empty when absent.
    QString GetValueOf(const QString &name) const;
    // The value, or the default when absent or empty.
    QString GetStringDef(const QString &name, const QString &defaultValue) const;
    // The value as a decimal integer (optional sign, digits, blanks around it
    // allowed, 32 bits), or the default when absent, empty or not such a number.
    int GetIntegerDef(const QString &name, int defaultValue) const;

    int Count() const { return static_cast<int>(names_.size()); }
    QString GetName(int index) const { return names_.value(index); }
    QString GetValue(int index) const { return values_.value(index); }

private:
    QStringList names_;
    QStringList values_;
};

// One element, or the XML declaration, with its attributes, text and children.
class TXMLNode {
public:
    TXMLNode() = default;
    ~TXMLNode();
    TXMLNode(const TXMLNode &) = delete;
    TXMLNode &operator=(const TXMLNode &) = delete;

    QString name;              // element name; "xml" for the declaration
    QString text;              // text content; empty when it has none
    bool declaration = false;  // written between "<?" and "?>"
    // No entity or character reference is left to decode in the text: the
    // reader decoded them (a document in standard XML form), or the text is
    // known to come from a writer of the older form, which writes none.
    bool entitiesDecoded = false;
    TXMLAttributeList attributes;

    TXMLNode *Parent() const { return parent_; }
    int ChildCount() const { return static_cast<int>(children_.size()); }
    TXMLNode *Child(int index) const { return children_[static_cast<size_t>(index)].get(); }

    // Appends the node as the last child and sets its parent; returns it.
    TXMLNode *AddChild(std::unique_ptr<TXMLNode> node);
    // A new empty node appended as the last child.
    TXMLNode *NewChild();
    // Frees the whole subtree below the node.
    void ClearChildren();

    // Follows a dotted path: the first child named like the first part, then
    // the rest of the path below that child only (later children of the same
    // name are never tried). Null when a part is not found.
    TXMLNode *FindPath(const QString &path) const;
    bool HasPath(const QString &path) const { return FindPath(path) != nullptr; }

private:
    TXMLNode *parent_ = nullptr;
    std::vector<std::unique_ptr<TXMLNode>> children_;
};

// Splits document text into tags and texts and takes tags apart.
class TXMLTokenizer {
public:
    enum Kind { Declaration = 0, StartTag = 1, EndTag = 2, EmptyElement = 3, Text = 4 };

    // Splits the text into tag and text tokens, each trimmed of blanks and
    // control characters; empty texts and text after the last ">" are dropped.
    // A "<" always starts a new token, a ">" ends a tag (outside a tag it is
    // ordinary text).
    static void Tokenize(QStringView text, QStringList &list);
    static Kind TokenKind(QStringView token);
    // The name after "<" (and a "/" or "?") up to the first blank, without a
    // trailing "/" or "?". In tags, a blank is any character up to U+0020, so
    // tags broken over lines read as well.
    static QString TagName(QStringView token);
    // Appends every name="value" attribute of the tag, each following a blank,
    // without blanks around "=", the value in double quotes (single quotes are
    // not recognised). Values are unescaped (UnescapeLessThan, or in the
    // standard form UnescapeXmlEntities) and stored with AddString.
    static void ParseAttributes(QStringView token, TXMLAttributeList &attributes,
                                TXMLEscaping escaping = TXMLEscaping::AtCodes);
};

// How the bytes of a stream are read as text.
enum class TXMLEncoding { Utf16, Ansi };

class TXMLDocument {
public:
    explicit TXMLDocument(bool compact = false);

    // false: indented output with CR LF line ends; true: all on one line.
    bool Compact() const { return compact_; }
    void SetCompact(bool compact) { compact_ = compact; }

    // The invisible root "RootNode"; its children are the top-level nodes.
    TXMLNode &Root() { return root_; }
    const TXMLNode &Root() const { return root_; }

    // Frees every node under the root.
    void Clear();
    // Clear, then the declaration <?xml version="1.0" encoding="UTF-8"?>;
    // with the standard form, encoding="UTF-16" and that form for writing.
    void NewDocument(TXMLEscaping escaping = TXMLEscaping::AtCodes);
    // The form the document is written in: the one NewDocument chose, or the
    // one the loaded text's declaration names; the older form after Clear.
    TXMLEscaping Escaping() const { return escaping_; }

    // Reads the whole file as UTF-16 (LoadFromStream). A file that is missing
    // or cannot be read leaves the document empty and gives false.
    bool LoadFromFile(const QString &fileName);
    void LoadFromStream(QIODevice &stream);
    // Reads the stream from its start: LoadUnicode for Utf16, else LoadAnsi.
    void LoadFromStreamAs(QIODevice &stream, TXMLEncoding encoding);
    // The stream's bytes (from its start) as UTF-16 LE; a leading FF FE is
    // skipped, an odd last byte ignored.
    void LoadUnicode(QIODevice &stream);
    // The stream's bytes (from its start) as 8-bit text: UTF-8 when valid,
    // else Windows-1252.
    void LoadAnsi(QIODevice &stream);
    // Clear, then parse the text. Never fails: bad input yields the part of
    // the tree read before the problem (IsComplete tells whether there was
    // one).
    void LoadFromText(QStringView text);
    // Whether the last parse read the whole text: every tag ended by its
    // ">", no end tag that did not match, every element closed, nothing but
    // blanks after the last tag.
    // False for a file cut short. True for a document built or cleared in
    // memory.
    bool IsComplete() const { return complete_; }

    // Writes FF FE and GetText as UTF-16 LE, replacing the file. False when
    // the file cannot be written; an existing file then stays as it was.
    bool SaveToFile(const QString &fileName, bool urlEncoded = false,
                    const QString &header = QString()) const;
    // Empties the stream (a buffer or file; any other device is written at
    // its position) and writes FF FE and GetText as UTF-16 LE. False when not
    // every byte was written.
    bool SaveToStream(QIODevice &stream, bool urlEncoded = false,
                      const QString &header = QString()) const;
    // The header followed by the written top-level nodes, which are
    // URL-encoded when asked (the header never is).
    QString GetText(bool urlEncoded = false, const QString &header = QString()) const;

    // FindPath from the root: "Results.Result" is the first Result below the
    // first top-level Results.
    TXMLNode *FindNode(const QString &path) const { return root_.FindPath(path); }

private:
    void Parse(QStringView text);

    bool compact_;
    bool complete_ = true;
    TXMLEscaping escaping_ = TXMLEscaping::AtCodes;
    TXMLNode root_;
};

// Escaping of element texts: "<" becomes "@3C", and an "@" that the reader
// would otherwise take for the start of an escape becomes "@40" (see
// UnescapeLessThan). Blanks and control characters (U+0000 to U+0020) at
// either end of the text, which the reader trims from a text as it stands
// in the file, become "@" and their two upper-case hexadecimal digits
// ("@09" a tab, "@20" a blank), so that they come back (see UnescapeText).
QString EscapeLessThan(const QString &text);
// Escaping of attribute values: as EscapeLessThan, and in addition the double
// quote becomes "@22" and ">" becomes "@3E".
QString EscapeAttributeValue(const QString &text);
// Decodes exactly the four sequences "@22", "@3C", "@3E" and "@40" (upper-case
// digits) into '"', '<', '>' and '@', in texts and attribute values alike.
// Every other "@" is an ordinary character.
QString UnescapeLessThan(QStringView text);
// An element text as EscapeLessThan wrote it: the codes "@00" to "@20" at
// its start and at its end (of blanks and control characters, which the
// writer puts only there) decoded, and the rest by UnescapeLessThan. Older
// files read as before, but a text that began or ended with such a literal
// sequence, which no writer of the program escaped, now reads decoded.
QString UnescapeText(QStringView text);

// Standard XML escaping of an element text: "&", "<", ">" and CR as
// references, and tab, LF and blank at either end of the text (which
// readers trim) too; the characters XML 1.0 forbids even as references (C0
// controls but tab, LF and CR, half a surrogate pair, U+FFFE, U+FFFF) as
// "_xHHHH_", and an underscore that would start such an escape as
// "_x005F_".
QString EscapeXmlText(QStringView text);
// Standard XML escaping of an attribute value (in double quotes): as
// EscapeXmlText, and the double quote, LF and tab as references too.
QString EscapeXmlAttribute(QStringView text);
// Decodes the five predefined entities and decimal and hexadecimal character
// references (of characters a document may hold); anything else after "&"
// stays as written. No other entity is ever expanded.
QString UnescapeXmlEntities(QStringView text);
// A text or attribute value of the standard form as it was before
// EscapeXmlText or EscapeXmlAttribute: the references decoded, then the
// escapes "_xHHHH_" of the characters those write so, "_x005F_" only where
// it stands before another escape, as those write it (any other "_x" stays
// as written).
QString UnescapeXmlText(QStringView text);

// One node as written to a file, with its subtree; each node's output ends
// with CR LF unless compact. Depth 0 is a top-level node.
QString WriteXmlNode(bool compact, int depth, const TXMLNode &node,
                     TXMLEscaping escaping = TXMLEscaping::AtCodes);

// A blank becomes "+"; '"', '#', '%', '*', '+', '<', '=', '>', every
// character below U+0020 and every UTF-16 unit above U+20AB become "%" and the
// upper-case hexadecimal code with at least two digits (U+20AC is "%20AC").
QString UrlEncode(const QString &text);
