/*
 * Runs one job of an archive manager while a small window on top shows how far it has come.
 * RunArchiveJob hooks the window into the manager's OnStep callback, so a reported step lands in
 * ShowStep, which moves the markers and lets the pause pass in slices. m_step carries the last
 * valid step from one report to the next, so that the following report can tick it off.
 * TellArchiveRefusal stands apart and words a failed job for the system messages and the caller.
 */
#include "gui/ArchiveProgressDlg.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "model/ArchiveManager.h"
#include "platform/SystemMessages.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// The pause of a step is waited in this many slices.
constexpr int kSlices = 20;

// Saving, loading and clearing the database, finalizing the archive.
constexpr std::array<int, 4> kStepTexts = {TextId(4505), TextId(4506), TextId(4507), TextId(4508)};

} // namespace

TGUI_ArchiveProgressDlg::TGUI_ArchiveProgressDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner)
{
    setObjectName(QStringLiteral("TGUI_ArchiveProgressDlg"));
    auto *rows = new QGridLayout;
    // Rows count from 0, but object names and step numbers count from 1: row 0 holds imgStep1 and
    // belongs to step 1.
    for (int i = 0; i < 4; ++i) {
        const QByteArray number = QByteArray::number(i + 1);
        imgStep[i] = Named(new QLabel(QStringLiteral("\u25B6"), this), QByteArray("imgStep" + number).constData());
        imgDone[i] = Named(new QLabel(QStringLiteral("\u2714"), this), QByteArray("imgDone" + number).constData());
        lblStep[i] = Named(new QLabel(this), QByteArray("lblStep" + number).constData(), kStepTexts[i]);
        imgStep[i]->setVisible(false);
        imgDone[i]->setVisible(false);
        rows->addWidget(imgStep[i], i, 0);
        rows->addWidget(lblStep[i], i, 1);
        rows->addWidget(imgDone[i], i, 2);
    }
    rows->setColumnStretch(1, 1);
    // A moving bar stands for the job's animation.
    pbProgress = Named(new QProgressBar(this), "pbProgress");
    // With minimum and maximum both 0, Qt shows a busy bar that moves without a value.
    pbProgress->setRange(0, 0);
    pbProgress->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(pbProgress);

    setFixedSize(294, 125);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    // No system buttons: the job ends the window, not the user.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint));
    SetCaptionKey(TextId(4510), 0);
    FormCreate();
}

void TGUI_ArchiveProgressDlg::ShowStep(int step, int pauseMs)
{
    for (QLabel *marker : imgStep)
        marker->setVisible(false);
    // m_step still names the previous step here, so this must run before it is overwritten below.
    // On the first call it is 0 and nothing is ticked.
    if (m_step >= 1 && m_step <= 4)
        imgDone[m_step - 1]->setVisible(true);
    if (step >= 1 && step <= 4) {
        imgStep[step - 1]->setVisible(true);
        m_step = step;
    }
    // Whole milliseconds per slice: 1010 gives 20 waits of 50 and drops the rest. A pause below 20
    // or a negative one gives waits of 0.
    for (int slice = 0; slice < kSlices; ++slice)
        DelayWithMessages(uint32_t(std::max(pauseMs, 0) / kSlices));
}

bool RunArchiveJob(const TDialogEnvironment &env, QWidget *owner, TCore_ArchiveManager &manager, TQOR_Event *event,
                   int mode)
{
    TGUI_ArchiveProgressDlg window(env, owner);
    window.ShowForm();
    const TCore_ArchiveManager::TStepEvent previous = manager.OnStep;
    // The handler refers to the local window, so the earlier handler is put back before the window
    // goes out of scope.
    manager.OnStep = [&window](int step, int pauseMs) { window.ShowStep(step, pauseMs); };
    const bool done = manager.Process(event, mode);
    manager.OnStep = previous;
    return done;
}

QString TellArchiveRefusal(ICore_SystemMessages *messages, const QString &title, const QString &text,
                           const QString &cause)
{
    // Without a cause nothing is posted either.
    if (cause.isEmpty())
        return text;
    const QString told = text + QStringLiteral("\r\n\r\n") + cause;
    if (messages)
        messages->PostText(smError, title, told);
    return told;
}
