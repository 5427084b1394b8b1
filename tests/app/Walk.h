#pragma once
// The organiser's walk through a fresh program folder, as one test in
// stages (tests/app/test_walkthrough.cpp). Each stage drives the program's
// own windows in-process by their control names, on the offscreen platform,
// grabs each step's window as a picture (Grab) and leaves what it made in
// TWalk for the stages after it. A stage reports its faults through gtest
// (ADD_FAILURE/EXPECT_*; ASSERT_* only inside a void helper) and returns
// early when it cannot go on; the test stops at the first stage that failed.

#include "AppFixture.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QWidget;

struct TWalk {
    // The program the walk drives: the parts of the test's fixture.
    TCore *core = nullptr;
    TApp *app = nullptr;
    QString folder; // the program folder, with a trailing separator
    TCloseReceiver *receiver = nullptr;
    QMdiArea *mdi = nullptr;
    QString pictures; // folder of the step pictures (Grab)
    // The decoders' clock, which a simulated device moves on.
    TDeviceLinkedClock *deviceClock = nullptr;

    // Saves the window as "<pictures>/<NN>-<step>.png", NN counting up.
    void Grab(const QString &step, QWidget *window);

    // Stage 1, master data: a rule, an organiser with a track, 40 persons
    // (10 of them imported from a CSV file).
    int32_t ruleKey = 0;
    int32_t hostKey = 0;
    int32_t trackKey = 0;
    std::vector<int32_t> personKeys;

    // Stage 2, the event: set up in the race wizard with two sections and
    // their participants, stored and loaded; the qualifying groups seeded.
    int32_t eventKey = 0;
    std::vector<int32_t> sectionKeys;

    // Stage 3: two qualifying heats run from the passings of an AMBrc3
    // simulator on loopback TCP. Stage 4: the finals built and run with a
    // move-up, the final ranking printed to a PDF printer, a publisher and
    // a board client on loopback receiving the live race.
    QString rankingPdf;

    // Stage 5: the event exported, imported into a second fresh program
    // folder and compared; QOR Backup run over the program folder and its
    // archive checked with unzip -t.
    QString exportFile;
    QString backupArchive;
};

void WalkMasterData(TWalk &walk);
void WalkEvent(TWalk &walk);
void WalkQualifying(TWalk &walk);
void WalkFinals(TWalk &walk);
void WalkExchangeAndBackup(TWalk &walk);
