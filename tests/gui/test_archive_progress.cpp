// The progress window of the event archive, with the shipped English texts.

#include "EnglishFormsFixture.h"
#include "database/ServerEngine.h"
#include "gui/ArchiveProgressDlg.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the archive progress window on its own and while a real job drives it. The first test
// feeds step numbers straight to the window and reads back which markers are visible after each.
// The second runs a job on an opened engine through a manager and looks at what is left
// afterwards: elapsed time, an enabled main window and the manager's step handler.
class ArchiveProgressTest : public TEnglishFormsFixture {};

TEST_F(ArchiveProgressTest, EachStepMarksTheOneBeforeAsDone)
{
    TGUI_ArchiveProgressDlg window(env, &mainWindow);
    window.ShowForm();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Event archive"));
    EXPECT_EQ(window.size(), QSize(294, 125));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    const QStringList labels{QStringLiteral("Saving the database"), QStringLiteral("Loading the database"),
                             QStringLiteral("Clearing the database"), QStringLiteral("Finalizing the archive")};
    for (int i = 0; i < 4; ++i) {
        // The labels are numbered from 1, so i = 0 looks up lblStep1.
        const auto *label = window.findChild<QLabel *>(QStringLiteral("lblStep%1").arg(i + 1));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), labels[i]);
    }
    ASSERT_NE(window.findChild<QProgressBar *>(QStringLiteral("pbProgress")), nullptr);
    EXPECT_EQ(window.CurrentStep(), 0);

    const auto shown = [&window](std::array<QLabel *, 4> &markers) {
        std::vector<int> steps;
        for (int i = 0; i < 4; ++i) {
            // isVisibleTo leaves the window's own visibility out, so only the marker's state
            // relative to it counts.
            if (markers[i]->isVisibleTo(&window))
                steps.push_back(i + 1);
        }
        return steps;
    };
    window.ShowStep(1, 0);
    EXPECT_EQ(shown(window.imgStep), std::vector<int>{1});
    EXPECT_TRUE(shown(window.imgDone).empty());
    window.ShowStep(3, 0); // a job without an event to save skips step 2
    EXPECT_EQ(shown(window.imgStep), std::vector<int>{3});
    EXPECT_EQ(shown(window.imgDone), std::vector<int>{1});
    window.ShowStep(4, 0);
    EXPECT_EQ(shown(window.imgStep), std::vector<int>{4});
    // Step 2 was never shown, so it gets no done mark even though 3 and 4 came later. The outer
    // parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(shown(window.imgDone), (std::vector<int>{1, 3}));
    EXPECT_EQ(window.CurrentStep(), 4);
}

TEST_F(ArchiveProgressTest, AJobRunsWithTheWindowForItsStepPauses)
{
    TNexus_ServerEngine engine(Root());
    engine.Open(true);
    TQOR_EventList events(engine);
    TCore_ArchiveManager manager(Root(), engine, events);
    std::vector<int> before;
    manager.OnStep = [&before](int step, int) { before.push_back(step); };

    QElapsedTimer clock;
    clock.start();
    // No open event: the tables are reset, shown as steps 3 and 4.
    EXPECT_TRUE(RunArchiveJob(env, &mainWindow, manager, nullptr, ArchiveMode::kArchiveOpenEvent));
    // The pauses add up to 1900 ms; the check accepts 1850 to allow for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 400 + 1500 - 50);
    EXPECT_TRUE(mainWindow.isEnabled());
    // The manager's own step handler is back.
    manager.OnStep(1, 0);
    // A single 1 also shows that the job's own steps 3 and 4 never reached this handler.
    EXPECT_EQ(before, std::vector<int>{1});
    engine.Close(true);
}

} // namespace
