/*
 * Builds one XML document in memory from the rows of a data kind, and writes it to disk as a
 * separate step. The methods named for a kind only pass its number to ExportKindDocument, which
 * lets WalkRows hand over the rows and turns each one into a record under the root. SaveXml writes
 * whatever the document holds at that moment, so a kind's writer has to run first, with neither
 * Reset nor ClearBuffers in between.
 */
#include "exchange/ExportXml.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "exchange/DataExport.h"

#include <QFileInfo>

namespace {

constexpr int kTextXmlFileNotWritten = TextId(0x31AE);

} // namespace

TExportXMLFile::TExportXMLFile(TImportServices services)
    : TExportCSVFile(std::move(services)),
      m_zip(std::make_unique<TZipArchive>()),
      m_document(std::make_unique<TXMLDocument>())
{
}

// Defined here and not in the header, because the unique_ptr members need the complete TZipArchive
// and TXMLDocument, which the header only forward-declares.
TExportXMLFile::~TExportXMLFile() = default;

void TExportXMLFile::Reset()
{
    // Only the document goes here; the stream and the zip archive keep their content until
    // ClearBuffers.
    m_document->Clear();
    TExportCSVFile::Reset();
}

void TExportXMLFile::BeginExport()
{
    if (Job() && Job()->ExportKind == ExportKind::kParticipants)
        RequireActiveEvent();
}

void TExportXMLFile::ExportKindDocument(int exportKind)
{
    // An unknown kind returns before NewDocument, so a document built earlier stays as it was.
    if (exportKind < ExportKind::kPersons || exportKind > ExportKind::kParticipants)
        return;
    EnsureColumns(exportKind);
    // Table files go to other programs too: standard XML, which any reader
    // (and the import) takes back value for value.
    m_document->NewDocument(TXMLEscaping::Entities);
    TXMLNode *root = m_document->Root().NewChild();
    root->name = DataName(exportKind);
    // Whether each field is written, found once for the run.
    QHash<QString, bool> marked;
    WalkRows(exportKind, [&](const TExportRow &row) {
        TXMLNode *record = root->NewChild();
        record->name = QStringLiteral("DataRecord");
        for (const TExportCell &cell : row) {
            if (cell.TableOnly)
                continue;
            // IsFieldMarked is asked once per field name, at its first cell that is not
            // table-only; later rows reuse the answer, including a false one.
            auto found = marked.constFind(cell.Field);
            if (found == marked.constEnd())
                found = marked.insert(cell.Field, IsFieldMarked(cell.Field));
            if (!found.value())
                continue;
            TXMLNode *element = record->NewChild();
            element->name = cell.Field;
            element->text = CellText(cell, true);
        }
    });
}

void TExportXMLFile::ExportUsers() { ExportKindDocument(ExportKind::kPersons); }
void TExportXMLFile::ExportPilots() { ExportKindDocument(ExportKind::kRegistrations); }
void TExportXMLFile::ExportUserData() { ExportKindDocument(ExportKind::kPersonsWithRegistrations); }
void TExportXMLFile::ExportClubs() { ExportKindDocument(ExportKind::kClubs); }
void TExportXMLFile::ExportTeams() { ExportKindDocument(ExportKind::kTeams); }
void TExportXMLFile::ExportSections() { ExportKindDocument(ExportKind::kSections); }
void TExportXMLFile::ExportHosts() { ExportKindDocument(ExportKind::kHosts); }
void TExportXMLFile::ExportTracks() { ExportKindDocument(ExportKind::kTracks); }
void TExportXMLFile::ExportCountries() { ExportKindDocument(ExportKind::kCountries); }
void TExportXMLFile::ExportFrequencies() { ExportKindDocument(ExportKind::kFrequencies); }
void TExportXMLFile::ExportBlocks() { ExportKindDocument(ExportKind::kBlocks); }
void TExportXMLFile::ExportParticipants() { ExportKindDocument(ExportKind::kParticipants); }

void TExportXMLFile::SaveXml()
{
    const QString path = ResultPath(QStringLiteral("XML Export"), QStringLiteral(".xml"));
    // SaveToFile replaces an older file only once the new one is complete.
    if (!m_document->SaveToFile(path)) {
        const QFileInfo info(path);
        throw TExportError(FillPlaceholders(Text(kTextXmlFileNotWritten), {info.fileName(), info.absolutePath()}));
    }
    // Set only after a successful save: the throw above leaves ResultFile at its former value.
    ResultFile = path;
}

void TExportXMLFile::ClearBuffers()
{
    m_stream.clear();
    m_zip->Clear();
    m_document->Clear();
}
