#pragma once
// A small read-only window that shows a text file (the import log). It
// belongs to the main window: it stays open after the dialog that opened it
// is gone and frees itself when the user closes it.

#include "core/BaseForm.h"

class QPlainTextEdit;

class TGUI_FileViewerDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_FileViewerDlg(const TDialogEnvironment &env);

    // Shows the file's lines; nothing changes when the file does not exist
    // or cannot be read. False then.
    bool LoadFile(const QString &fileName);

    QPlainTextEdit *mText = nullptr;

protected:
    void AfterFormClosed() override;
};
