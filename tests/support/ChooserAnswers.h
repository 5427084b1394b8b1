#pragma once
// Message boxes and choosers of the administration dialogs answered while
// they wait.

#include "BoxAnswers.h"
#include "HangGuard.h"
#include "gui/admin/Choosers.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

// The program's message boxes answered as TMessageBoxAnswers does; before
// answering, it runs once what the test wants done while the box waits. A
// chooser that opens is answered by choosing the row of the next chooser key
// (0: Cancel).
class TChooserBoxAnswers : public TMessageBoxAnswers {
public:
    TChooserBoxAnswers() {
        WhileOpen = [this](const TShown &) {
            if (WhileWaiting) {
                auto work = std::move(WhileWaiting);
                WhileWaiting = {};
                work();
            }
        };
        AnswerOther = [this](QWidget *window) { return AnswerChooser(window); };
    }

    // Run once while the next box waits, before it is answered.
    std::function<void()> WhileWaiting;
    std::deque<uint32_t> ChooserKeys;
    int ChoosersShown = 0;

private:
    bool AnswerChooser(QWidget *window) {
        auto *chooser = dynamic_cast<TGUI_ChooserDlg *>(window);
        if (!chooser)
            return false;
        ++ChoosersShown;
        const uint32_t key = ChooserKeys.empty() ? 0 : ChooserKeys.front();
        if (!ChooserKeys.empty())
            ChooserKeys.pop_front();
        auto *model = dynamic_cast<TChooserModel *>(chooser->View->model());
        const int row = model && key != 0 ? model->RowOfKey(key) : -1;
        if (row < 0) {
            chooser->btnCancel->click();
            return true;
        }
        chooser->lpGrid->SelectRow(row);
        chooser->btnOk->click();
        return true;
    }
};

// Runs `open`, which shows a modal chooser, and confirms the row the filter
// text leaves; false when no chooser waited or it could not be confirmed. A
// chooser still open after HangGuardMs is cancelled.
inline bool ChooseByFilter(const std::function<void()> &open, const QString &filter) {
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto *chooser = qobject_cast<TGUI_ChooserDlg *>(QApplication::activeModalWidget());
        if (!chooser)
            return;
        chooser->edtTools->setFocus();
        chooser->edtTools->setText(filter);
        if (!chooser->btnOk->isEnabled()) {
            chooser->btnCancel->click();
            return;
        }
        chooser->btnOk->click();
        chosen = true;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *chooser = qobject_cast<TGUI_ChooserDlg *>(QApplication::activeModalWidget()))
            chooser->reject();
    });
    watchdog.start(HangGuardMs);
    open();
    return chosen;
}
