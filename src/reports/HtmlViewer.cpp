#include "reports/HtmlViewer.h"

#include "common/TextCodec.h"
#include "reports/HtmlNormalizer.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>

#include <algorithm>
#include <cmath>

// A report document with the page body it was last laid out for and the
// scale it is drawn at on such a page.
struct THtmlLaidOutDocument {
    std::unique_ptr<QTextDocument> text;
    QSizeF body;
    double scale = 1.0;
};

namespace {

// Pages are laid out in pixels of this resolution and scaled to the device.
constexpr double kLayoutDpi = 96.0;
// The body of a page is never laid out smaller than this (in layout pixels),
// whatever the margins: a page of no height would never end.
constexpr double kMinBodySide = 38.0;
// A document too wide for the page is drawn at least this large.
constexpr double kMinScale = 0.4;
// Halvings of the range when the scale of a too wide document is sought.
constexpr int kScaleSteps = 6;
// Text reaching this far (in layout pixels) past the page still fits.
constexpr double kWidthTolerance = 0.5;

double CmToPixels(double cm) { return std::max(0.0, cm) / 2.54 * kLayoutDpi; }
double PointsToPixels(double points) { return points * kLayoutDpi / 72.0; }

// Fonts are measured for this device, so a document breaks into the same
// pages on every screen and printer.
QPaintDevice &LayoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = int(std::lround(kLayoutDpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// Text never holds NUL characters. Other characters that no text has (most
// control characters, unpaired surrogates, private-use and unassigned code
// points) may stray into a page here and there; where many of them stand,
// the bytes were no text at all (a picture, or noise taken for UTF-16).
bool LooksLikeText(const QString &text)
{
    qsizetype odd = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == 0)
            return false;
        if (u < 0x20) {
            if (u != u'\t' && u != u'\r' && u != u'\n' && u != u'\f')
                ++odd;
        } else if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate() || u == 0xFFFD || u == 0xFFFE || u == 0xFFFF ||
                   c.category() == QChar::Other_PrivateUse || c.category() == QChar::Other_NotAssigned) {
            ++odd;
        }
    }
    return odd <= 16 || odd * 100 <= n;
}

// A document over normalised HTML: pictures and style sheets from `folder`.
// Laid out for pages of `body` when given (the page size the document will
// most likely be counted for: laying it out again costs as much as the
// first time).
std::unique_ptr<QTextDocument> MakeDocument(const QString &html, const QString &folder,
                                            const HtmlNormalizer::TStyleSheetReader &readStyleSheet,
                                            const QSizeF &body = QSizeF())
{
    auto document = std::make_unique<QTextDocument>();
    document->documentLayout()->setPaintDevice(&LayoutDevice());
    if (body.isValid())
        document->setPageSize(body);
    if (!folder.isEmpty())
        document->setBaseUrl(QUrl::fromLocalFile(QDir(folder).absolutePath() + u'/'));
    // As in a browser, a line breaks between words, never inside one.
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document->setDefaultTextOption(option);
    document->setHtml(HtmlNormalizer::NormalizePage(html, readStyleSheet));
    return document;
}

// The paper of a page and where the device can print on it, in layout
// pixels, paper corner at 0,0.
struct TPaper {
    QSizeF size;
    QRectF printable;
};

TPaper PaperOf(const QPageLayout &layout)
{
    const QRectF full = layout.fullRect(QPageLayout::Point);
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    TPaper paper;
    paper.size = QSizeF(PointsToPixels(full.width()), PointsToPixels(full.height()));
    paper.printable = QRectF(PointsToPixels(paint.left()), PointsToPixels(paint.top()), PointsToPixels(paint.width()),
                             PointsToPixels(paint.height()));
    return paper;
}

// The body of a page between the margins, in layout pixels.
QSizeF BodySize(const TPaper &paper, double left, double right, double top, double bottom)
{
    return QSizeF(std::max(kMinBodySide, paper.size.width() - CmToPixels(left) - CmToPixels(right)),
                  std::max(kMinBodySide, paper.size.height() - CmToPixels(top) - CmToPixels(bottom)));
}

// How far right the text of the laid-out document reaches, in layout
// pixels: a table whose cells cannot wrap (times, numbers, words are never
// broken) grows wider than the page. Blocks without text are not measured:
// the engine may place the empty block after a wide table beside it.
double RightEdge(QTextDocument &document)
{
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    double right = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *lines = block.layout();
        if (!lines || lines->lineCount() == 0)
            continue;
        double reach = 0;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (line.naturalTextWidth() > 0)
                reach = std::max(reach, line.x() + line.naturalTextWidth());
        }
        if (reach > 0)
            right = std::max(right, layout->blockBoundingRect(block).left() + reach);
    }
    return right;
}

