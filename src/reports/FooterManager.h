#pragma once
// The footer fields of the printed report pages (Config/Report/Footer.ini):
// each field is one cell of the footer line with its width and alignment.
//
// For now the fields are those added to the manager (Load reads nothing);
// reading them from the file, with their texts, comes with the report engine.

#include <QString>

#include <memory>
#include <vector>

class TReport_FooterItem {
public:
    // Align modes.
    static constexpr int AlignLeft = 0;
    static constexpr int AlignCenter = 1;
    static constexpr int AlignRight = 2;

    TReport_FooterItem(const QString &text, int width, int align, bool enabled)
        : m_text(text), m_width(width), m_align(align), m_enabled(enabled) {}

    bool Enabled() const { return m_enabled; }

    // The field's table cell: the text trimmed, "&nbsp;" when it is empty,
    // in a "footer" cell of the field's width in percent, aligned by its
    // mode; empty for an unknown mode.
    QString BuildCell() const;

private:
    QString m_text;
    int m_width;
    int m_align;
    bool m_enabled;
};

class TReport_FooterManager {
public:
    TReport_FooterManager() = default;
    TReport_FooterManager(const TReport_FooterManager &) = delete;
    TReport_FooterManager &operator=(const TReport_FooterManager &) = delete;

    // Will read Config/Report/Footer.ini; does nothing yet.
    void Load() {}

    void AddItem(std::unique_ptr<TReport_FooterItem> item) { m_items.push_back(std::move(item)); }
    int Count() const { return int(m_items.size()); }
    // The field at the index; none past the end.
    const TReport_FooterItem *GetItem(int index) const;

private:
    std::vector<std::unique_ptr<TReport_FooterItem>> m_items;
};
