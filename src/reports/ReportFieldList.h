#pragma once
// What the header fields (Config/Report/Header.ini) and the footer fields
// (Config/Report/Footer.ini) of the report pages share: a field with its key,
// position, texts and flags, and the ordered list of fields with loading,
// sorting, renumbering, saving and deleting.
//
// Each field is one section of its file; the section name is the field's key,
// the decimal millisecond tick at the moment the field was first saved (taken
// again until no other field has it). The report page editor marks a field
// deleted; the next save removes it from the file and from the list. A save
// that cannot be written (the folder cannot be made, a full disk, a read-only
// file) answers false, is reported under the manager's title and keeps every
// pending change, so that the next save tries again. Main thread only.

#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class IReport_Services;
class TIniFile;

class TReport_FieldItem {
public:
    enum State : uint8_t { StateNormal = 0, StateDeleted = 1 };

    explicit TReport_FieldItem(IReport_Services &services);
    virtual ~TReport_FieldItem();
    TReport_FieldItem(const TReport_FieldItem &) = delete;
    TReport_FieldItem &operator=(const TReport_FieldItem &) = delete;

    // The section name in the file; empty until the field was first saved.
    const QString &GetKey() const { return m_key; }

    int GetTextKey() const { return m_textKey; }
    void SetTextKey(int id) { m_textKey = id; }
    int GetDisplayKey() const { return m_displayKey; }
    void SetDisplayKey(int id) { m_displayKey = id; }
    // 1-based position in the line.
    int GetPos() const { return m_pos; }
    void SetPos(int pos) { m_pos = pos; }
    const QString &GetFieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name) { m_fieldName = name; }
    // The pattern (the file's FieldKey).
    const QString &GetPattern() const { return m_pattern; }
    void SetPattern(const QString &pattern) { m_pattern = pattern; }
    const QString &GetValue() const { return m_value; }
    void SetValue(const QString &value) { m_value = value; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsSystemItem() const { return m_systemItem; }
    void SetSystemItem(bool system) { m_systemItem = system; }
    uint8_t GetState() const { return m_state; }
    void SetState(uint8_t state) { m_state = state; }
    bool IsDeleted() const { return m_state == StateDeleted; }

    // The editor's name of the field: the report text of the display key,
    // or the field name when the display key is 0 or less.
    QString GetCaption() const;
    // GUI text "Yes" / "No" of the enabled flag.
    QString GetEnabledText() const;
    // "S" for a field shipped with the program, "U" for a user's field.
    QString GetOriginText() const;

protected:
    friend class TReport_FieldList;

    // The field's keys from its section / all its keys into its section, in
    // the writing order of its file.
    virtual void ReadFrom(const TIniFile &ini, const QString &section) = 0;
    virtual void WriteTo(TIniFile &ini, const QString &section) const = 0;
    // The keys both kinds read alike.
    void ReadCommon(const TIniFile &ini, const QString &section);
    // The keys both kinds write alike: FieldPos, TextKey, DisplayKey and
    // FieldKey; Enabled and SystemItem (each pair in this order).
    void WritePlacement(TIniFile &ini, const QString &section) const;
    void WriteFlags(TIniFile &ini, const QString &section) const;

    IReport_Services &m_services;
    QString m_key;
    int m_textKey = 0;
    int m_displayKey = 0;
    int m_pos = 0;
    QString m_fieldName;
    QString m_pattern;
    QString m_value;
    bool m_enabled = true;
    bool m_systemItem = false;
    uint8_t m_state = StateNormal;
};

class TReport_FieldList {
public:
    // `fileName` relative to the program folder ("Config/Report/Header.ini");
    // `title` names the manager in the reports of a failed save.
    TReport_FieldList(IReport_Services &services, const QString &fileName, const QString &title);
    virtual ~TReport_FieldList();
    TReport_FieldList(const TReport_FieldList &) = delete;
    TReport_FieldList &operator=(const TReport_FieldList &) = delete;

    // Frees every field, reads the file (a missing or unreadable file gives
    // no fields), sorts by position (equal positions keep file order) and
    // renumbers, saving when a position changed.
    void Load();
    // Carries out the pending changes, from the last field to the first:
    // writes every normal field (a new one gets its key), erases the
    // sections of deleted fields and frees them. The file is written whole
    // once. False (reported, nothing changed in the list) when it cannot be
    // written; true when there was nothing to write.
    bool Save();
    // Position = 1-based list position; saves when any changed. False only
    // when that save failed.
    bool Renumber();
    // Moves a field and renumbers every position; does not save. Indexes out
    // of range do nothing.
    void MoveItem(int fromIndex, int toIndex);
    // Erases the field's section from the file at once, then frees the field
    // and removes it from the list; a field never saved writes nothing. When
    // the file cannot be written the field stays in the list, marked deleted,
    // for the next save, and the answer is false.
    bool DeleteItem(TReport_FieldItem *item);

    // All fields, deleted ones included.
    int Count() const { return int(m_items.size()); }
    // Fields whose state is normal.
    int ActiveCount() const;

    const QString &FilePath() const { return m_filePath; }

protected:
    virtual std::unique_ptr<TReport_FieldItem> CreateItem() = 0;

    TReport_FieldItem *ItemAt(int index) const;
    TReport_FieldItem *ActiveItemAt(int n) const;
    // Appends a new field at position Count() + 1.
    TReport_FieldItem *AppendNew();
    void FreeItems() { m_items.clear(); }

    IReport_Services &m_services;

private:
    // Positions follow the list; true when any changed.
    bool RenumberPositions();
    // A key that is not in `used` (the keys of the list and those made so
    // far) nor a section of the file; added to `used`.
    QString MakeKey(const TIniFile &ini, QSet<QString> &used) const;
    bool WriteFile(TIniFile &ini);

    QString m_filePath;
    QString m_title;
    std::vector<std::unique_ptr<TReport_FieldItem>> m_items;
};
