#pragma once
// The small window that follows the rebuild of the reports: the section,
// race type, group and heat being written with the running count of heats,
// a bar over the started heats, and Cancel.

#include "core/BaseForm.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TGUI_RebuildReportsDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_RebuildReportsDlg(const TDialogEnvironment &env, QWidget *owner = nullptr);

    // The caption labels (with their text ids) and the values beside them,
    // "<->" until the rebuild gets there.
    QLabel *lSectionName;
    QLabel *lTypeName;
    QLabel *lGroupName;
    QLabel *lHeatName;
    QLabel *lTotalName;
    QLabel *lSection;
    QLabel *lType;
    QLabel *lGroup;
    QLabel *lHeat;
    QLabel *lTotal;
    // The started heats rebuilt so far, out of all started heats.
    QProgressBar *aProgress;
    // Stops the rebuild after the page being written.
    QPushButton *btnCancel;
};
