#pragma once
// The event's web start pages: per section the header page (header.html:
// event name, event block, product line and logo) with index.html,
// empty.html and filetime.php beside it.
//
// Main thread only.

#include "reports/ReportBase.h"

#include <QSize>
#include <QString>

class TQOR_Section;

class TReport_Header final : public TReport_Base {
public:
    explicit TReport_Header(const TReport_Environment &env);
    ~TReport_Header() override;

    // Writes the section's header.html. False when the page could not be
    // made or written (a missing template, a folder that cannot be made, a
    // failed save); nothing is written then. Afterwards SectionFolder()
    // names the section's report folder when it exists, else it is empty.
    // The first failure of this page object is reported as a save failure,
    // later ones as log lines.
    bool MakePage(TQOR_Section &section);
    // <program folder>Reports/<event folder>/<section folder>/header.html,
    // the folders made; "-" when one cannot be made.
    QString GetOutputFile();
    const QString &SectionFolder() const { return m_sectionFolder; }

private:
    friend bool BuildSectionStartPages(const TReport_Environment &env);

    struct TLogo {
        QString FileName;
        QSize PrintSize;
    };
    // The application's report logo, or the event's own when the event has
    // one and its file is in the event folder's Layout/Images/.
    TLogo ChooseLogo() const;
    void ReportFailure(const QString &error);

    QString m_sectionFolder;
    bool m_failureReported = false;
    bool m_templateReported = false;
};

// The start pages of every section of the loaded event (header.html,
// index.html, empty.html, filetime.php). A section whose header page fails
// gets none of them. False when a page or file could not be written or a
// template is missing; the failures are reported here (the first as a save
// failure, the rest as log lines), so the caller need not report them again.
bool BuildSectionStartPages(const TReport_Environment &env);
// After Template/Layout/Images/ has been copied into the event folder's
// Layout/Images/: the event's own logo, when it has one and the root of the
// event folder holds it, is copied over Layout/Images/<name>. The root copy
// is never moved or removed. False when a copy failed (reported here as a
// save failure).
bool CopyEventLogo(const TReport_Environment &env, const QString &eventFolder);
