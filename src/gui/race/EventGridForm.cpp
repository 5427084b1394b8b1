/*
 * Provides the common body of the event list dialogs: the constructor makes the grid page, and the
 * derived form then creates its buttons and passes them to LayOut.
 */
#include "gui/race/EventGridForm.h"

#include "core/ListPage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TGUI_EventGridDlg::TGUI_EventGridDlg(const TDialogEnvironment &env, const char *formName, uint32_t openEventKey)
    : TGUI_BaseFormDlg(env), m_openEventKey(openEventKey)
{
    setObjectName(QString::fromLatin1(formName));
    lpEvents = new TListPage(this, "cxEventTable");
    lpEvents->setObjectName(QStringLiteral("cxGridEvent"));
    edtTools = lpEvents->edtTools;
    cxEventTable = lpEvents->Grid();
}

void TGUI_EventGridDlg::LayOut(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *button : buttons)
        row->addWidget(button);

    // Installs itself on the form, and a widget keeps its first layout, so LayOut is meant for one
    // call.
    auto *column = new QVBoxLayout(this);
    column->addWidget(lpEvents, 1);
    column->addLayout(row);
}
