#pragma once
// The HTML viewer the reports are printed through: a text browser that asks
// its owner for the HTML of each printed page's header and footer.
//
// The printing code calls RequestPageHeader and RequestPageFooter for every
// page; the owner's handlers answer with SetPageHeader and SetPageFooter and
// may set the left and right print margins.

#include <QTextBrowser>

#include <functional>

class THtmlViewer : public QTextBrowser {
public:
    explicit THtmlViewer(QWidget *parent = nullptr) : QTextBrowser(parent) {}

    std::function<void(THtmlViewer &viewer)> OnPrintHeader;
    std::function<void(THtmlViewer &viewer, int pageNumber)> OnPrintFooter;

    // Clears the page's header (footer), asks the handler for it and gives
    // what it set.
    QString RequestPageHeader() {
        m_pageHeader.clear();
        if (OnPrintHeader)
            OnPrintHeader(*this);
        return m_pageHeader;
    }
    QString RequestPageFooter(int pageNumber) {
        m_pageFooter.clear();
        if (OnPrintFooter)
            OnPrintFooter(*this, pageNumber);
        return m_pageFooter;
    }

    void SetPageHeader(const QString &html) { m_pageHeader = html; }
    void SetPageFooter(const QString &html) { m_pageFooter = html; }

    // Print margins in centimetres.
    double PrintMarginLeft = 0;
    double PrintMarginRight = 0;

private:
    QString m_pageHeader;
    QString m_pageFooter;
};
