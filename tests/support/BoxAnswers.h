#pragma once
// Answers every message box of the program (core/MessageBox.h) that opens
// while it lives with the button of the next answer (OK when none is left)
// and keeps what the boxes said. It looks while an event loop runs, which a
// box's own loop does.

#include "core/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

class TMessageBoxAnswers {
public:
    struct TShown {
        QString Caption;
        QString Text;
        int Buttons;
    };

    TMessageBoxAnswers() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start(5);
    }

    // The result codes (mrOk, mrCancel ...) of the buttons to press, in turn.
    std::deque<int> Next;
    std::vector<TShown> Shown;
    // Runs while the box waits, before it is answered (what the program
    // may do meanwhile).
    std::function<void(const TShown &)> WhileOpen;
    // Asked first for every shown top-level window: true when it answered
    // the window (a chooser, say), which is then all for this look.
    std::function<bool(QWidget *window)> AnswerOther;

private:
    void Answer() {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (AnswerOther && window->isVisible() && AnswerOther(window))
                return;
            auto *box = dynamic_cast<TGUI_MessageDlg *>(window);
            if (!box || !box->isVisible())
                continue;
            const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
            const QLabel *text = box->findChild<QLabel *>(QStringLiteral("lblText"));
            Shown.push_back({box->windowTitle(), text ? text->text() : QString(), int(buttons.size())});
            if (WhileOpen)
                WhileOpen(Shown.back());
            const int answer = Next.empty() ? mrOk : Next.front();
            if (!Next.empty())
                Next.pop_front();
            for (QPushButton *button : buttons) {
                if (button->property("resultCode").toInt() == answer) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button answers " << answer;
            if (!buttons.isEmpty())
                buttons.first()->click();
            return;
        }
    }

    QTimer m_timer;
};
