#pragma once
// The small window that follows a job of the event archive: saving,
// loading and clearing the database and finalizing the archive, each a row
// with a marker for the step under way and one for the steps done.
//
// RunArchiveJob shows it for one job of the archive manager: the manager
// reports its steps, the window shows each for its pause while the window
// system runs, and the main window stays disabled, so that no other
// database work starts meanwhile.

#include "core/BaseForm.h"

#include <array>

class QLabel;
class QProgressBar;
class ICore_SystemMessages;
class TCore_ArchiveManager;
class TQOR_Event;

class TGUI_ArchiveProgressDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_ArchiveProgressDlg(const TDialogEnvironment &env, QWidget *owner = nullptr);

    // Marks the step under way as done, shows the marker of step 1 to 4 and
    // waits the time in ms in 20 slices, the window system running between
    // them. A step outside 1 to 4 only marks the step under way as done.
    void ShowStep(int step, int pauseMs);
    // The step under way; 0 before the first.
    int CurrentStep() const { return m_step; }

    // Per row: the marker of the step under way, the marker of a step done
    // and the label (imgStep1 ... imgStep4, imgDone1 ..., lblStep1 ...).
    std::array<QLabel *, 4> imgStep{};
    std::array<QLabel *, 4> imgDone{};
    std::array<QLabel *, 4> lblStep{};
    // Moves while the job runs.
    QProgressBar *pbProgress;

private:
    int m_step = 0;
};

// Runs one job of the archive manager (see TCore_ArchiveManager::Process)
// with the progress window in front of the owner; gives the job's result.
bool RunArchiveJob(const TDialogEnvironment &env, QWidget *owner, TCore_ArchiveManager &manager, TQOR_Event *event,
                   int mode);

// A job refused: what could not be done (the caller's text) and why (the
// cause, as the archive manager's LastError gives it: the file and the
// cause in plain words). The cause goes to a system message of kind error
// under the title, with the text in front; answers the text with the cause
// below it, for the caller's message box. Without a cause the text alone.
QString TellArchiveRefusal(ICore_SystemMessages *messages, const QString &title, const QString &text,
                           const QString &cause);