// Lays the document out on pages of `size` (layout pixels); true when it
// fits their width.
bool LayOutAt(QTextDocument &document, const QSizeF &size)
{
    if (document.pageSize() != size)
        document.setPageSize(size);
    document.pageCount();
    return RightEdge(document) <= size.width() + kWidthTolerance;
}

// Lays the document out for pages of `body`. A document wider than the body
// is laid out at the least width it fits (on pages as much taller) and drawn
// smaller, as browsers print a page too wide for the paper: the document
// answers its scale. A document that fits no width up to 1 / kMinScale is
// laid out for the body as it stands.
void LayOut(THtmlLaidOutDocument &document, const QSizeF &body, QSizeF &lastBody)
{
    lastBody = body;
    if (document.body == body)
        return;
    document.body = body;
    document.scale = 1.0;
    QTextDocument &text = *document.text;
    if (LayOutAt(text, body))
        return;
    if (!LayOutAt(text, body / kMinScale)) {
        LayOutAt(text, body);
        return;
    }
    // Fits at kMinScale, not at 1: halve the gap a few times.
    double fits = kMinScale;
    double tooWide = 1.0;
    for (int step = 0; step < kScaleSteps; ++step) {
        const double scale = (fits + tooWide) / 2;
        if (LayOutAt(text, body / scale))
            fits = scale;
        else
            tooWide = scale;
    }
    LayOutAt(text, body / fits);
    document.scale = fits;
}

void Draw(QPainter &painter, QTextDocument &document, const QRectF &clip)
{
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&painter, context);
}

} // namespace

// ---- state ------------------------------------------------------------------

struct THtmlViewer::TState {
    // Shared with a print or render under way, which keeps drawing the
    // document it started with when another one is loaded meanwhile.
    std::shared_ptr<THtmlLaidOutDocument> document;
    QString folder;
    // The page body the last document was laid out for.
    QSizeF lastBody;

    // The header of the page last drawn, laid out (it is the same on most
    // pages).
    QString headerHtml;
    double headerWidth = 0;
    QString headerFolder;
    std::unique_ptr<QTextDocument> header;

    // Style sheets read during one print or render, by address.
    QHash<QString, QString> styleSheets;
    bool cacheStyleSheets = false;

    HtmlNormalizer::TStyleSheetReader Reader(const QString &base)
    {
        const HtmlNormalizer::TStyleSheetReader files = HtmlNormalizer::FolderStyleSheetReader(base);
        return [this, files, base](const QString &href, QString &css) {
            if (cacheStyleSheets) {
                const auto found = styleSheets.constFind(base + u'|' + href);
                if (found != styleSheets.constEnd()) {
                    css = *found;
                    return !css.isNull();
                }
            }
            const bool read = files(href, css);
            if (cacheStyleSheets)
                styleSheets.insert(base + u'|' + href, read ? css : QString());
            return read;
        };
    }
};

// The style sheets of headers and footers are read once per print or
// render.
class THtmlViewer::TRunScope {
public:
    explicit TRunScope(THtmlViewer &viewer) : m_state(*viewer.m_state)
    {
        m_state.styleSheets.clear();
        m_state.cacheStyleSheets = true;
        viewer.m_stopRequested = false;
    }
    ~TRunScope()
    {
        m_state.cacheStyleSheets = false;
        m_state.styleSheets.clear();
    }

private:
    TState &m_state;
};

THtmlViewer::THtmlViewer() : m_state(std::make_unique<TState>()) {}
THtmlViewer::~THtmlViewer() = default;

// ---- documents ----------------------------------------------------------------

bool THtmlViewer::LoadFromFile(const QString &fileName, QString *error)
{
    const auto fail = [&](const QString &reason) {
        Clear();
        if (error)
            *error = reason;
        return false;
    };
    if (error)
        error->clear();
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists())
        return fail(QStringLiteral("The report file \"%1\" does not exist.").arg(fileName));
    if (!info.isFile())
        return fail(QStringLiteral("\"%1\" is not a report file.").arg(fileName));
    QFile file(fileName);
    if (file.size() > MaxFileSize)
        return fail(QStringLiteral("The report file \"%1\" is too large (%2 bytes; at most %3).")
                        .arg(fileName)
                        .arg(file.size())
                        .arg(MaxFileSize));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The report file \"%1\" cannot be read: %2").arg(fileName, file.errorString()));
    // A file that grew since it was measured is still read only so far.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("The report file \"%1\" cannot be read: %2").arg(fileName, file.errorString()));
    if (bytes.size() > MaxFileSize)
        return fail(QStringLiteral("The report file \"%1\" is too large (at most %2 bytes).")
                        .arg(fileName)
                        .arg(MaxFileSize));
    const QString text = TextCodec::DecodeTextFile(bytes);
    if (!LooksLikeText(text))
        return fail(QStringLiteral("The report file \"%1\" is not a text file.").arg(fileName));

    LoadFromString(text, info.absolutePath());
    m_fileName = fileName;
    return true;
}

