#pragma once
// Clearing the temporary transponders of the participants: a modal dialog,
// run once by the application object and freed at once.
//
// For now there are no participants to clear, so Execute shows nothing; the
// dialog comes with the administration dialogs.

class TFlow_RemoveTempTX {
public:
    // Does nothing yet: there is nothing to clear.
    void Execute() {}
};
