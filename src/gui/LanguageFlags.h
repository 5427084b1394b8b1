#pragma once
// Countries and their flags for the language dialogs.
//
// A language shows the flag of a country. Languages.ini, the language list
// and the [Metadata] ImageIndex of a language file store that flag as an
// image index; the [Metadata] ISO2 key of a language file names the country
// by its two-letter code. The country table below ties the three together:
// two-letter code, image index and English country name.
//
// Image indexes are stored in files, so they are fixed for good: an index is
// never renumbered or given to another country. The built-in languages store
// 55 (DE), 74 (FR), 76 (GB) and 110 (IT); the codes from GD on therefore
// start at 80, and 77 to 79 belong to no country. Index 0 and negative
// indexes (a language without a country) show no flag. A country added later
// takes the next index above the largest one in use.
//
// The pictures (PNG, 16 × 11 pixels, a few narrower or one pixel higher) lie
// in Images/Flags/ of the program folder as <code in lower case>.png; the
// build copies them there from the flag image package. A missing or
// unreadable picture draws no flag.
//
// Main thread only (pictures).

#include <QComboBox>
#include <QHash>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <span>

// One country of the table.
struct TCountryEntry {
    const char *Code;    // ISO 3166 two-letter code in upper case
    int32_t ImageIndex;  // the stored flag index
    const char *Name;    // English name (UTF-8)
};

// The countries, sorted by code.
std::span<const TCountryEntry> CountryTable();
// The flag index of a two-letter code (exact comparison: "GB", not "gb");
// -1 for a code the table does not have.
int32_t FlagIndexOfCode(const QString &code);
// The code of a flag index; empty for an index no country has.
QString CountryCodeOfIndex(int32_t imageIndex);
// The English name of a code; empty for a code the table does not have.
QString CountryNameOfCode(const QString &code);

// The flag pictures by image index.
class TFlagImageList {
public:
    // programFolder: with or without a trailing '/'.
    explicit TFlagImageList(const QString &programFolder);

    // The program folder followed by "Images/Flags/".
    QString FlagFolder() const { return m_folder; }
    // The picture of the index, read once; a null pixmap for an index without
    // country or picture.
    QPixmap Flag(int32_t imageIndex) const;

    // The size of most pictures, and of the flag icons in the combo boxes.
    static constexpr int Width = 16;
    static constexpr int Height = 11;

private:
    QString m_folder;
    mutable QHash<int32_t, QPixmap> m_cache;
};

// The country combo box: every country of the table by its English name,
// each with its flag; the item data is the two-letter code. Nothing is
// selected after filling.
class TTerritoryBox : public QComboBox {
    Q_OBJECT
public:
    explicit TTerritoryBox(QWidget *parent = nullptr);

    void Fill(const TFlagImageList &flags);
    // Selects the country of that code (exact comparison); selects none for
    // a code the box does not have. True when a country was selected.
    bool SelectCode(const QString &code);
    // The selected country's code; empty when none is selected.
    QString SelectedCode() const;
    // The selected country's flag index; -1 when none is selected.
    int32_t SelectedImageIndex() const;
};
