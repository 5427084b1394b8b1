#pragma once
// The final ranking printed as the organiser prints it: in the main
// window's print panel the section is chosen, a right-click on its finals
// node opens the final tools, "Print" of the final ranking opens the print
// dialog, the printer is ticked and OK prints.
//
// The walk's MDI area has no print panel, so the panel is made here as the
// main window makes it (its controls by their names, the print menus on its
// window) with a report navigator over the walk's core, as the core makes
// its own.

#include "WalkRaceKit.h"

#include "gui/reports/PrintDialog.h"
#include "gui/reports/PrintMenus.h"
#include "gui/reports/RaceOverview.h"
#include "model/Rule.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

class TWalkPrintPanel {
public:
    explicit TWalkPrintPanel(TWalk &walk) {
        TCore &core = *walk.core;
        TApp &app = *walk.app;
        window.setObjectName(QStringLiteral("WalkMainWindow"));
        window.resize(300, 600);
        auto *column = new QVBoxLayout(&window);
        panel = new QWidget(&window);
        panel->setObjectName(QStringLiteral("pnlPrintMenu"));
        column->addWidget(panel);
        auto *inner = new QVBoxLayout(panel);
        auto *hide = new QPushButton(QStringLiteral("x"), panel);
        hide->setObjectName(QStringLiteral("btnHidePrintMenu"));
        auto *files = new QTreeWidget(panel);
        files->setObjectName(QStringLiteral("tvEventOverview"));
        files->setHeaderHidden(true);
        auto *sections = new QComboBox(panel);
        sections->setObjectName(QStringLiteral("cbCategory"));
        auto *races = new QTreeWidget(panel);
        races->setObjectName(QStringLiteral("tvRaceOverview"));
        races->setHeaderHidden(true);
        inner->addWidget(hide);
        inner->addWidget(files, 1);
        inner->addWidget(sections);
        inner->addWidget(races, 1);
        menus = BuildPrintMenus(&window);

        // The program's texts and settings, on this window.
        TDialogEnvironment dialogs = app.DialogEnvironment();
        dialogs.MainWindow = &window;
        TRaceOverviewParts parts = RaceOverviewPanelParts(panel);
        parts.Menus = &menus;
        parts.RaceManager = core.RaceManager();
        parts.ReportManager = [&core] { return core.ReportManager(); };
        parts.Configs = [&core] { return core.ReportConfigManager(); };
        parts.Reports = std::make_shared<TRaceOverviewReports>([&core] { return core.ReportManager(); },
                                                               *core.RaceManager());
        parts.PrintEnvironment = [&app] { return app.PrintEnvironment(); };
        parts.RaceWindowOpen = [&core] { return core.RaceManager()->GetRaceWindow() != nullptr; };
        // The page header names the chosen section's track, as in the program.
        parts.SectionChosen = [&core](TQOR_Section *section) { core.SetPrintSection(section); };
        parts.OpenMenu = [this](QMenu *menu, const QPoint &) { opened = menu; };
        overview = std::make_unique<TRace_Overview>(dialogs, std::move(parts));
        window.show();
    }
    ~TWalkPrintPanel() { overview.reset(); }

    QWidget window;
    QWidget *panel = nullptr;
    TPrintMenus menus;
    std::unique_ptr<TRace_Overview> overview;
    QMenu *opened = nullptr;
};

// Prints the section's final ranking on the "Office" printer (ticked in the
// interface settings' printer list beforehand); walk.rankingPdf names the
// PDF file the printer wrote.
inline void WalkPrintFinalRanking(TWalk &walk, TQOR_Section &section) {
    const QString folder = walk.folder;
    const QStringList before = QDir(folder).entryList({QStringLiteral("Office-*.pdf")}, QDir::Files);

    TWalkPrintPanel print(walk);
    print.overview->ShowForLoadedEvent();
    auto *sections = print.panel->findChild<QComboBox *>(QStringLiteral("cbCategory"));
    auto *tree = print.panel->findChild<QTreeWidget *>(QStringLiteral("tvRaceOverview"));
    int index = -1;
    for (int i = 0; i < sections->count(); ++i)
        if (sections->itemText(i).contains(section.GetName()))
            index = i;
    ASSERT_GE(index, 0) << "the section is not in the print panel's section box";
    sections->setCurrentIndex(index);
    QTreeWidgetItem *finals = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const TTreeData *data = TRace_Overview::NodeData(*it);
        if (data && data->kind == OverviewNode::FinalPhase && data->subKind == OverviewNode::Finals)
            finals = *it;
    }
    ASSERT_NE(finals, nullptr) << "the print panel shows no finals";
    tree->scrollToItem(finals);
    print.overview->RequestPopup(tree, tree->visualItemRect(finals).center());
    ASSERT_EQ(tree->currentItem(), finals);
    ASSERT_NE(print.opened, nullptr) << "no menu for the finals";
    ASSERT_EQ(print.opened->objectName(), QStringLiteral("pmFinalTools"));
    walk.Grab(QStringLiteral("print-panel-finals"), &print.window);

    // The print dialog waits while it is open: it is answered from a timer.
    bool answered = false;
    QString problem;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *dialog = dynamic_cast<TGUI_PrintDialogDlg *>(widget);
            if (!dialog || !dialog->isVisible() || answered)
                continue;
            answered = true;
            QListWidget *printers = dialog->cbPrinters;
            QListWidgetItem *office = nullptr;
            for (int i = 0; i < printers->count(); ++i) {
                QListWidgetItem *item = printers->item(i);
                if (item->text().contains(QStringLiteral("Office")))
                    office = item;
                else
                    item->setCheckState(Qt::Unchecked);
            }
            if (!office) {
                problem = QStringLiteral("the print dialog does not offer the Office printer");
                dialog->btnClose->click();
                return;
            }
            office->setCheckState(Qt::Checked);
            walk.Grab(QStringLiteral("print-dialog-final-ranking"), dialog->FormWindow());
            dialog->btnOk->click();
        }
    });
    answer.start(20);
    QAction *printRanking = print.menus.Action(QStringLiteral("actPrint_FinalTable"));
    ASSERT_NE(printRanking, nullptr);
    printRanking->trigger();
    answer.stop();
    ASSERT_TRUE(answered) << "the print dialog did not open";
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

    QStringList after;
    ASSERT_TRUE(PumpUntil([&] {
        after = QDir(folder).entryList({QStringLiteral("Office-*.pdf")}, QDir::Files);
        return after.size() > before.size();
    })) << "nothing was printed on the Office printer";
    for (const QString &name : after)
        if (!before.contains(name))
            walk.rankingPdf = QDir(folder).filePath(name);
}