void THtmlViewer::LoadFromString(const QString &html, const QString &baseFolder)
{
    m_fileName.clear();
    m_state->folder = baseFolder;
    auto document = std::make_shared<THtmlLaidOutDocument>();
    document->text = MakeDocument(html, baseFolder, m_state->Reader(baseFolder), m_state->lastBody);
    m_state->document = std::move(document);
}

void THtmlViewer::Clear()
{
    m_fileName.clear();
    m_state->document.reset();
    m_state->folder.clear();
}

bool THtmlViewer::HasDocument() const { return m_state->document != nullptr; }

// ---- header and footer -------------------------------------------------------------

QString THtmlViewer::RequestPageHeader()
{
    m_pageHeader.clear();
    if (OnPrintHeader)
        OnPrintHeader(*this);
    return m_pageHeader;
}

QString THtmlViewer::RequestPageFooter(int pageNumber)
{
    m_pageFooter.clear();
    if (OnPrintFooter)
        OnPrintFooter(*this, pageNumber);
    return m_pageFooter;
}

// ---- pages ------------------------------------------------------------------------

int THtmlViewer::PageCount(const QPageLayout &layout)
{
    const std::shared_ptr<THtmlLaidOutDocument> document = m_state->document;
    if (!document)
        return 0;
    LayOut(*document, BodySize(PaperOf(layout), PrintMarginLeft, PrintMarginRight, PrintMarginTop, PrintMarginBottom),
           m_state->lastBody);
    return document->text->pageCount();
}

int THtmlViewer::PrinterPageCount(const QPrinter &printer) { return PageCount(printer.pageLayout()); }

// Draws page `page` (from 1) of the document laid out for `body` and drawn
// at `scale` (its pages are `body` / `scale`), with the page's header and
// footer, in layout pixels of the paper; the painter is set up for that.
void THtmlViewer::PaintPage(QPainter &painter, QTextDocument &document, const QString &folder, const QSizeF &body,
                            double scale, int page, const QSizeF &paper, const QRectF &printable)
{
    const double top = CmToPixels(PrintMarginTop);
    const double left = CmToPixels(PrintMarginLeft);
    const QSizeF documentPage = body / scale;
    const double pageTop = (page - 1) * documentPage.height();

    painter.save();
    painter.setClipRect(QRectF(QPointF(left, top), body), Qt::IntersectClip);
    painter.translate(left, top);
    painter.scale(scale, scale);
    painter.translate(0, -pageTop);
    Draw(painter, document, QRectF(QPointF(0, pageTop), documentPage));
    painter.restore();

    // The header and footer handlers may set the left and right margins.
    const QString headerHtml = RequestPageHeader();
    const QString footerHtml = RequestPageFooter(page);
    const double sideLeft = CmToPixels(PrintMarginLeft);
    const double width = std::max(kMinBodySide, paper.width() - sideLeft - CmToPixels(PrintMarginRight));

    if (!headerHtml.isEmpty()) {
        if (!m_state->header || m_state->headerHtml != headerHtml || m_state->headerWidth != width ||
            m_state->headerFolder != folder) {
            m_state->header = MakeDocument(headerHtml, folder, m_state->Reader(folder));
            m_state->header->setTextWidth(width);
            m_state->headerHtml = headerHtml;
            m_state->headerWidth = width;
            m_state->headerFolder = folder;
        }
        // From where the device starts printing down to the body.
        const double from = std::max(0.0, printable.top());
        const QRectF area(sideLeft, from, width, top - from);
        if (area.height() > 0) {
            painter.save();
            painter.setClipRect(area, Qt::IntersectClip);
            painter.translate(area.topLeft());
            Draw(painter, *m_state->header, QRectF(QPointF(0, 0), area.size()));
            painter.restore();
        }
    }
    if (!footerHtml.isEmpty()) {
        const std::unique_ptr<QTextDocument> footer = MakeDocument(footerHtml, folder, m_state->Reader(folder));
        footer->setTextWidth(width);
        // From the body down to where the device stops printing.
        const double from = top + body.height();
        const double to = printable.isEmpty() ? paper.height() : std::min(paper.height(), printable.bottom());
        const QRectF area(sideLeft, from, width, to - from);
        if (area.height() > 0) {
            painter.save();
            painter.setClipRect(area, Qt::IntersectClip);
            painter.translate(area.topLeft());
            Draw(painter, *footer, QRectF(QPointF(0, 0), area.size()));
            painter.restore();
        }
    }
}

