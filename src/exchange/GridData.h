#pragma once
// The in-memory table behind table imports and exports: named columns and
// records of variant values, read from a delimited text file or the first
// sheet of an Excel 97-2003 workbook, written to a UTF-16 text file or a new
// workbook. A text file beyond the limits below is refused, not read.
//
// Text files: the first non-empty line holds the column names, every further
// non-empty line one record. Fields are split at the separator; a field that
// starts with a double quote runs to its closing quote ("" inside is one
// quote), so a separator or line break inside quotes stays in the value.
// Written files quote (RFC 4180) only a value that holds the separator or a
// double quote; every other value stays bare, and a line break inside a
// value becomes a blank.
//
// Main thread only.

#include "exchange/FieldCaptions.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCore_Parameter;

// One column of a grid.
class TFieldItem {
public:
    QString Name;
    // 1-based; index + 1 after every add or move.
    int Position = 0;
    // Set while a match-list entry uses the column as its source.
    bool Assigned = false;
    // Only marked columns are exported; on when created.
    bool Export = true;
    // For an export column: the database field it shows (its caption is the
    // name). Empty for a column read from a file.
    QString FieldName;
};

// The column list of a grid.
class TFieldNames {
public:
    TFieldNames();
    ~TFieldNames();
    TFieldNames(const TFieldNames &) = delete;
    TFieldNames &operator=(const TFieldNames &) = delete;

    // Appends with position = count + 1 and answers its index.
    int Add(const QString &name);
    void RemoveLast();
    void Clear();
    int Count() const { return static_cast<int>(m_items.size()); }
    // None beyond the end.
    TFieldItem *Get(int index) const;
    // Exact match, or -1.
    int IndexOf(const QString &name) const;
    // Moves an entry and renumbers every position from 1; nothing for an
    // index out of range.
    void Move(int from, int to);
    int CountUnassigned() const;
    // The n-th entry (from 0) without the assigned mark, or none.
    TFieldItem *GetUnassigned(int n) const;
    // The first unassigned entry whose name equals the name when both are
    // upper-cased, or none.
    TFieldItem *FindUnassigned(const QString &name) const;
    // Clears the assigned mark of the first entry of exactly that name.
    void Unassign(const QString &name);

private:
    std::vector<std::unique_ptr<TFieldItem>> m_items;
};

// How grid values read as booleans, dates, times and frequencies. The
// defaults are those of a fresh settings file.
struct TGridFormat {
    QString TrueWord = QStringLiteral("Ja");
    QString FalseWord = QStringLiteral("Nein");
    QString DateFormat = QStringLiteral("DD.MM.YYYY");
    QChar DateSeparator = QLatin1Char('.');
    QString TimeFormat = QStringLiteral("HH:NN:SS");
    QChar TimeSeparator = QLatin1Char(':');
    // The frequency of a channel number of the master frequencies; false
    // when no frequency has that channel. None: no channel is known.
    std::function<bool(uint32_t channel, uint32_t &frequency)> FrequencyOfChannel;

    // The [Format] words and patterns of the settings.
    static TGridFormat FromParameter(const TCore_Parameter &parameter);
};

// One value of a record.
class TGridField {
public:
    explicit TGridField(QVariant value = QVariant(), const TGridFormat *format = nullptr);

    QVariant Value;
    // Set for a value that is no column of the table (appended by GetValueOf
    // or SetValueByColumn for a field without a column).
    bool Added = false;
    // What a getter answers when the value does not convert.
    QVariant Fallback;
    // The cell a written workbook shows in place of the value (which stays
    // the text of other files): a number, a date or a time, or an empty
    // text for an empty cell. None: the value's own cell.
    QVariant SheetValue;

    // Each getter converts the value, else the fallback, else answers its
    // default; none raises.
    // The value as text, without one pair of enclosing double quotes.
    QString AsString() const;
    int32_t AsInteger() const;
    uint32_t AsCardinal() const;
    // "0"/"1", the true and false words (any case), then the program's
    // boolean words; default false.
    bool AsBoolean() const;
    // By the format's date pattern and separator; default 30.12.1899.
    QDateTime AsDate() const;
    // By the format's time pattern and separator; default 00:00:00.
    QDateTime AsTime() const;
    // Fewer than five characters: a channel number, replaced by its
    // frequency (by the fallback when no frequency has it); else the digits
    // without "." and ",". The replacement stays in the value. Default 0.
    uint32_t AsFrequency();

