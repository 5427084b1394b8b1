#pragma once
// Excel 97-2003 workbooks (.xls: BIFF8 records in a compound document).
//
// Reading takes the first worksheet only and parses the records itself, so
// that texts spread over more than two records (up to 32,767 characters)
// come back whole, which freexl 1.0 cannot do. Writing: a compound document
// (version 3, 512-byte sectors) holding one "Workbook" stream with one sheet
// of text cells (shared strings, split by CONTINUE records where they pass a
// record's 8,224 bytes) and number cells (whole numbers, other numbers,
// dates and times, each with its number format), which Excel, LibreOffice
// and xlrd read.
//
// Plain data objects; one thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QDate;

// The sheet of a workbook as texts.
class TXlsReader {
public:
    // How date and time cells become texts: the display patterns of the
    // settings ([Format] Date and Time, "DD.MM.YYYY", "HH:NN:SS").
    struct TOptions {
        QString DateFormat = QStringLiteral("DD.MM.YYYY");
        QString TimeFormat = QStringLiteral("HH:NN:SS");
        // What "/" and ":" of the patterns stand for ([Format] DateSeparator
        // and TimeSeparator).
        QChar DateSeparator = QLatin1Char('.');
        QChar TimeSeparator = QLatin1Char(':');
        // The cells a sheet may make the reader hold (the empty cells
        // before a cell of its row count too); 0 for no limit. A sheet
        // with more is refused (TooManyCells).
        qint64 MaxCells = 0;
        // The characters the cells of the sheet may hold, a text that cells
        // share counted in each of them, and the characters of the
        // workbook's shared strings apart (which may hold no more strings
        // than MaxCells either); 0 for no limit. A workbook with more is
        // refused (TooManyChars, or TooManyCells for the strings).
        qint64 MaxChars = 0;
    };

    // Whether the file is a compound document holding a "Workbook" stream.
    static bool IsExcel97Workbook(const QString &fileName);

    // Reads the first worksheet whole. False with the cause in Error() (an
    // English technical text naming the file) for a file that is missing,
    // no BIFF8 workbook (an .xlsx, Excel 5 and older), protected by a
    // password or damaged; the reader then holds no sheet.
    bool Open(const QString &fileName, const TOptions &options);
    bool Open(const QString &fileName); // with the default options
    const QString &Error() const { return m_error; }
    // Whether the last Open was refused for the cell limit of its options.
    bool TooManyCells() const { return m_tooManyCells; }
    // Whether the last Open was refused for the character limit.
    bool TooManyChars() const { return m_tooManyChars; }

    // The rows and columns the sheet's dimension gives, or as far as its
    // cells reach when they pass it.
    uint32_t RowCount() const { return m_rowCount; }
    uint16_t ColumnCount() const { return m_columnCount; }
    // The cell's text; empty for an empty cell or beyond the sheet. Whole
    // numbers in decimal, other numbers in their shortest exact text with
    // "." and without a trailing ".0", dates and times in the display
    // patterns, a formula its stored result, booleans "0"/"1".
    QString CellText(uint32_t row, uint16_t column) const;

private:
    bool Fail(const QString &cause);
    // Fail with the cell or the character limit (name: the file's).
    bool RefuseCells(const QString &name, qint64 limit);
    bool RefuseChars(const QString &name, qint64 limit);

    QString m_error;
    bool m_tooManyCells = false;
    bool m_tooManyChars = false;
    uint32_t m_rowCount = 0;
    uint16_t m_columnCount = 0;
    std::vector<QStringList> m_rows;
};

// A new workbook of one sheet of text and number cells.
class TXlsWriter {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxCellLength = 32767;

    // How a number cell shows its value.
    enum class TNumberFormat : uint8_t {
        General,  // as Excel chooses
        Integer,  // "0"
        Date,     // the date pattern: days since 30.12.1899
        Time,     // the time pattern: the fraction of a day
        DateTime, // the date and the time pattern
    };

    // The sheet name: at most 31 characters; []:*?/\, control characters
    // and an apostrophe at either end become "_"; an empty name "Sheet1".
    explicit TXlsWriter(const QString &sheetName = QStringLiteral("Sheet1"));

    // Sets the text of a cell; false (and nothing set) beyond the limits
    // above. An empty text leaves the cell empty.
    bool SetCell(int row, int column, const QString &text);
    // Sets a number cell; false (and nothing set) beyond the limits or for
    // a value that is no finite number.
    bool SetNumber(int row, int column, double value, TNumberFormat format);
    // The Excel number formats of date and time cells ("dd.mm.yyyy" and
    // "hh:mm:ss" unless set; an empty pattern keeps the one before).
    void SetDatePattern(const QString &pattern);
    void SetTimePattern(const QString &pattern);

    // The serial number of a day (days since 30.12.1899 in the 1900 date
    // system, with its phantom 29.02.1900); none before 01.01.1900 or for
    // an invalid date.
    static std::optional<double> SerialOfDate(const QDate &date);
    // The Excel pattern of a display pattern of the settings ([Format] Date
    // and Time: "DD.MM.YYYY", "HH:NN:SS"; "/" and ":" stand for the date and
    // time separators); empty when the pattern shows nothing of a date or
    // time.
    static QString ExcelPattern(const QString &displayPattern, QChar dateSeparator, QChar timeSeparator);

    // The whole file.
    QByteArray ToBytes() const;
    // Writes the file whole (an older one is replaced only once the new one
    // is complete). False with the cause.
    bool SaveToFile(const QString &fileName, QString *error = nullptr) const;

private:
    QByteArray WorkbookStream() const;

    struct TCell {
        QString Text;
        double Number = 0;
        bool IsNumber = false;
        TNumberFormat Format = TNumberFormat::General;
    };

    QString m_sheetName;
    QString m_datePattern = QStringLiteral("dd.mm.yyyy");
    QString m_timePattern = QStringLiteral("hh:mm:ss");
    // row -> column -> cell
    std::map<int, std::map<int, TCell>> m_cells;
};
