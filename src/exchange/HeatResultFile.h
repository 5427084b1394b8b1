#pragma once
// The heat result file: the results and laps of one heat, for every
// participant of the heat's group or for one participant, as a small XML
// document. The race window exports a heat into such a file and imports one
// into a heat of the same event, on this or another installation, so that a
// heat timed elsewhere can be taken over.
//
//   <Results>
//     <Result CarNumber="1" Key="17" Name="Mueller" Prename="Juergen" LicNumber=".."
//             LicAddOn=".." LicCountryCode=".." Licenser="..">
//       <transponder>1000001</transponder>
//       <r_laps>12</r_laps>
//       ...                              (the result columns, see ResultElementNames)
//       <Laps>
//         <Lap><lap_position>1</lap_position> ... <history>0</history></Lap>
//         ...
//       </Laps>
//     </Result>
//     ...
//   </Results>
//
// No XML declaration; written by TXMLDocument::SaveToFile (UTF-16 LE with
// the mark FF FE, two-space indentation, CR LF), which replaces a file only
// once the new one is complete. Attribute values have their umlauts
// transliterated (ü -> ue ...). Times are milliseconds, flags "0" or "1",
// receiving_time "dd.mm.yyyy hh:mm:ss".
//
// Reading goes in three steps, so that a bad file or a failing disk never
// leaves a heat half imported:
//   1. THeatResultFile reads the whole file and checks it: a file that cannot
//      be read, is cut short or breaks the format, or has no top-level
//      Results element is refused with a reason before any row is touched.
//      UTF-16 (with or without mark), UTF-8 and Windows-1252 files read alike.
//   2. THeatResultImport::Add reads each Result element into memory.
//   3. THeatResultImport::Store writes all of them in one transaction (old
//      laps of the heat deleted, result rows written, laps inserted): whole
//      or nothing. Only after the commit does Apply hand the values to the
//      live results. Run does Store and Apply in one call.
//
// A whole-heat import, as the race window runs it:
//
//   THeatResultFile file;
//   if (!file.LoadFromFile(path)) { show file.ErrorText(); return; }
//   if (file.ResultCount() < participants) { notification 12539; return; }
//   THeatResultImport import(engine);
//   for (i = 1 .. participants) {
//       participant at group position i (none: notification 12538, next)
//       const TXMLNode *element = file.FindResult(i) (none: 12537, next)
//       import.Add(*element, *participant->GetCurrentResult(), binding or none);
//   }
//   {
//       TSqliteTransaction transaction(db);       // optional: binds more
//       ... mark the heat started, store its heat data ...
//       import.Store();                           // a savepoint inside it
//       transaction.Commit();
//   }
//   import.Apply();
//
// Main thread only (it uses the database connection).

#include "common/XmlDocument.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QByteArray;
class TNexus_ServerEngine;
class TQOR_Lap;
class TQOR_LiveResult;
class TQOR_Result;
class TQOR_UserAdds;

// ---- Element readers ----
// Each reads the first child of the node with exactly that name; its text
// converted, or the default when the child is missing or its text does not
// convert. None of them throws.
QString ReadXmlText(const TXMLNode &node, const QString &name, const QString &defaultValue = QString());
// Decimal, 32 bits (blanks around allowed).
int32_t ReadXmlInt(const TXMLNode &node, const QString &name, int32_t defaultValue = 0);
// Decimal, 64 bits (blanks around allowed).
int64_t ReadXmlInt64(const TXMLNode &node, const QString &name, int64_t defaultValue = 0);
// A text of one character is true exactly when it is "1" ("x" is false);
// any other text counts when it is one of the words YES, TRUE, WAHR, 1 or
// NO, FALSE, FALSCH, 0 (letter case ignored); otherwise the default.
bool ReadXmlBool(const TXMLNode &node, const QString &name, bool defaultValue = false);
// "dd.mm.yyyy hh:mm:ss" (also without the time).
QDateTime ReadXmlDateTime(const TXMLNode &node, const QString &name, const QDateTime &defaultValue);

// ---- Element writers ----
// Each appends a child element of that name holding the value's text.
void WriteXmlText(TXMLNode &node, const QString &name, const QString &value);
void WriteXmlInt(TXMLNode &node, const QString &name, int32_t value);
void WriteXmlInt64(TXMLNode &node, const QString &name, int64_t value);
// "0" or "1"; any other value writes no element at all.
void WriteXmlBool(TXMLNode &node, const QString &name, uint8_t value);
void WriteXmlDateTime(TXMLNode &node, const QString &name, const QDateTime &value);

// The child elements of a Result and of a Lap, in the order written.
const QStringList &ResultElementNames();
const QStringList &LapElementNames();

