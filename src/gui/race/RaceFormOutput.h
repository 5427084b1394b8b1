#pragma once
// What a race window shows for the race manager on its form alone: the
// remaining-time caption and the report progress. The heat windows and the
// free race's window answer these alike; each hands over its form, which
// may be gone already (then nothing is shown).
//
// Main thread only.

#include "race/RaceOutput.h"

#include <QString>

class TGUI_BaseRaceDlg;

class TRaceFormOutput : public IRace_RaceWindow {
public:
    void SetRemainingTimeCaption(const QString &caption) override;
    void ShowReportProgress(bool on) override;
    void SetProgressText(const QString &text) override;

protected:
    // The window's form; none once it is gone.
    virtual TGUI_BaseRaceDlg *OutputForm() const = 0;
};
