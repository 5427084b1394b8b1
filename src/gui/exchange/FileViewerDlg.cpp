/*
 * Shows a text file in a read-only, unwrapped text box. LoadFile can be called again to replace
 * the text, and closing the window schedules its own deletion.
 */
#include "gui/exchange/FileViewerDlg.h"

#include "common/TextCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kFileViewerCaption = TextId(0x4524);
// Where the window's position is kept.
constexpr int32_t kPlacementId = 91;
} // namespace

TGUI_FileViewerDlg::TGUI_FileViewerDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("frmFileViewer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mText = Named(new QPlainTextEdit(this), "mText");
    mText->setReadOnly(true);
    mText->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mText);
    resize(620, 571);
    SetPlacement(kPlacementId, 620, 571);
    SetCaptionKey(kFileViewerCaption, 0);
    FormCreate();
}

bool TGUI_FileViewerDlg::LoadFile(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reached only after the file has opened, so a missing file, a folder or a failed open leaves
    // the earlier text standing.
    mText->setPlainText(TextCodec::DecodeTextFile(file.readAll()));
    return true;
}

void TGUI_FileViewerDlg::AfterFormClosed()
{
    // Freed once the close has run its course.
    QPointer<TGUI_FileViewerDlg> self(this);
    // The application is the timer's context, so the call does not hang on this window's life; if
    // something else deletes the window first, the pointer reads null and nothing is freed twice.
    QTimer::singleShot(0, QCoreApplication::instance(), [self] {
        if (self)
            FreeForm(self.data());
    });
}
