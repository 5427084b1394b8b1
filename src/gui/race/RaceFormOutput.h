#pragma once
// The form side of a race window: what it shows for the race manager on
// its form alone (the remaining-time caption and the report progress), and
// its texts, questions and modal dialogs. The heat windows and the free
// race's window do these alike; each hands over its form, which may be gone
// already (then nothing is shown, asked or disabled).
//
// Main thread only.

#include "race/RaceOutput.h"

#include <QString>

#include <functional>

class TCore_RaceResults;
class TGUI_BaseRaceDlg;
class TQOR_UserAdds;

class TRaceFormOutput : public IRace_RaceWindow {
public:
    void SetRemainingTimeCaption(const QString &caption) override;
    void ShowReportProgress(bool on) override;
    void SetProgressText(const QString &text) override;

protected:
    // The window's form; none once it is gone.
    virtual TGUI_BaseRaceDlg *OutputForm() const = 0;

    // The GUI text of the id.
    QString Text(int textId) const;
    // The program's confirmation box on the form with the text of the id;
    // true for yes.
    bool Ask(int textId);
    // Runs a modal dialog with the race form disabled; the form is enabled
    // again however run ends.
    void RunModal(const std::function<void()> &run);
};

// The race results of the driver's current result; none without driver or
// when the current result is none.
TCore_RaceResults *RaceResultOf(const TQOR_UserAdds *driver);
