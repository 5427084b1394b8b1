#pragma once
// The CSV and Excel level of the import chain: master data and participant
// lists from CSV/TXT files, the first sheet of an Excel 97-2003 workbook and
// association packages (a ZIP with info.ini and a ciphered CSV).
//
// Two phases, both on the main thread:
//   1. Prepare (PrepareText, PrepareExcel, PrepareAssociationPackage): the
//      source is read into the grid (its columns are the file's first line)
//      and the grid's match list gets the destination fields of the job's
//      data kind, so the import dialog can pair columns with fields (by
//      hand, by caption or by a mapping file).
//   2. Run (RunRows, inside the import factory's one transaction): every
//      row becomes an entity, filled column by column through the pairing,
//      and is merged by the job's merge flags. A fault ends the run and the
//      factory rolls everything back.
//
// Values are read through TGridRecord::GetValue(field, fallback): an
// unpaired field or a cell that does not convert gives the fallback.

#include "exchange/ImportBase.h"

#include <QVariant>

#include <functional>
#include <memory>

class TGridData;
class TGridRecord;
class TMatchList;

class TImportCSVFile : public TImportBaseFile {
public:
    explicit TImportCSVFile(TImportServices services);
    ~TImportCSVFile() override;

    void Reset() override;

    // The grid of the prepared source: its columns, match list and rows.
    TGridData &Grid();
    const TGridData &Grid() const;

    // Import kind 2: the job's file split at the first character of the
    // settings' [Import] Field Delimiter (default ";"). False, with the
    // cause in PrepareError, when the file cannot be read, holds no text
    // (empty, a byte-order mark or blank lines only), is no text file or
    // goes beyond the grid's limits, or the data kind has no table here;
    // the grid is then empty (never the last file's).
    bool PrepareText(TDataImport &job);
    // Import kind 3: the first sheet of the job's workbook. A file that is
    // no Excel 97-2003 workbook is reported ("Data Manager", text 8000, the
    // cause added) and answers true with no columns and the full match list.
    bool PrepareExcel(TDataImport &job);
    // Import kind 5: the package's info.ini must say Association=ZOV; its
    // FileName names the entry (an entry name only, read into memory, never
    // a path) whose lines are deciphered when Encrypted; Version and
    // Encrypted go into the job, whose data kind becomes 42. The match list
    // gets "users:<column>" for every person column, then "clubs:<column>",
    // each paired with the file column of that name (or of the name without
    // its prefix), as no page pairs them by hand.
    bool PrepareAssociationPackage(TDataImport &job);
    // Why the last prepare failed or what it reported; empty after success.
    const QString &PrepareError() const { return m_prepareError; }
    // A prepare of the file that a failure broke off (the memory ran out,
    // or another error whose text is given): the grid emptied of whatever it
    // held of the file, the cause kept naming the file; false.
    bool PrepareBrokenOff(const QString &fileName, bool outOfMemory, const QString &error);

    // The destination fields of a data kind, in the order of the database's
    // columns (tracks: track, then g_scheme; 24 and 41: the person's, then
    // the registration's without user_id; 42: "users:" then "clubs:"),
    // without the fields the match list never offers. False when the data
    // kind has no table here or a table is missing from the database.
    bool FillMatchList(TMatchList &matches, int dataKind) const;

    // The rows of the prepared source by the job's data kind, with the merge
    // flags. A grid without rows imports nothing and says so (a warning
    // system message and the import log); a grid whose columns are paired
    // with no field is refused with TImportError, as each of its rows would
    // hold nothing but defaults. Raises TImportError, TImportCancelled and
    // database errors to the factory. Person rows without a last and a
    // first name are refused (skipped new, a line in the import log).
    bool RunRows(int flags);

    // ---- Row routines (grid, merge flags, set-total) --------------------------
    void ImportUsers(TGridData &grid, int flags, bool setTotal);        // 0
    void ImportUserAdds(TGridData &grid, int flags, bool setTotal);     // 1
    void ImportClubs(TGridData &grid, int flags, bool setTotal);        // 2
    void ImportSections(TGridData &grid, int flags, bool setTotal);     // 3
    void ImportHosts(TGridData &grid, int flags, bool setTotal);        // 16
    void ImportTracks(TGridData &grid, int flags, bool setTotal);       // 17
    void ImportFrequencies(TGridData &grid, int flags, bool setTotal);  // 19
    void ImportParticipantList(TGridData &grid, int flags, bool setTotal); // 24
    void ImportCountries(TGridData &grid, int flags, bool setTotal);    // 32
    void ImportTeams(TGridData &grid, int flags, bool setTotal);        // 38
    void ImportBlocks(TGridData &grid, int flags, bool setTotal);       // 39
    void ImportUserData(TGridData &grid, int flags, bool setTotal);     // 41
    void ImportAssociationMembers(TGridData &grid, int flags, bool setTotal); // 42

protected:
    // ---- The frame every row routine shares ---------------------------------
    // The status text "Importing CSV Data..." and, with setTotal, the
    // progress total = the grid's rows.
    void BeginGridRows(const TGridData &grid, bool setTotal, const QString &statusText);
    // BeginGridRows, then `fill` for every row of the grid, each followed by
    // EndRow (which may stop the run).
    void RunGridRows(TGridData &grid, bool setTotal, const QString &statusText,
                     const std::function<void(TGridRecord &)> &fill);
    // The G scheme of a track row, merged for the track of that key (0 when
    // no track stands for the row).
    void ImportTrackScheme(TGridRecord &row, uint32_t trackKey, int flags);
    // A person needs a last or a first name that is not blank; a row
    // without one is never stored.
    static bool HasPersonName(const QString &lastName, const QString &firstName);
    // A person row without any name: counted as skipped new and logged
    // with its row number (from 1).
    void RefuseNamelessRow(int row);

private:
    // Empties the grid, sets its value formats from the settings and the
    // channel look-up from the master frequencies.
    void ResetGrid();
    void ApplyGridFormat();
    // The text of that id with the value filled in.
    QString CauseText(int textId, const QVariant &value) const;
    // A failed prepare: the cause kept, the grid emptied; false.
    bool PrepareFailed(const QString &cause);
    // The lines of a package's data entry into the grid: deciphered when
    // enciphered, every double quote removed, split at the separator; the
    // first line gives the columns.
    // False, with the cause in the grid's LastError, beyond the grid's
    // limits.
    bool LoadPackageLines(const QString &entryName, const QByteArray &bytes, bool enciphered, QChar separator);
    // Pairs every match item with the file column of its name ("users:x"),
    // else of its name without the prefix ("x"), letter case ignored.
    void PairPackageColumns();
    QChar FieldSeparator() const;

    // The persons-with-entries rows without their frame (the participant
    // list runs them first).
    void RunUserDataRows(TGridData &grid, int flags);

    std::unique_ptr<TGridData> m_grid;

protected:
    // Why the last preparation failed (PrepareError).
    QString m_prepareError;
    // What the organiser was told about the file read (rows left out); it
    // goes into the import log of the run as well.
    QString m_prepareNotice;
};
