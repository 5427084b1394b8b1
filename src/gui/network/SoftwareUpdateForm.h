#pragma once
// The form of the software update wizard: four pages in a stack (source,
// package list, download, installation) and the navigation buttons. It
// holds no logic; TFlow_SoftwareUpdate drives it.

#include "core/BaseForm.h"

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

class TGUI_SoftwareUpdateDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_SoftwareUpdateDlg(const TDialogEnvironment &env);

    // Asks for an update package file; empty when none was chosen. Tests
    // replace it.
    using TPackageFileChooser = std::function<QString(QWidget *parent)>;
    static TPackageFileChooser &PackageFileChooser();
    // The chooser in use: a non-native file dialog for *.upc files.
    static QString ChoosePackageFile(QWidget *parent);

    // Grid columns.
    enum { colSelected = 0, colKind = 1, colDescription = 2, colVersion = 3, colSize = 4 };

    QStackedWidget *pgcPages;
    // page 0
    QGroupBox *pnlHeader2;
    QLineEdit *edtQORWebServer;
    QGroupBox *pnlHeader3;
    QRadioButton *rbDownloadUpdate;
    QRadioButton *rbImportUpdate;
    QCheckBox *cbKeepUpdate;
    QGroupBox *pnlHeader4;
    QLabel *lPackageFile;
    TButtonEdit *edtUpdatePackage;
    QAction *btnChoosePackage;
    // page 1
    QGroupBox *pnlHeader6;
    QTreeView *cxPackageGrid;
    QStandardItemModel *PackageModel;
    QGroupBox *pnlHeader7;
    QPlainTextEdit *mUpdateLog;
    // page 2
    QGroupBox *pnlHeader9;
    QPlainTextEdit *mDownload;
    QGroupBox *pnlHeader10;
    QLabel *lCurrentPackage;
    QProgressBar *pbPackage;
    QLabel *lAllPackage;
    QProgressBar *pbDownload;
    QGroupBox *pnlHeader15;
    QLabel *lTransmittedData;
    QLabel *lElapsedSize;
    QLabel *lRemaining;
    QLabel *lRemainingSize;
    QGroupBox *pnlHeader14;
    QLabel *lElapsedTimeText;
    QLabel *lElapsedTime;
    QLabel *lRemainingTimeText;
    QLabel *lRemainingTime;
    QLabel *lSpeedText;
    QLabel *lSpeed;
    // page 3
    QGroupBox *pnlHeader12;
    QPlainTextEdit *mInstallLog;
    QGroupBox *pnlHeader13;
    QLabel *lFileCount;
    QLabel *lInstalledFiles;
    QLabel *lPackageInstallation;
    QProgressBar *pbInstallPackage;
    QLabel *lPackagesInstallation;
    QProgressBar *pbInstall;
    // all pages
    QPushButton *btnBack;
    QPushButton *btnNext;
    QPushButton *btnCancel;
    QPushButton *btnClose;
    QPushButton *btnStart;
    QPushButton *btnImport;
    QPushButton *btnCheckUpdate;
    QProgressBar *aProgress;
};
