// An organiser's whole road through a fresh program folder, in one test:
// master data, an event set up in the race wizard, seeded qualifying heats
// run from a decoder simulator on loopback TCP, finals with a move-up, the
// final ranking printed, live clients on loopback, the event exported and
// imported into a second program folder, and a backup. Every step drives
// the program's own windows by their control names; each step's window is
// kept as a picture in <build>/tests/walkthrough/ to be looked at.

#include "Walk.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

void TWalk::Grab(const QString &step, QWidget *window) {
    static int counter = 0;
    if (!window)
        return;
    QDir().mkpath(pictures);
    const QString name = QStringLiteral("%1/%2-%3.png").arg(pictures).arg(++counter, 2, 10, QChar(u'0')).arg(step);
    window->grab().save(name);
}

namespace {

class Walkthrough : public AppFixture {};

} // namespace

TEST_F(Walkthrough, AnEventFromItsFirstRegistrationToItsLastReport) {
    StartCore();
    ASSERT_FALSE(HasFailure());
    TWalk walk;
    walk.core = core.get();
    walk.app = app.get();
    walk.folder = folder.Path();
    walk.receiver = &receiver;
    walk.mdi = &mdi;
    walk.deviceClock = &deviceClock;
    walk.pictures = QDir::currentPath() + QStringLiteral("/walkthrough");
    QDir(walk.pictures).removeRecursively();

    const struct {
        const char *stage;
        void (*run)(TWalk &);
    } stages[] = {
        {"master data", WalkMasterData},
        {"event", WalkEvent},
        {"qualifying", WalkQualifying},
        {"finals", WalkFinals},
        {"export, import and backup", WalkExchangeAndBackup},
    };
    for (const auto &stage : stages) {
        SCOPED_TRACE(stage.stage);
        stage.run(walk);
        ASSERT_FALSE(HasFailure()) << "the walk stops in the stage: " << stage.stage;
    }
}
