#include "app/Application.h"

#include "app/StartupDialogs.h"

#include <QEvent>

bool TApp_Application::notify(QObject *receiver, QEvent *event) {
    try {
        if (m_hook && event->type() == QEvent::KeyRelease)
            m_hook(receiver, event);
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;
    }
}

void TApp_Application::UseProgramIcon() {
    QApplication::setWindowIcon(ProgramIcon());
}
