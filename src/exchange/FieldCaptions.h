#pragma once
// Field captions and the match list of table imports.
//
// Table files show database field names to the user through captions: a
// fixed table maps a column name to a text id, and the caption is that text
// in the user's language. TFieldUtility holds the look-up; the grid of table
// files (GridData.h) names exported columns by it, and TMatchList, the
// destination fields of a CSV or Excel import with the source column matched
// to each, shows it.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ITextSource;

class TFieldUtility {
public:
    // Captions come from these texts; none gives every name as its own
    // caption.
    explicit TFieldUtility(const ITextSource *texts = nullptr) : m_texts(texts) {}
    virtual ~TFieldUtility() = default;

    // The caption of a database field: the text of its caption id when the
    // name (exact case) is in the caption table, else the name itself.
    QString GetFieldCaption(const QString &fieldName) const;
    // The caption id of a field, 0 when the name is not in the table.
    static int CaptionTextId(const QString &fieldName);
    // Every field name of the caption table, in table order.
    static QStringList CaptionedFields();

    const ITextSource *Texts() const { return m_texts; }
    void SetTexts(const ITextSource *texts) { m_texts = texts; }

private:
    const ITextSource *m_texts;
};

// One destination field of an import and the source column matched to it.
class TMatchItem {
public:
    // The matched column of the source file; empty while unmatched.
    QString Source;
    // The database column name of the destination field.
    QString FieldName;
    // The field's caption when it was added.
    QString Caption;
};

class TMatchList : public TFieldUtility {
public:
    // The answer of GetMappedSource for a field without a matched column.
    static const QString kNoSource; // "<!>"

    explicit TMatchList(const ITextSource *texts = nullptr);
    ~TMatchList() override;

    void Clear();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // None at or beyond the count.
    TMatchItem *GetItem(int index) const;

    // Appends the field (empty source, its caption) when it is importable
    // for the data kind and answers its index; -1 and nothing added
    // otherwise.
    int AddFieldOfKind(const QString &fieldName, int dataKind);
    // AddFieldOfKind with data kind 43, which excludes no licence field.
    int AddField(const QString &fieldName);
    // False for keys, sync and internal fields, pictures and the like, and
    // for the data kinds 24 (participant list) and 41 (persons with their
    // registrations) also for the five licence fields. Exact names.
    static bool IsImportableField(const QString &fieldName, int dataKind);

    // The first unmatched entry whose field name equals the name when both
    // are upper-cased; none when there is none.
    TMatchItem *FindUnmatched(const QString &fieldName) const;
    // The source of the occurrence-th entry (from 1) of that exact field
    // name when it is matched, else kNoSource.
    QString GetMappedSource(const QString &fieldName, int occurrence = 1) const;

private:
    std::vector<std::unique_ptr<TMatchItem>> m_items;
};
