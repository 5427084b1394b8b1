#pragma once
// Fills a text template line by line and saves the result as a UTF-16 file.
// The report pages are built with it.
//
// A template line may hold two kinds of placeholders:
// - language placeholders "[$TEXT=<hex id>]", replaced by the text of that id
//   from the text source (the report language), trimmed of blanks at both ends;
// - named placeholders: any text from "[$" up to and including the next "]",
//   replaced by the value of the first pair with exactly that placeholder
//   (letter case counts), or removed when no pair has it.
// See Execute for the order and the rules of nested expansion.

#include "common/FileUtils.h"
#include "common/TextSource.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TKeyValuePair {
    QString Placeholder; // the full text, "[$" and "]" included
    QString Value;
};

class TTextReplacer {
public:
    // Language placeholders are looked up in `texts`, which must outlive the
    // replacer.
    explicit TTextReplacer(const ITextSource &texts);

    // Clears everything, then reads the template file (encoding by its
    // byte-order mark). False when the file cannot be read.
    bool LoadTemplate(const QString &file);
    // Several pairs may share a placeholder; the first one counts.
    void AddPair(const QString &placeholder, const QString &value);
    // Rebuilds the result lines from the source lines.
    void Execute();
    // Writes the result lines as UTF-16 LE with byte-order mark and CR LF line
    // ends, replacing the file even when it was read-only, and leaves the file
    // writable. False when it cannot be written; a file that existed is then
    // left as it was, and the cause goes to *error (when given).
    bool SaveResult(const QString &file, QString *error = nullptr, TFlushToDisk flush = TFlushToDisk::Yes) const;
    void Clear();

    const TKeyValuePair *FindPair(const QString &placeholder) const;

    QStringList &SourceLines() { return FSourceLines; }
    const QStringList &ResultLines() const { return FResultLines; }

    // The text between the first start mark and the first end mark after it;
    // empty when either is missing.
    static QString ExtractBetween(const QString &line, const QString &startMark, const QString &endMark);
    // The same span with both marks included.
    static QString ExtractToken(const QString &line, const QString &startMark, const QString &endMark);

private:
    struct TExpansion;
    void ExpandTexts(QStringView text, TExpansion &expansion, QList<int> &chain, QString &out) const;
    void ExpandNamed(QStringView text, TExpansion &expansion, QStringList &chain, QString &out) const;

    const ITextSource &FTexts;
    QStringList FSourceLines;
    QStringList FResultLines;
    QList<TKeyValuePair> FPairs;
};
