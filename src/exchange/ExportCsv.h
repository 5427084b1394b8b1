#pragma once
// The table level of the export chain: one kind of data (persons,
// registrations, clubs, teams, sections, organisers, tracks, countries,
// frequencies, blocks, the open event's participants or rankings) as a flat
// table in a CSV file or an Excel 97-2003 workbook.
//
// The export wizard prepares the columns of the chosen kind (PrepareColumns)
// and lets the user untick some; a run then fills one grid record per row,
// each value under the column of its field, and saves the marked columns.
// Text files show values in their display form ([Format] words and
// patterns).

#include "exchange/ExportBase.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TGridData;
class TQOR_User;
class TQOR_UserAdds;

class TExportCSVFile : public TExportBaseFile {
public:
    explicit TExportCSVFile(TImportServices services);
    ~TExportCSVFile() override;

    // The grid: the prepared columns with their export marks, and the
    // records of the current run.
    TGridData &Grid() { return *m_grid; }
    const TGridData &Grid() const { return *m_grid; }

    // Clears the grid and adds the columns of the kind (3 to 17), each
    // named by its field's caption and marked. False when that failed.
    bool PrepareColumns(int exportKind);

    // Kinds 14 to 17 read the open event: EnsureActiveEvent.
    void BeginExport();

    // One grid record per row of the kind; RecordStep after every list
    // item (for tracks after every track, at its host's position).
    void ExportUsers();                // 3
    void ExportPilots();               // 4
    void ExportUserData();             // 5
    void ExportClubs();                // 6
    void ExportTeams();                // 7
    void ExportSections();             // 8
    void ExportHosts();                // 9
    void ExportTracks();               // 10
    void ExportCountries();            // 11
    void ExportFrequencies();          // 12
    void ExportBlocks();               // 13
    void ExportParticipants();         // 14
    void ExportQualyRanking();         // 15
    void ExportFinalRanking();         // 16
    void ExportAssociationResults();   // 17
    // The writer of the kind; nothing for a kind outside 3 to 17.
    void ExportKindRows(int exportKind);

    // Write "CSV Export [ddmmyyyyhhnnss].csv" or "XLS Export [...].xls" into
    // the job's target folder (made when missing) and set ResultFile.
    // Raise TExportError with the cause when the folder cannot be made or
    // the file cannot be written (an older file then stays), and for an
    // Excel table of more than 65,535 records before writing anything.
    void SaveCsv();
    void SaveXls();

protected:
    // The file name of a result: prefix, " [", the time stamp, "]" and the
    // extension, in the job's target folder (made when missing; raises
    // otherwise).
    QString ResultPath(const QString &prefix, const QString &extension) const;

    // ---- The rows of a kind, shared by the table and the XML level --------
    enum class TCellForm : uint8_t {
        Text,    // as it stands
        Boolean, // display: the [Format] words; typed: "0"/"1"
        Date,    // display: the [Format] Date pattern; typed: "dd.mm.yyyy"
        Clock,   // always "hh:mm:ss"
        Number,  // decimal
        Day,     // always "dd.mm.yyyy"
        // A duration held in milliseconds: in table files seconds (their
        // captions say so; see LockTimeSecondsText), typed the milliseconds.
        Seconds,
    };
    // One value of a row: the database field it shows and its value.
    struct TExportCell {
        QString Field;
        TCellForm Form = TCellForm::Text;
        QVariant Value;
        // Shown in table files only (the defaults of a track without
        // scheme); an XML record has no element for it.
        bool TableOnly = false;
    };
    using TExportRow = std::vector<TExportCell>;
    using TRowSink = std::function<void(const TExportRow &row)>;

    // The rows of the kind (3 to 17) in their order, each handed to the
    // sink with its cells in the order of the kind's fields (kinds 5 and
    // 14: the person's, then the registration's). Fires the status texts
    // and RecordStep after every list item (every track for kind 10);
    // hidden persons are left out but counted.
    void WalkRows(int exportKind, const TRowSink &sink);
    // The cell's text: typed (XML) or display (CSV, Excel).
    QString CellText(const TExportCell &cell, bool typed) const;
    // What an Excel sheet shows in place of the text: a number, a date or a
    // time, an empty text for no date; none for a text cell.
    static QVariant SheetValue(const TExportCell &cell);
    // The columns of the kind, prepared unless they are already; raises
    // when they cannot be.
    void EnsureColumns(int exportKind);
    // Whether the column that shows the field carries the export mark;
    // false for a field without column.
    bool IsFieldMarked(const QString &fieldName) const;
    // For the kinds that read the open event: EnsureActiveEvent, raising
    // with the cause when it fails.
    void RequireActiveEvent();
    // The name of the kind's data: the XML root element and the Excel
    // sheet ("users", "userdata", "track", ...).
    static QString DataName(int exportKind);

private:
    TExportCell PersonCell(const TQOR_User &person, const QString &field, int exportKind) const;
    TExportCell RegistrationCell(const TQOR_UserAdds &registration, const TQOR_User &person, const QString &field,
                                 int exportKind, const QString &linkDelimiter) const;
    QStringList TableColumns(const QString &table) const;
    void AddKindColumn(const QString &fieldName, int kindArgument);
    void PersonRows(int exportKind, const TRowSink &sink);
    void EventRows(int exportKind, const TRowSink &sink);
    void FillRecord(const TExportRow &row, const QHash<QString, int> &columnOfField);
    void SaveTable(bool excel);

    std::unique_ptr<TGridData> m_grid;
    // The kind the columns were prepared for (-1: none).
    int m_preparedKind = -1;
    // Every prepared field: the name of the column that shows it.
    QHash<QString, QString> m_columnOfField;
    // The fields that made their column; a field whose caption another
    // field had taken already shares that column and gives no value.
    QSet<QString> m_ownsColumn;
};
