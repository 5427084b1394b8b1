#pragma once
// The prepared jury texts of the result correction: one INI section per
// template in Config/Race/CorrectionText.ini (UTF-16 like every settings
// file), read only, never written:
//
//   [Dangerous]
//   Name=Dangerous driving
//   TextKey=12700        ; language text id of the jury text
//   Position=1           ; order in the menu, ascending
//
// The templates come in Position order; equal positions keep the order of
// the file. A missing file gives no templates; so does a file that cannot
// be read (LastError tells why). A section without a text id (TextKey
// missing, 0 or no number) has no text to offer and is left out.
//
// Kind 1, Config/Race/PunishmentText.ini, is known but not used.
//
// Main thread only.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TTextTemplate {
public:
    QString Name;
    QString Key;         // the section name
    int32_t TextKey = 0; // language text id
    int32_t Position = 0;
};

class TTextTemplateManager {
public:
    enum TKind { tkCorrection = 0, tkPunishment = 1 };

    // programFolder: the folder the file path is relative to (with or
    // without a separator at its end).
    explicit TTextTemplateManager(int kind, const QString &programFolder = QString());

    // "Config/Race/CorrectionText.ini" or "Config/Race/PunishmentText.ini".
    static QString RelativeFileName(int kind);
    // The file under the program folder.
    QString FileName() const;
    int Kind() const { return m_kind; }

    // Frees the templates held and reads the file again; false when the file
    // exists but could not be read (no templates then).
    bool Load();
    int Count() const { return static_cast<int>(m_items.size()); }
    // The template at the index; none outside the list.
    TTextTemplate *GetItem(int index) const;
    void Clear() { m_items.clear(); }
    // Why the last Load found nothing it could read; empty otherwise.
    const QString &LastError() const { return m_lastError; }

private:
    int m_kind;
    QString m_programFolder;
    std::vector<std::unique_ptr<TTextTemplate>> m_items;
    QString m_lastError;
};
