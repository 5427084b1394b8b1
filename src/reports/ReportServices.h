#pragma once
// What the report engine takes from the application above it: the report
// and program languages, the product text, the report logo, the page
// encoding, the default print orientation, the core's current style-sheet
// reference, the date and time formats of the settings, the loaded event,
// a millisecond tick for the keys of new header and footer fields, and where
// failures and log lines go.
//
// The core implements it; tests hand in a fake. Main thread only.

#include <QSize>
#include <QString>

#include <cstdint>

class ITextSource;
class TIniFile;
class TQOR_Event;

class IReport_Services {
public:
    virtual ~IReport_Services() = default;

    // The program folder, ending in '/'.
    virtual QString ProgramFolder() const = 0;
    // Every text on a report page comes from the report language; captions
    // of the editors from the program's (GUI) language.
    virtual const ITextSource &ReportTexts() const = 0;
    virtual const ITextSource &GuiTexts() const = 0;
    // The product line's text ("QOR Server 1.0 ...").
    virtual QString ProductText() const = 0;
    // File name of the report logo under Template/Layout/Images/.
    virtual QString LogoFileName() const = 0;
    // The report logo's size on a printed page, in pixels at 96 dpi.
    virtual QSize LogoPrintSize() const = 0;
    // The charset the pages declare ("UTF-8").
    virtual QString Encoding() const = 0;
    // The application's default print orientation.
    virtual bool IsLandscape() const = 0;
    // The style-sheet reference the printed page header and footer use
    // ("Layout/CSS/qor.css"); the last page made or printed sets it.
    virtual void SetCurrentStyleSheet(const QString &reference) = 0;
    // The settings' [Format] Date and Time patterns ("DD.MM.YYYY",
    // "HH:NN:SS").
    virtual QString DateFormat() const = 0;
    virtual QString TimeFormat() const = 0;
    // The event the race manager has loaded; none while none is.
    virtual const TQOR_Event *LoadedEvent() const = 0;
    // A monotonic millisecond count (the keys of new header and footer
    // fields are made from it).
    virtual uint64_t TickMs() const = 0;
    // A file the report engine had to write could not be written: the user
    // learns it (system message and log line) under the title.
    virtual void ReportSaveFailure(const QString &title, const QString &error) = 0;
    // One line of the report engine for the System log.
    virtual void LogLine(const QString &line) = 0;
    // An information message (the text of a GUI text id) under the title
    // that closes itself after the lifetime.
    virtual void PostInformation(const QString &title, int textId, int lifetimeMs) = 0;
};

// Writes a settings file of the report engine whole (its folder made
// first). A file that cannot be written is left as it was and reported under
// the title; the answer is whether it was written.
bool SaveReportSettings(IReport_Services &services, const QString &title, TIniFile &ini);

// The folder, made (with the folders above it) when missing; whether it is
// there now.
bool MakeReportFolder(const QString &folder);