THtmlPrintResult THtmlViewer::Print(QPrinter &printer, int firstPage, int lastPage)
{
    THtmlPrintResult result;
    TRunScope run(*this);
    // Kept to the end, also when the page handler loads another document.
    const std::shared_ptr<THtmlLaidOutDocument> document = m_state->document;
    const QString folder = m_state->folder;
    if (!document)
        return result;

    if (OnPage)
        OnPage(0);
    if (m_stopRequested) {
        result.Stopped = true;
        return result;
    }
    const TPaper paper = PaperOf(printer.pageLayout());
    const QSizeF body = BodySize(paper, PrintMarginLeft, PrintMarginRight, PrintMarginTop, PrintMarginBottom);
    LayOut(*document, body, m_state->lastBody);
    const int first = std::max(1, firstPage);
    const int last = std::min(lastPage, document->text->pageCount());
    if (first > last)
        return result;

    // Where the device cannot make copies, each copy is printed here, and
    // the device is told to print one.
    const int copyCount = std::max(1, printer.copyCount());
    const bool repeat = copyCount > 1 && !printer.supportsMultipleCopies();
    if (repeat)
        printer.setCopyCount(1);
    struct TRestoreCopies {
        QPrinter &printer;
        int count;
        bool restore;
        ~TRestoreCopies()
        {
            if (restore)
                printer.setCopyCount(count);
        }
    } restoreCopies{printer, copyCount, repeat};

    // The job is started with its first page, so a run stopped before it
    // sends nothing to the device.
    QPainter painter;
    const auto fail = [&](const QString &reason) {
        result.Error = reason;
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
            result.Error += QStringLiteral(" (file \"%1\")").arg(printer.outputFileName());
    };
    const QPointF origin = printer.fullPage() ? QPointF(0, 0) : paper.printable.topLeft();
    for (int copy = 0; copy < (repeat ? copyCount : 1) && !result.Stopped && result.Error.isEmpty(); ++copy) {
        for (int page = first; page <= last; ++page) {
            if (OnPage)
                OnPage(page);
            if (m_stopRequested) {
                result.Stopped = true;
                break;
            }
            if (!painter.isActive()) {
                if (!painter.begin(&printer)) {
                    fail(QStringLiteral("The printer could not start the job"));
                    break;
                }
            } else if (!printer.newPage()) {
                fail(QStringLiteral("The printer did not take a new page"));
                break;
            }
            painter.save();
            painter.scale(painter.device()->logicalDpiX() / kLayoutDpi, painter.device()->logicalDpiY() / kLayoutDpi);
            painter.translate(-origin);
            PaintPage(painter, *document->text, folder, body, document->scale, page, paper.size,
                      paper.printable);
            painter.restore();
            ++result.PagesPrinted;
        }
    }
    if (painter.isActive() && !painter.end() && result.Error.isEmpty())
        fail(QStringLiteral("The printer could not finish the job"));
    if (result.Error.isEmpty() && printer.printerState() == QPrinter::Error)
        fail(QStringLiteral("The printer reported an error"));
    return result;
}

THtmlRenderedPages THtmlViewer::RenderPages(const QPageLayout &layout, int dpi)
{
    THtmlRenderedPages pages;
    pages.Dpi = dpi > 0 ? dpi : int(kLayoutDpi);
    pages.PageSize = layout.fullRectPixels(pages.Dpi).size();
    pages.PrintableOffset = layout.paintRectPixels(pages.Dpi).topLeft();
    TRunScope run(*this);
    const std::shared_ptr<THtmlLaidOutDocument> document = m_state->document;
    const QString folder = m_state->folder;
    if (!document)
        return pages;

    if (OnPage)
        OnPage(0);
    if (m_stopRequested)
        return pages;
    const TPaper paper = PaperOf(layout);
    const QSizeF body = BodySize(paper, PrintMarginLeft, PrintMarginRight, PrintMarginTop, PrintMarginBottom);
    LayOut(*document, body, m_state->lastBody);
    const int count = document->text->pageCount();
    pages.Pages.reserve(size_t(count));
    const double scale = pages.Dpi / kLayoutDpi;
    for (int page = 1; page <= count; ++page) {
        if (OnPage)
            OnPage(page);
        if (m_stopRequested)
            break;
        QPicture picture;
        picture.setBoundingRect(QRect(QPoint(0, 0), pages.PageSize));
        QPainter painter(&picture);
        painter.scale(scale, scale);
        PaintPage(painter, *document->text, folder, body, document->scale, page, paper.size,
                      paper.printable);
        painter.end();
        pages.Pages.push_back(std::move(picture));
    }
    return pages;
}
