/*
 * Builds the whole window in the constructor: five rows of caption and value, an empty bar and a
 * Cancel button. No signal is connected and no progress computed here; code outside reaches the
 * public widget pointers for that.
 */
#include "gui/reports/RebuildReportsDlg.h"

#include "common/TextSource.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TGUI_RebuildReportsDlg::TGUI_RebuildReportsDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner)
{
    setObjectName(QStringLiteral("TGUI_RebuildReportsDlg"));
    const QString none = QStringLiteral("<->");
    lSectionName = Named(new QLabel(this), "lSectionName", TextId(17251));
    lTypeName = Named(new QLabel(this), "lTypeName", TextId(17252));
    lGroupName = Named(new QLabel(this), "lGroupName", TextId(17253));
    lHeatName = Named(new QLabel(this), "lHeatName", TextId(17254));
    lTotalName = Named(new QLabel(this), "lTotalName", TextId(17255));
    lSection = Named(new QLabel(none, this), "lSection");
    lType = Named(new QLabel(none, this), "lType");
    lGroup = Named(new QLabel(none, this), "lGroup");
    lHeat = Named(new QLabel(none, this), "lHeat");
    lTotal = Named(new QLabel(none, this), "lTotal");

    auto *rows = new QGridLayout;
    // Both arrays are paired by index, which is also the grid row: index 2 puts lGroupName and
    // lGroup side by side in row 2.
    const QLabel *names[] = {lSectionName, lTypeName, lGroupName, lHeatName, lTotalName};
    QLabel *values[] = {lSection, lType, lGroup, lHeat, lTotal};
    for (int i = 0; i < 5; ++i) {
        rows->addWidget(const_cast<QLabel *>(names[i]), i, 0);
        // QLabel guesses the format by default, so a section or group name containing tags would
        // be rendered as rich text.
        values[i]->setTextFormat(Qt::PlainText);
        rows->addWidget(values[i], i, 1);
    }
    rows->setColumnStretch(1, 1);

    aProgress = Named(new QProgressBar(this), "aProgress");
    // Not 0 to 0, which Qt shows as a moving busy indicator; with 0 to 1 and value 0 the bar
    // stands empty.
    aProgress->setRange(0, 1);
    aProgress->setValue(0);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(aProgress);
    layout->addLayout(buttons);

    setFixedSize(360, 190);
    // Above the main window, which stays disabled while the rebuild runs.
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    // CustomizeWindowHint switches off the default title bar hints, so the title has to be
    // requested explicitly.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint));
    SetCaptionKey(TextId(17250), 0);
    FormCreate();
}