    // The value as a written file shows it: booleans as the format's words,
    // reals in their shortest text with ".", quotes kept; empty for none.
    QString ValueText() const;

private:
    const TGridFormat &Format() const;

    const TGridFormat *m_format;
};

// One row of a grid. It shares the grid's columns and match list.
//
// The texts of a row read from a file are held packed, one text with the
// ends of its values, until a value of the row is asked for; the values
// then become fields of their own, and RemoveAddedFields packs them again
// while they are still plain texts. A table of a hundred thousand rows so
// holds little more than its characters.
class TGridRecord {
public:
    TGridRecord(const TFieldNames &columns, const TMatchList &matches, const TGridFormat &format);
    ~TGridRecord();
    TGridRecord(const TGridRecord &) = delete;
    TGridRecord &operator=(const TGridRecord &) = delete;

    int GetValueCount() const
    {
        return m_packedEnds.empty() ? static_cast<int>(m_values.size()) : static_cast<int>(m_packedEnds.size());
    }
    // None at or beyond the value count.
    TGridField *GetField(int index) const;

    // Inserts a value at the index when it is not beyond the value count;
    // nothing otherwise. Texts lose their CR LF pairs.
    void InsertText(int index, const QString &text);
    void InsertWord(int index, uint16_t value);
    void InsertInteger(int index, int32_t value);
    void InsertBoolean(int index, bool value);
    void InsertCardinal(int index, uint32_t value);
    // The value of the column of that exact name, replaced by the given one
    // (columns before it that hold no value yet get empty texts); appended
    // as an added value when there is no such column.
    void SetText(const QString &columnName, const QString &text);
    void SetValue(const QString &columnName, const QVariant &value);

    // The value of the source column matched to the occurrence-th entry of
    // the field, with the fallback; without a match, a new added value
    // holding the fallback.
    TGridField *GetValueOf(const QString &fieldName, int occurrence, const QVariant &fallback);
    TGridField *GetValue(const QString &fieldName, const QVariant &fallback);
    // The value of the column of that exact name (an added value when there
    // is none); the given value becomes its fallback.
    TGridField *SetValueByColumn(const QString &columnName, const QVariant &value);
    // Replaces the values by these texts (InsertText's way), held packed.
    void SetTexts(const QStringList &texts);
    // Removes every added value, last to first; values that are still plain
    // texts are packed again (their fallbacks forgotten).
    void RemoveAddedFields();
    void Clear();

private:
    // The packed texts as fields of their own; nothing when none are packed.
    void Unpack() const;
    void Pack();

    void InsertValue(int index, const QVariant &value);
    // The values in front of the first added value.
    int ColumnValueCount() const;
    TGridField *AppendAdded(const QVariant &value);
    // An added value holding the fallback, kept beside the row's values
    // until RemoveAddedFields.
    TGridField *UnmatchedValue(const QVariant &fallback);
    // Ends the turn of those values; they serve later rows.
    void GiveBackUnmatched();

    const TFieldNames &m_columns;
    const TMatchList &m_matches;
    const TGridFormat &m_format;
    mutable std::vector<std::unique_ptr<TGridField>> m_values;
    // Packed values: their texts one after the other, and where each ends.
    mutable QString m_packed;
    mutable std::vector<int32_t> m_packedEnds;
    // The values GetValueOf answered, in the row's current turn, for fields
    // the row has no value for.
    std::vector<std::unique_ptr<TGridField>> m_unmatched;
};

class TGridData : public TFieldUtility {
public:
    explicit TGridData(const ITextSource *texts = nullptr);
    ~TGridData() override;
    TGridData(const TGridData &) = delete;
    TGridData &operator=(const TGridData &) = delete;

    // Frees every record, column and match entry.
    void Clear();

    TGridFormat &Format() { return m_format; }
    const TGridFormat &Format() const { return m_format; }
    TFieldNames &Columns() { return m_columns; }
    const TFieldNames &Columns() const { return m_columns; }
    TMatchList &Matches() { return m_matches; }

    int GetFieldCount() const { return m_columns.Count(); }
    int GetRecordCount() const { return static_cast<int>(m_records.size()); }
    // Empty beyond the column count.
    QString GetFieldName(int index) const;
    // None beyond the record count.
    TGridRecord *GetRecord(int index) const;
    int IndexOfField(const QString &name) const;

