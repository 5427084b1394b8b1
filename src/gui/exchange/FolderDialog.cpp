/*
 * Asks the user for a folder and returns its path only if it exists as a directory.
 * BrowseForFolder finds the title and hands over to BrowseForFolderTitled, which sends the request
 * to the replacement chooser, if one is set, or to the Qt dialog, and checks the answer. The
 * chooser and the last initial folder are static state shared by all calls, with no lock.
 */
#include "gui/exchange/FolderDialog.h"

#include "common/TextSource.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace {

TFolderChooser &Chooser() {
    static TFolderChooser chooser;
    return chooser;
}

QString &LastInitialFolder() {
    static QString folder;
    return folder;
}

// A folder path without its trailing separator (the root stays "/").
QString WithoutTrailingSeparator(QString path) {
    path = QDir::fromNativeSeparators(path);
    // Strips repeated separators too: "/data//" becomes "/data".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

TFolderChooser SetFolderChooser(TFolderChooser chooser) {
    TFolderChooser before = std::move(Chooser());
    Chooser() = std::move(chooser);
    return before;
}

QString RunFolderDialog(const TFolderRequest &request) {
    QFileDialog dialog(request.Owner, request.Title);
    dialog.setObjectName(QStringLiteral("dlgBrowseForFolder"));
    // The button lookup below needs Qt's own widgets; a native dialog has no such child to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QString initial = WithoutTrailingSeparator(request.InitialFolder);
    const QFileInfo initialInfo(initial);
    if (!initial.isEmpty() && initialInfo.isDir()) {
        // The initial folder selected in the list of its parent.
        const QString parent = initialInfo.absoluteDir().absolutePath();
        // For "/data/in" the dialog opens "/data" with "in" selected; a root has no parent to list
        // it, so it is opened itself.
        dialog.setDirectory(initialInfo.isRoot() ? initialInfo.absoluteFilePath() : parent);
        if (!initialInfo.isRoot())
            dialog.selectFile(initialInfo.absoluteFilePath());
    }
    if (!request.NewFolderButton) {
        if (QWidget *button = dialog.findChild<QWidget *>(QStringLiteral("newFolderButton")))
            button->hide();
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString BrowseForFolderTitled(QWidget *owner, const QString &title, const QString &initialFolder,
                              bool newFolderButton) {
    // Stored before the dialog runs, so a cancelled call is remembered as well.
    LastInitialFolder() = initialFolder;
    TFolderRequest request;
    request.Owner = owner;
    request.Title = title;
    request.InitialFolder = initialFolder;
    request.NewFolderButton = newFolderButton;
    const QString answer = Chooser() ? Chooser()(request) : RunFolderDialog(request);
    if (answer.isEmpty())
        return QString();
    // Only folders of the file system count.
    const QString folder = WithoutTrailingSeparator(answer);
    // Applies to a replacement chooser's answer too.
    if (!QFileInfo(folder).isDir())
        return QString();
    return folder;
}

QString BrowseForFolder(QWidget *owner, const ITextSource *texts, const QString &initialFolder,
                        bool newFolderButton) {
    const int titleId = TextId(5150);
    // Only the digits are upper-cased; the "0x" prefix stays as it is.
    const QString title = texts ? texts->GetText(titleId) : QStringLiteral("0x") + QString::number(titleId, 16).toUpper();
    return BrowseForFolderTitled(owner, title, initialFolder, newFolderButton);
}

QString LastBrowsedFolder() {
    return LastInitialFolder();
}
