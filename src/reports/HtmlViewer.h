#pragma once
// The engine the report pages are printed and previewed through: one HTML
// report file laid out as printed pages, with a page header drawn into the
// top margin and a page footer into the bottom margin of every page. It has
// no window; the core keeps one for the whole program.
//
// The file on disk is never changed: a copy of its text is adapted for the
// layout engine (style sheet handed over as text, units and controls it
// cannot draw replaced) before it is laid out. The page is laid out at
// 96 dots per inch and scaled to the device, so a page breaks at the same
// place on every printer of the same paper size. A page too wide for the
// paper (a table whose times, numbers and words cannot wrap) is drawn
// smaller to fit it, as browsers print it.
//
// For every printed or rendered page the owner is asked for the page's
// header (OnPrintHeader) and footer (OnPrintFooter, with the page number);
// its handlers answer with SetPageHeader and SetPageFooter and may set the
// print margins.
//
// Main thread only.

#include <QPageLayout>
#include <QPicture>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;
class QTextDocument;

// The pages of a document drawn into pictures, as a preview shows them.
struct THtmlRenderedPages {
    // One picture per page, in device pixels of a page of PageSize at Dpi,
    // the paper's top left corner at 0,0.
    std::vector<QPicture> Pages;
    // The paper in device pixels.
    QSize PageSize;
    // Where the printable area starts on the paper, in device pixels.
    QPoint PrintableOffset;
    int Dpi = 96;
};

// How a print run ended.
struct THtmlPrintResult {
    // Pages sent to the device, copies included.
    int PagesPrinted = 0;
    // Stop was called from the page event.
    bool Stopped = false;
    // Empty when the device took every page; else why it did not.
    QString Error;
};

class THtmlViewer {
public:
    // Report files above this size are refused by LoadFromFile.
    static constexpr qint64 MaxFileSize = 20 * 1024 * 1024;

    THtmlViewer();
    ~THtmlViewer();
    THtmlViewer(const THtmlViewer &) = delete;
    THtmlViewer &operator=(const THtmlViewer &) = delete;

    // Reads the file (UTF-16 by its mark or its NUL bytes, else UTF-8 when
    // valid, else Windows-1252) and lays it out; pictures and style sheets
    // are found relative to the file's folder. False, with the reason in
    // `error`, for a missing, unreadable, too large (checked before it is
    // read) or binary file: the document is then empty. A cut-off page
    // loads what it holds.
    bool LoadFromFile(const QString &fileName, QString *error = nullptr);
    // Takes HTML text as if it were a file in `baseFolder`.
    void LoadFromString(const QString &html, const QString &baseFolder = QString());
    // Empties the document.
    void Clear();
    bool HasDocument() const;
    // The file last loaded; empty for none or a string.
    const QString &FileName() const { return m_fileName; }

    // Print margins in centimetres: the page header stands in the top
    // margin, the footer in the bottom margin, the body between them.
    double PrintMarginLeft = 0;
    double PrintMarginRight = 0;
    double PrintMarginTop = 0;
    double PrintMarginBottom = 0;

    // ---- page header and footer ----
    std::function<void(THtmlViewer &viewer)> OnPrintHeader;
    std::function<void(THtmlViewer &viewer, int pageNumber)> OnPrintFooter;
    // Clears the page's header (footer), asks the handler for it and gives
    // what it set.
    QString RequestPageHeader();
    QString RequestPageFooter(int pageNumber);
    void SetPageHeader(const QString &html) { m_pageHeader = html; }
    void SetPageFooter(const QString &html) { m_pageFooter = html; }

    // ---- pages ----
    // The number of pages the document has on paper of that layout (its
    // size and orientation; the margins are PrintMargin*). 0 for no
    // document.
    int PageCount(const QPageLayout &layout);
    // The same for the printer's paper and orientation.
    int PrinterPageCount(const QPrinter &printer);

    // Called before every printed or rendered page with its number from 1,
    // and with 0 while the document is being laid out. The handler may run
    // the event loop and may call Stop.
    std::function<void(int pageNumber)> OnPage;
    // Ends the print or render under way: the page whose OnPage called it
    // (or the layout, for 0) is the first one not drawn.
    void Stop() { m_stopRequested = true; }

    // Prints pages first to last (from 1; clamped to the document, 9999 for
    // all) on the printer in its orientation and paper, with header and
    // footer. Where the printer cannot make copies itself (PDF), the pages
    // are sent once per copy of its copy count (the printer's copy count is
    // 1 meanwhile and set back afterwards). The job starts with its first
    // page: a run stopped before it sends nothing. A document loaded while
    // the page handler runs the event loop is printed by the next run; this
    // one goes on with the document it started with.
    THtmlPrintResult Print(QPrinter &printer, int firstPage, int lastPage);
    // Draws every page into pictures for a preview: paper of that layout at
    // `dpi`.
    THtmlRenderedPages RenderPages(const QPageLayout &layout, int dpi = 96);

private:
    struct TState;
    class TRunScope;
    void PaintPage(QPainter &painter, QTextDocument &document, const QString &folder, const QSizeF &body,
                   double scale, int page, const QSizeF &paper, const QRectF &printable);

    std::unique_ptr<TState> m_state;
    QString m_fileName;
    QString m_pageHeader;
    QString m_pageFooter;
    bool m_stopRequested = false;
};