    // Strips leading and trailing double quotes; appends a column of that
    // name unless one exists. Answers the column (new or existing), none
    // never.
    TFieldItem *AddField(const QString &name);
    // When the field is exportable (kind 18, the general rule), a column
    // named by its caption, remembering the field name.
    void AddExportField(const QString &fieldName);
    void AddExportFieldOfKind(const QString &fieldName, int exportKind);
    // Moves the column of that field's caption to the 0-based position.
    void MoveExportField(const QString &fieldName, int position);
    // The export column that shows the field (by FieldName), or none.
    TFieldItem *FindExportField(const QString &fieldName) const;
    // False for keys, sync and internal fields, pictures and the like, and
    // for the export kinds 5, 14, 15 and 16 also for the five licence
    // fields. Exact names.
    static bool IsExportableField(const QString &fieldName, int exportKind);

    TGridRecord *AddRecord();

    // Limits of a table file, counted in what an import holds of it: its
    // characters (the text as read, whatever the encoding) and its values.
    // A file beyond one is refused with its cause before its rows are kept,
    // so that a damaged or hostile file cannot take the program's memory.
    // The program's own export of 100,000 persons with their registrations
    // (49 columns) stays within them.
    static constexpr qint64 kMaxTextChars = qint64(64) << 20;
    // A text file of more bytes holds more characters in every encoding the
    // reader knows: it is refused unread. UTF-8 takes the most, three bytes
    // for a character as the program holds it (a letter beyond U+FFFF takes
    // four bytes and counts as two characters), after a byte-order mark of
    // three; UTF-16 takes two, Windows-1252 one.
    static constexpr qint64 kMaxTextFileBytes = 3 * kMaxTextChars + 3;
    // One record: a line, or the lines a quoted value joins.
    static constexpr int kMaxTextRecordChars = 1 << 20;
    static constexpr int kMaxTextColumns = 1024;
    // Rows times columns.
    static constexpr qint64 kMaxTextCells = 5'000'000;
    // Rows below the header: every row becomes a person (with a
    // registration) held in memory beside the grid, so this bounds what an
    // import takes of the program's memory. A federation's whole file of
    // members stays well within it.
    static constexpr int kMaxTextRecords = 150'000;
    // An Excel workbook of more bytes is refused unread. A workbook within
    // the limits of its values and characters, as Excel, LibreOffice and
    // this program write one, takes at most 32 bytes of records for a value
    // (a text cell with its shared string's head or a number cell 14 to 18,
    // a short formula with its stored result) and two bytes for a character
    // (text stored uncompressed), and a sixteenth more for what else it
    // holds (formats, styles, the compound document's tables).
    // Within that size a workbook is read and its values and characters
    // counted as its sheet is read.
    static constexpr qint64 kMaxExcelFileBytes = (kMaxTextCells * 32 + 2 * kMaxTextChars) / 16 * 17;

    // Readers add to what the grid holds (callers clear first). False with
    // the cause in LastError when the file cannot be read, is no text (it
    // holds control characters and no byte-order mark says it is text) or
    // goes beyond a limit above; the grid then
    // holds what it held before. A text file is counted whole before a row
    // of it is kept, so that one beyond a limit never takes the memory its
    // rows would.
    // The text: by its byte-order mark, else UTF-16 by its NUL bytes, else
    // UTF-8 when valid, else Windows-1252. With decipher, every line is
    // deciphered first and loses its double quotes. A value that starts
    // with an apostrophe followed by one of the characters FormulaSafe
    // guards is read without that apostrophe.
    bool LoadFromText(const QString &fileName, bool decipher, QChar separator);
    // The first sheet of an Excel 97-2003 workbook. Any other file (an .xlsx,
    // an Excel 5 workbook, a protected one) is refused with its cause, and
    // so is a workbook beyond the limits of a table file (its size, the
    // values and the characters of its sheet and of its shared strings),
    // before its sheet is held whole and before a text of it is copied into
    // a record.
    bool LoadFromExcel(const QString &fileName);
    // The last LoadFromExcel refused a workbook beyond a limit of a table
    // file (LastError names the file and the limit), not a file that is no
    // workbook.
    bool RefusedOverLimit() const { return m_overLimit; }
    // The rows of the sheet the last LoadFromExcel left out: a row without
    // a value under the column names ends the records, and the rows below
    // it that still hold a value are not read. Rows count from 1, as a
    // spreadsheet shows them; Count 0 when nothing was left out.
    struct TRowsNotRead {
        QString FileName;
        // The row that ended the records.
        uint32_t EndRow = 0;
        // The first row below it with a value, and how many such rows.
        uint32_t FirstRow = 0;
        int Count = 0;
    };
    const TRowsNotRead &RowsNotRead() const { return m_rowsNotRead; }
    // Those rows told to the organiser; empty when none was left out.
    QString RowsNotReadText() const;

