#pragma once
// The print preview: a report file page by page as it will be printed, with
// zoom, one or two pages side by side, page navigation, a go-to-page box and
// a print button that opens the print dialog.
//
// The pages are drawn by the environment's viewer into pictures (paper of
// the default printer in the report's orientation, page header and footer
// included) when the preview opens; the preview keeps them, so that the
// viewer may load another document while it is open.
//
// Mode 0: the preview stays open after Execute returns; the environment's
// AddPreview takes it over, and closing its window posts
// MainWindowMessage::PreviewClosed with its number so that the report
// navigator frees it. Mode 1: a stand-alone window that stays on top, the
// main window disabled; Execute returns when the window is closed.
//
// Mouse tools: the zoom tool (cross cursor) zooms in with the left button
// and out with the right one around the clicked spot; the hand tool (open
// hand, closed while dragging) drags the page.
//
// Main thread only.

#include "gui/reports/PrintEnvironment.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class TReport_Configuration;

// A page box: draws the page it is given, and hands its mouse events on.
class TPreviewPaintBox : public QWidget {
public:
    explicit TPreviewPaintBox(QWidget *parent = nullptr);
    // The page it shows (from 0); -1 for none.
    int PageIndex() const { return m_page; }
    void SetPageIndex(int page);

    std::function<void(QPainter &painter)> OnPaint;
    std::function<void(QMouseEvent *event)> OnMousePress;
    std::function<void(QMouseEvent *event)> OnMouseMove;
    std::function<void(QMouseEvent *event)> OnMouseRelease;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_page = -1;
};

class TGUI_PrintPreviewDlg : public TGUI_BaseFormDlg {
public:
    // mode 1: a stand-alone window that stays on top; 0: a child window of
    // the main window.
    TGUI_PrintPreviewDlg(const TDialogEnvironment &env, int mode);

    // Tool bar.
    QToolButton *btnZoomCursor;
    QToolButton *btnHandCursor;
    QToolButton *btnOnePage;
    QToolButton *btnTwoPage;
    QToolButton *btnFitPage;
    QToolButton *btnFitWidth;
    QPushButton *btnPrint;
    QPushButton *btnPrevPage;
    QPushButton *btnNextPage;
    QComboBox *cbZoomBox;
    QPushButton *btnClose;
    // Status bar.
    QLabel *CurPageLabel;
    QLabel *ZoomLabel;
    QLabel *pnlTemplateInfo;
    QToolButton *btnFirstPage;
    QToolButton *btnPrevPage1;
    QToolButton *btnNextPage1;
    QToolButton *btnLastPage;
    QToolButton *btnGoToPageNum;
    // The pages.
    QScrollArea *PreviewScrollBox;
    QWidget *ContainPanel;
    QFrame *PagePanel;
    QFrame *PagePanel2;
    TPreviewPaintBox *PB1;
    TPreviewPaintBox *PB2;

    // Called when the form went off screen (closed by the user).
    std::function<void()> OnClosed;
    // Called when the scroll box changed its size.
    std::function<void()> OnScrollBoxResized;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void AfterFormClosed() override;
};

// The small go-to-page box: a page number from 1 to the page count.
class TGoPageForm : public QDialog {
public:
    TGoPageForm(QWidget *parent, int pageCount, int currentPageNumber);
    // The page number entered (from 1).
    int PageNumber() const;

    QLabel *lblPageNum;
    QSpinBox *edtPageNum;
    QPushButton *btnOk;
    QPushButton *btnCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class TFlow_PrintPreview {
public:
    TFlow_PrintPreview(const TPrintEnvironment &env, int mode);
    // Clears the viewer's document when Execute was told to.
    ~TFlow_PrintPreview();
    TFlow_PrintPreview(const TFlow_PrintPreview &) = delete;
    TFlow_PrintPreview &operator=(const TFlow_PrintPreview &) = delete;

    // Loads the file (none: the viewer's document as it is), renders its
    // pages and shows them. False, with the preview not opened, when the
    // file cannot be loaded (the caller reports it) or there is no viewer.
    bool Execute(TReport_Configuration *configuration, const QString &fileName, bool clearViewer);

    int Mode() const;
    // The number the report navigator gave it (0 until then).
    int Number() const;
    void SetNumber(int number);
    TGUI_PrintPreviewDlg *Form() const;

    // ---- what the form shows
    int PageCount() const;
    // The page the first box shows (from 0).
    int CurrentPage() const;
    void GoToPage(int page);
    // The zoom factor last laid out (1.0 = 100 %).
    double ZoomFactor() const;
    // True once the window was closed.
    bool IsClosed() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
