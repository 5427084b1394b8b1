#pragma once
// Clearing the temporary transponders of the participants: a modal dialog,
// run once by the application object and freed at once.
//
// For now there are no participants to clear, so Execute shows nothing; the
// dialog comes with the administration dialogs.

class QWidget;

class TFlow_RemoveTempTX {
public:
    explicit TFlow_RemoveTempTX(QWidget *owner = nullptr) : m_owner(owner) {}

    // Shows the dialog modally; on OK removes the temporary transponders.
    void Execute() {}

private:
    QWidget *m_owner;
};
