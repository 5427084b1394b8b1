#pragma once
// The header fields of the result pages (Config/Report/Header.ini): the
// one-line summary in a page's header (section, race term, start mode, race
// time, condition, confirmed, counted ...). Each field is a pattern with
// "[T-KEY]" (a report text, cut before its ":") and one "%s" or "%d" for the
// value the page supplies under the field's name.
//
// A page clears the values, sets its own and asks for the header line. The
// values go into the line as they are given: a page hands data texts (a
// section's name) in escaped for the page (ReportDataText). Rendering never
// fails: patterns are filled with FillPlaceholders, never as a C format. Main
// thread only.

#include "reports/ReportFieldList.h"

#include <QHash>
#include <QString>

class TReport_HeaderItem : public TReport_FieldItem {
public:
    explicit TReport_HeaderItem(IReport_Services &services);

    // The field's text for the page: the pattern with "[T-KEY]" replaced,
    // "%s" filled with the value as text and "%d" with the value read as a
    // whole number (0 when it is none).
    QString GetText() const;

protected:
    void ReadFrom(const TIniFile &ini, const QString &section) override;
    void WriteTo(TIniFile &ini, const QString &section) const override;
};

class TReport_HeaderManager : public TReport_FieldList {
public:
    explicit TReport_HeaderManager(IReport_Services &services);

    // The report page editor's cancel: frees every field and loads again.
    void Reload();
    // Empties the value map; with `freeFields` also frees every field.
    void Clear(bool freeFields = false);
    // Stores the page's value under the field name; an empty name or an
    // empty value keeps what the map had.
    void SetValue(const QString &name, const QString &value);
    // The page's value under the name; empty when none.
    QString GetValue(const QString &name) const;
    // The texts of the enabled fields in list order, joined by " / ".
    QString BuildHeaderLine();

    // Appends a new field with position Count() + 1 and all defaults.
    TReport_HeaderItem *AddItem();
    // The field at the index (deleted ones included); none past the end.
    TReport_HeaderItem *GetItem(int index) const;
    // The n-th field (from 0) whose state is normal; none past the end.
    TReport_HeaderItem *GetActiveItem(int n) const;
    // The field's index in the list (deleted ones counted); -1 when it is
    // not one of this list's.
    int IndexOf(const TReport_HeaderItem *item) const;
    // Marks the field deleted: it stays in the list, hidden from the
    // editor, until the next Save erases its section (or a Reload brings it
    // back). Nothing is written now.
    void MarkDeleted(TReport_HeaderItem *item);

    static const QString &Separator();

protected:
    std::unique_ptr<TReport_FieldItem> CreateItem() override;

private:
    QHash<QString, QString> m_values;
};
