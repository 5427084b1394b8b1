#pragma once
// The XML level of the export chain: one kind of data as an XML table file
// ("XML Export [ddmmyyyyhhnnss].xml"): a root element named by the data, one
// "DataRecord" per row, one element per marked column holding the typed
// value ("0"/"1", "dd.mm.yyyy"). It also owns the memory stream and the zip
// archive that the archive level fills.

#include "exchange/ExportCsv.h"

#include <QByteArray>

#include <memory>

class TXMLDocument;
class TZipArchive;

class TExportXMLFile : public TExportCSVFile {
public:
    explicit TExportXMLFile(TImportServices services);
    ~TExportXMLFile() override;

    // Clears the XML document, then the levels below.
    void Reset() override;

    // Kind 14 reads the open event: EnsureActiveEvent.
    void BeginExport();

    // The document of the kind (3 to 14), rows as the table level's.
    void ExportUsers();          // 3
    void ExportPilots();         // 4
    void ExportUserData();       // 5
    void ExportClubs();          // 6
    void ExportTeams();          // 7
    void ExportSections();       // 8
    void ExportHosts();          // 9
    void ExportTracks();         // 10
    void ExportCountries();      // 11
    void ExportFrequencies();    // 12
    void ExportBlocks();         // 13
    void ExportParticipants();   // 14
    // The writer of the kind; nothing for any other kind.
    void ExportKindDocument(int exportKind);

    // Writes the document (UTF-16 LE with mark) into the job's target
    // folder and sets ResultFile; raises TExportError as SaveCsv does.
    void SaveXml();

    // Empties the memory stream, the zip archive and the XML document.
    void ClearBuffers();

    TXMLDocument &Document() { return *m_document; }
    TZipArchive &Zip() { return *m_zip; }
    QByteArray &Stream() { return m_stream; }

private:
    QByteArray m_stream;
    std::unique_ptr<TZipArchive> m_zip;
    std::unique_ptr<TXMLDocument> m_document;
};
