#pragma once
// The export chain's top level: one run of an export job, from the counting
// to the saved file, whole or not at all.

#include "exchange/ExportArchive.h"

#include <QString>

class TExportFactory : public TExportQORFile {
public:
    explicit TExportFactory(TImportServices services);
    ~TExportFactory() override;

    // Runs the job: SetJob, BeginExport, the kind's or parts' writers,
    // EndExport; then the buffers are emptied. True (and OnFinished) only
    // when the result file was written; false with LastError otherwise
    // (failure or cancel): no file, Temp/ emptied. True for no job; false
    // for a run asked for while one is under way (that one goes on).
    bool Run(TDataExport *job);
    const QString &LastError() const { return m_lastError; }

    void BeginExport();
    void ExportXmlKind();
    void ExportTableKind();
    void ExportArchiveParts();
    // The format's save step, then Temp/ emptied and OnFinished.
    void EndExport();

    // Deletes what lies directly in Temp/ of the program folder (files and
    // links; sub-folders stay).
    void ClearTempFolder();

private:
    // Why the job can give no file (a format without a writer, a kind the
    // format has no writer for); empty when it can.
    QString Refusal(const TDataExport &job) const;
    // Raises TExportError with the refusal of the job, if any.
    void Refuse() const;

    QString m_lastError;
    bool m_running = false;
};
