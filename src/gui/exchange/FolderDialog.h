#pragma once
// The program's folder-choice dialog: a non-native folder dialog of Qt,
// titled with the given title (or text 5150), which returns only folders of
// the file system and starts with the initial folder selected. The export
// wizard and the interface settings use it.
//
// The dialog that is shown can be replaced (SetFolderChooser): a test hands
// in its own chooser, or drives the real dialog, which is a QFileDialog
// named "dlgBrowseForFolder".
//
// Main thread only.

#include <QString>

#include <functional>

class ITextSource;
class QWidget;

// What the chooser is asked.
struct TFolderRequest {
    QWidget *Owner = nullptr;
    QString Title;
    // Selected as soon as the dialog has started; empty: none.
    QString InitialFolder;
    // Whether the dialog offers the button that makes a new folder.
    bool NewFolderButton = false;
};

// Answers the chosen folder, or empty text when the user cancelled.
using TFolderChooser = std::function<QString(const TFolderRequest &request)>;

// Replaces the dialog; an empty chooser restores the real one. Answers the
// chooser that was set before.
TFolderChooser SetFolderChooser(TFolderChooser chooser);
// The real dialog.
QString RunFolderDialog(const TFolderRequest &request);

// Titled with text 5150 of the texts (its id form without texts). The
// answer is the chosen folder's path with '/' separators and without a
// trailing one, or empty text when the user cancelled or chose no existing
// folder. The initial folder is remembered (LastBrowsedFolder) until the
// next call.
QString BrowseForFolder(QWidget *owner, const ITextSource *texts, const QString &initialFolder,
                        bool newFolderButton);
QString BrowseForFolderTitled(QWidget *owner, const QString &title, const QString &initialFolder,
                              bool newFolderButton);
// The initial folder of the last call.
QString LastBrowsedFolder();