    // Writers replace the file only once the new one is complete. False with
    // the cause in LastError; an older file of that name is then untouched.
    // UTF-16 LE with mark, CR LF, every field followed by the separator.
    // Cells are the values' ValueText (through FormulaSafe), so a value
    // keeps its own quotes.
    bool SaveToText(const QString &fileName, bool markedOnly, QChar separator);
    // Marked columns only. Whole and other numbers become number cells,
    // dates, times and dates with times date cells in the format's patterns
    // (the zero date 30.12.1899, the program's empty date, an empty cell;
    // a date before 1900 a text cell), every other value a text cell as in
    // SaveToText; a value's SheetValue, when set, decides in its place. More than 65,535 records, more than 256 columns
    // or a text longer than 32,767 characters is refused before anything is
    // written. The sheet is named sheetName.
    bool SaveToExcel(const QString &fileName, const QString &sheetName = QStringLiteral("Sheet1"));
    const QString &LastError() const { return m_lastError; }

    // The fields of one line of a delimited text (quotes as above), each
    // trimmed of characters up to U+0020 outside quotes.
    static QStringList SplitLine(const QString &line, QChar separator);
    // A value as written into a text file with that separator: in quotes
    // when it holds the separator or a quote, or starts or ends with a
    // character that a bare field loses (up to U+0020).
    static QString QuoteValue(const QString &value, QChar separator);
    // A text cell that a spreadsheet would run as a formula (it starts with
    // "=", "+", "-", "@", a tab or a carriage return) gets a leading
    // apostrophe; a number ("-3", "+1.5", "-00:01:23") and a lone "-" or
    // "+" stay as they are. LoadFromText takes the apostrophe off again.
    static QString FormulaSafe(const QString &value);
    // The value FormulaSafe was given: one leading apostrophe dropped when
    // more apostrophes and then a guarded character follow it ("'t Hooft"
    // stays).
    static QString WithoutFormulaGuard(const QString &value);

    // What the lines of a text table come to so far.
    struct TTextTally {
        // The next line is the header.
        bool header = true;
        qint64 records = 0;
        // Records times the columns they were given.
        qint64 cells = 0;
    };
    // The fields of one line of a text file read elsewhere (its name for
    // the message): the columns while the tally's header is set (which it
    // then clears), else a record, counted in the tally. Without keep the
    // record is only counted (a first pass over a file, before its rows are
    // held); the header's columns are added either way. False with the
    // cause in LastError beyond a limit, nothing added.
    bool AddTextFields(const QString &fileName, QStringList fields, TTextTally &tally, bool keep = true);
    // The cause AddTextFields and LoadFromText give for a record longer
    // than kMaxTextRecordChars that starts on that line.
    QString RecordTooLongError(const QString &fileName, int line) const;
    // The cause for a file (or a package's data file) over that many bytes.
    QString FileTooLargeError(const QString &fileName, qint64 maxBytes = kMaxTextFileBytes) const;
    // The cause for a file whose text holds more than kMaxTextChars.
    QString TooManyCharsError(const QString &fileName) const;
    // Refuses (false, the cause in LastError) the bytes of a text file that
    // hold more than kMaxTextChars characters.
    bool CheckTextLength(const QString &fileName, const QByteArray &bytes);
    // The cause for a file of more than kMaxTextCells values.
    QString TooManyCellsError(const QString &fileName) const;
    // The cause for a file of more than kMaxTextRecords rows.
    QString TooManyRecordsError(const QString &fileName) const;

private:
    void AddTextRecord(QStringList fields);
    // The text written for a column of a record; empty for a missing value.
    QString CellText(const TGridRecord &record, int column) const;
    QString ReadError(const QString &fileName, const QString &cause) const;
    QString WriteError(const QString &fileName, const QString &cause) const;
    // Keeps the cause of a refusal over a limit; false.
    bool RefuseOverLimit(const QString &cause);

    std::vector<std::unique_ptr<TGridRecord>> m_records;
    TMatchList m_matches;
    TFieldNames m_columns;
    TGridFormat m_format;
    QString m_lastError;
    bool m_overLimit = false;
    TRowsNotRead m_rowsNotRead;
};
