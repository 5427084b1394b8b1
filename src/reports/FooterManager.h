#pragma once
// The footer fields of the printed report pages (Config/Report/Footer.ini):
// each field is one cell of the footer line with its width in percent of the
// page and its alignment. Its value may hold "[DATE]", "[TIME]",
// "[DATETIME]" (now, in the settings' formats), the loaded event's officials
// ("[RACEDIRECTOR]", "[TIMEKEEPER]", "[SPORTCOMMISSION]",
// "[TECHNICALINSPECTION]", "[CUSTOMFIELD]") and "[PAGE]", "[TOTAL]", which the
// page-footer printing fills. Its pattern holds "[T-KEY]" (a report text),
// "\n" for a line break and one "%s" for the value.
//
// Values are shown as text: what the user typed and the officials' names are
// escaped; rendering never fails. Main thread only.

#include "reports/ReportFieldList.h"

#include <QDateTime>
#include <QString>

class TReport_FooterItem : public TReport_FieldItem {
public:
    // Align modes.
    static constexpr int AlignLeft = 0;
    static constexpr int AlignCenter = 1;
    static constexpr int AlignRight = 2;

    explicit TReport_FooterItem(IReport_Services &services);

    // Width of the cell in percent of the page width.
    int GetWidth() const { return m_width; }
    void SetWidth(int width) { m_width = width; }
    uint8_t GetAlignMode() const { return m_alignMode; }
    void SetAlignMode(uint8_t mode) { m_alignMode = mode; }

    // The field's text: the pattern, its "\n" as "<br/>" and "[T-KEY]" as
    // the report text, with "%s" filled by the value whose placeholders are
    // replaced (the date and time of `now`).
    QString GetText() const;
    QString GetText(const QDateTime &now) const;
    // The field's table cell: the text trimmed, "&nbsp;" when it is empty,
    // in a "footer" cell of the field's width, aligned by its mode; empty
    // for an unknown mode.
    QString BuildCell() const;
    QString BuildCell(const QDateTime &now) const;

    // "25 %".
    QString GetWidthText() const;
    // The report text "Left", "Centre" or "Right"; empty for an unknown mode.
    QString GetAlignText() const;

protected:
    void ReadFrom(const TIniFile &ini, const QString &section) override;
    void WriteTo(TIniFile &ini, const QString &section) const override;

private:
    int m_width = 0;
    uint8_t m_alignMode = AlignLeft;
};

class TReport_FooterManager : public TReport_FieldList {
public:
    explicit TReport_FooterManager(IReport_Services &services);

    // The report page editor's cancel: frees every field and loads again.
    void Reload();
    // Frees every field.
    void Clear();

    // Appends a new field with position Count() + 1 and all defaults.
    TReport_FooterItem *AddItem();
    // The field at the index (deleted ones included); none past the end.
    TReport_FooterItem *GetItem(int index) const;
    // The n-th field (from 0) whose state is normal; none past the end.
    TReport_FooterItem *GetActiveItem(int n) const;
    // The field's index in the list (deleted ones counted); -1 when it is
    // not one of this list's.
    int IndexOf(const TReport_FooterItem *item) const;
    // Marks the field deleted: it stays in the list, hidden from the
    // editor, until the next Save erases its section (or a Reload brings it
    // back). Nothing is written now.
    void MarkDeleted(TReport_FooterItem *item);

protected:
    std::unique_ptr<TReport_FieldItem> CreateItem() override;
};
