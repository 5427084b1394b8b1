#pragma once
// Message boxes and choosers of the administration dialogs answered while
// they wait.

#include "BoxAnswers.h"
#include "gui/admin/Choosers.h"

#include <QPushButton>
#include <QTableView>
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