// ---- Writing ----
// A new, empty document holding only the top-level Results element, which
// it returns.
TXMLNode &NewHeatResultDocument(TXMLDocument &document);
// Appends the registration's Result element (attributes, result values and
// the Laps of its live result's lap list) to the parent. False, nothing
// written, when the registration has no live result. The laps written are
// those of the live result's lap list: load them before
// (TQOR_LiveResult::LoadLaps(false)) and clear them after, or use
// WriteStoredResultToXml.
bool WriteResultToXml(TXMLNode &parent, const TQOR_UserAdds &registration, uint8_t carNumber);
// The same, with the laps of the result's heat read from the database into
// a list of its own: the live result's lap list is left as it is (a heat
// still running keeps its laps). Database errors reach the caller.
bool WriteStoredResultToXml(TXMLNode &parent, const TQOR_UserAdds &registration, uint8_t carNumber);
// Appends Laps with one Lap per lap of the live result's lap list, in list
// order (an empty Laps element when it has none).
void WriteLapsToXml(TXMLNode &parent, const TQOR_LiveResult &result);

// ---- Reading ----
// The first child of the node whose CarNumber attribute, read as a decimal
// integer (missing or not a number counts as 0), equals the number; none
// when there is none. Element names are not looked at.
const TXMLNode *FindResultNodeByCarNumber(const TXMLNode &node, int carNumber);

// A heat result file read whole and checked.
class THeatResultFile {
public:
    THeatResultFile() = default;
    THeatResultFile(const THeatResultFile &) = delete;
    THeatResultFile &operator=(const THeatResultFile &) = delete;

    // Reads and checks the file. False, with the reason in ErrorText, when
    // it cannot be read, is empty or larger than 256 MB, is not a complete
    // document (cut short, an end tag that does not match) or holds no
    // top-level Results element.
    bool LoadFromFile(const QString &fileName);
    // The same for the bytes of a file; fileName only names it in reasons.
    bool LoadFromBytes(const QByteArray &bytes, const QString &fileName = QString());

    // The reason the last load failed (English); empty after a good load.
    const QString &ErrorText() const { return m_error; }
    // The top-level Results element; none until a load succeeded.
    const TXMLNode *Results() const { return m_results; }
    // Children of Results (whatever their names), 0 before a good load.
    int ResultCount() const;
    // FindResultNodeByCarNumber on Results; none before a good load.
    const TXMLNode *FindResult(int carNumber) const;
    // The only child of Results when it is a Result element: the element a
    // single-participant import reads. None otherwise.
    const TXMLNode *SingleResult() const;

    const TXMLDocument &Document() const { return m_document; }

private:
    bool Fail(const QString &reason);

    TXMLDocument m_document;
    const TXMLNode *m_results = nullptr;
    QString m_error;
};

// The heat a result is bound to before it is read: group, pilot row, heat
// number and warm-up flag.
struct THeatBinding {
    uint32_t groupKey = 0;
    uint32_t pilotKey = 0;
    uint32_t heatNumber = 0;
    bool training = false;
};

// Results of a file on their way into the database: read into memory by
// Add, stored together by Store, handed to the live results by Apply.
class THeatResultImport {
public:
    explicit THeatResultImport(TNexus_ServerEngine &engine);
    ~THeatResultImport();
    THeatResultImport(const THeatResultImport &) = delete;
    THeatResultImport &operator=(const THeatResultImport &) = delete;

    // Reads the Result element for the live result (bound to the heat first
    // when a binding is given): the result values with their defaults
    // (texts empty, numbers, times and flags 0) and every child of its Laps
    // element as a lap of that heat. Memory only: nothing is stored, the
    // live result is not changed yet.
    void Add(const TXMLNode &element, TQOR_LiveResult &result,
             const std::optional<THeatBinding> &binding = std::nullopt);
    int Count() const { return static_cast<int>(m_items.size()); }
    // Laps read for the item at the index.
    int LapCount(int index) const;

    // In one transaction (a savepoint of the caller's when one is open):
    // for each result the stored laps of its heat are deleted, the result
    // row is written (inserted when it has none yet) and its laps inserted.
    // On any failure everything this call wrote is rolled back and the error
    // goes on (TSqliteError, or std::runtime_error for a result bound to no
    // heat); the live results stay as they were, and Store may be tried
    // again.
    void Store();
    // After the outermost transaction committed: every live result takes
    // the stored values and row key, its counting state follows from laps
    // and forecast (4 finished when the laps reach the forecast, 5 overdue
    // below it, unchanged without laps), and a lap list it held is replaced
    // by the laps stored. Nothing before a successful Store.
    void Apply();
    // Store, then Apply. False with the reason in *error (the database and
    // the live results then as they were).
    bool Run(QString *error = nullptr);

private:
    struct TItem;
    TNexus_ServerEngine &m_engine;
    std::vector<std::unique_ptr<TItem>> m_items;
    bool m_stored = false;
};

// One Result element into the live result, stored at once in its own
// transaction (see THeatResultImport): the stored laps of its heat replaced,
// the result row written, then the live result updated. Nothing without a
// live result. Database errors reach the caller with nothing changed.
void ReadResultFromXml(const TXMLNode &resultNode, TQOR_LiveResult *result);
// Stores every child of the node's Laps element (whatever its name) as a lap
// of the result's group, pilot row, heat number and warm-up flag; nothing
// without Laps. Gives how many laps it stored. Not bound into a transaction
// of its own: run it inside one. Database errors reach the caller.
int ReadLapsFromXml(const TXMLNode &resultNode, const TQOR_Result &result);
