// The shared level of the export chain: value forms by the settings file,
// the run's counters and notifications, cancelling, the 50 ms yield and
// making the active event the open one.

#include "ImportFixture.h"

#include "common/Clock.h"
#include "exchange/ExportBase.h"
#include "model/Event.h"
#include "model/Parameter.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <string>
#include <vector>

namespace {

// Holds one export object that is built on first use from the program's services. AddEvent throws
// it away, so a reference taken from Base() must not be kept across that call.
class ExportBaseTest : public TImportFixture {
protected:
    TExportBaseFile &Base()
    {
        // Building it late lets a test replace a service first, such as the clock, before the
        // object is created with it.
        if (!base_)
            base_ = std::make_unique<TExportBaseFile>(program.services);
        return *base_;
    }

    // Stores an event and loads the master data again, so that their event
    // list holds it.
    uint32_t AddEvent(const QString &name, bool archived)
    {
        const uint32_t key = program.Add<TQOR_Event>([&](TQOR_Event &event) {
            event.SetEventName(name);
            event.SetArchived(archived);
        });
        // The services are loaded again before the old object is dropped, so the next Base() call
        // builds on the new lists. Handlers set on the old object are lost with it.
        program.ReloadServices();
        base_.reset();
        return key;
    }

    std::unique_ptr<TExportBaseFile> base_;
};

// Day, month, minute and second have one digit each, so padding is visible: DD gives 05 and D
// gives 5.
const QDateTime kMoment(QDate(2026, 3, 5), QTime(14, 7, 9));

// ---- Value forms ------------------------------------------------------------------------

TEST_F(ExportBaseTest, BooleansTypedAndInTheWordsOfTheSettings)
{
    struct Case {
        QString trueWord, falseWord;
        bool value, typed;
        QString expected;
    };
    // The typed form is 1 or 0 whatever the words are. The last row shows that a word is used
    // exactly as set, with its blanks kept.
    const std::vector<Case> cases = {
        {"Ja", "Nein", true, true, "1"},      {"Ja", "Nein", false, true, "0"},
        {"Ja", "Nein", true, false, "Ja"},    {"Ja", "Nein", false, false, "Nein"},
        {"Yes", "No", true, false, "Yes"},    {"Yes", "No", false, false, "No"},
        {"Yes", "No", true, true, "1"},       {" x ", "-", true, false, " x "},
    };
    // The same export object serves all rows, so the words have to be read from the settings at
    // the moment of formatting, not kept from its creation.
    for (const Case &c : cases) {
        program.parameter->TrueWord = c.trueWord;
        program.parameter->FalseWord = c.falseWord;
        EXPECT_EQ(Base().FormatBoolean(c.value, c.typed), c.expected)
            << c.trueWord.toStdString() << "/" << c.falseWord.toStdString() << " value " << c.value << " typed "
            << c.typed;
    }
}

TEST_F(ExportBaseTest, DatesAndTimesTypedOrByTheFormatPatterns)
{
    struct Case {
        const char *what;
        QString dateFormat, timeFormat, dateSeparator, timeSeparator;
        QDateTime when;
        bool typed;
        QString date, time;
    };
    const QDateTime invalid;
    // A slash in the date pattern and a colon in the time pattern stand for the configured
    // separators: "D/M/YY" with "-" gives 5-3-26, and "H:MM" with "." gives 14.07, where MM means
    // minutes. A dot stays as written. A pattern with a part that cannot be formatted yields the
    // fixed fallback for the whole text.
    const std::vector<Case> cases = {
        {"typed ignores the patterns", "YYYY-MM-DD", "HH.NN", ".", ":", kMoment, true, "05.03.2026", "14:07:09"},
        {"default patterns", "DD.MM.YYYY", "HH:NN:SS", ".", ":", kMoment, false, "05.03.2026", "14:07:09"},
        {"own order", "YYYY-MM-DD", "HH.NN", ".", ":", kMoment, false, "2026-03-05", "14.07"},
        {"separators of the settings", "D/M/YY", "H:MM", "-", ".", kMoment, false, "5-3-26", "14.07"},
        {"quoted text", "\"Tag\" DD", "HH 'h'", ".", ":", kMoment, false, "Tag 05", "14 h"},
        {"names of days cannot be formatted", "DDDD", "HHH", ".", ":", kMoment, false, "01.01.1970", "00:00:00"},
        {"unknown letter", "DD.QQ", "HH:XX", ".", ":", kMoment, false, "01.01.1970", "00:00:00"},
        {"invalid value, typed", "DD.MM.YYYY", "HH:NN:SS", ".", ":", invalid, true, "01.01.1970", "00:00:00"},
        {"invalid value, display", "DD.MM.YYYY", "HH:NN:SS", ".", ":", invalid, false, "01.01.1970",
         "00:00:00"},
        {"leap day and midnight", "DD.MM.YYYY", "HH:NN:SS", ".", ":", QDateTime(QDate(2024, 2, 29), QTime(0, 0)),
         false, "29.02.2024", "00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        program.parameter->DateFormat = c.dateFormat;
        program.parameter->TimeFormat = c.timeFormat;
        program.parameter->DateSeparator = c.dateSeparator;
        program.parameter->TimeSeparator = c.timeSeparator;
        EXPECT_EQ(Base().FormatDate(c.typed, c.when), c.date) << c.what;
        EXPECT_EQ(Base().FormatTime(c.typed, c.when), c.time) << c.what;
    }

    // A time of day without a date.
    program.parameter->TimeFormat = QStringLiteral("HH:NN");
    program.parameter->TimeSeparator = QStringLiteral(":");
    // Without a date the whole value counts as invalid in Qt, yet its time part must still be
    // used. Just the date falls back to 01.01.1970, unlike the empty value above, which loses
    // both.
    const QDateTime timeOnly(QDate(), QTime(0, 2, 30));
    EXPECT_EQ(Base().FormatTime(true, timeOnly), QStringLiteral("00:02:30"));
    EXPECT_EQ(Base().FormatTime(false, timeOnly), QStringLiteral("00:02"));
    EXPECT_EQ(Base().FormatDate(true, timeOnly), QStringLiteral("01.01.1970"));
}

// ---- Counters and notifications ---------------------------------------------------------

TEST_F(ExportBaseTest, RecordStepAndStepCountAndNotify)
{
    TExportBaseFile &base = Base();
    // The three handlers write into one list, so the order between different notifications is
    // checked and not merely their number.
    std::vector<std::string> heard;
    base.OnProgress = [&](int32_t position, int32_t maximum) {
        heard.push_back("progress " + std::to_string(position) + "/" + std::to_string(maximum));
    };
    base.OnCounter = [&](int32_t count) { heard.push_back("counter " + std::to_string(count)); };
    base.OnStatus = [&](const QString &text) { heard.push_back("status " + text.toStdString()); };

    base.NotifyExporting(QStringLiteral("Userdata"));
    base.RecordStep(1, 3);
    base.RecordStep(2, 3);
    // RecordStep passes on the position and maximum it is given and raises the record counter. The
    // step counter belongs to Step alone.
    EXPECT_EQ(base.RecordCounter, 2);
    EXPECT_EQ(base.StepCounter, 0u);

    // Step takes its maximum from StepTotal and its position from StepCounter. With true it also
    // raises the record counter, which goes on from 2 to 3.
    base.StepTotal = 5;
    base.Step(false);
    base.Step(true);
    EXPECT_EQ(base.StepCounter, 2u);
    EXPECT_EQ(base.RecordCounter, 3);

    // The order differs between the two: RecordStep reports progress before the counter, Step the
    // counter before progress.
    const std::vector<std::string> expected = {
        "status Exporting \"Userdata\"",
        "progress 1/3", "counter 1",
        "progress 2/3", "counter 2",
        // A step that counts no file fires no counter.
        "progress 1/5",
        "counter 3", "progress 2/5",
    };
    EXPECT_EQ(heard, expected);

    base.Reset();
    EXPECT_EQ(base.RecordCounter, 0);
    EXPECT_EQ(base.StepCounter, 0u);
    EXPECT_EQ(base.StepTotal, 0);
}

TEST_F(ExportBaseTest, ClearedEventsAreNoLongerFired)
{
    TExportBaseFile &base = Base();
    int fired = 0;
    base.OnProgress = [&](int32_t, int32_t) { ++fired; };
    base.OnCounter = [&](int32_t) { ++fired; };
    base.OnStatus = [&](const QString &) { ++fired; };
    base.OnFinished = [&] { ++fired; };
    base.ClearEvents();
    base.NotifyExporting(QStringLiteral("x"));
    base.NotifyLoadingEvent();
    base.RecordStep(1, 1);
    base.Step(true);
    EXPECT_EQ(fired, 0);
    // No call above would fire OnFinished, so the zero count says nothing about it. The handler
    // itself is tested for being empty.
    EXPECT_FALSE(base.OnFinished);
    // Counting goes on without listeners: RecordStep and Step(true) add one each.
    EXPECT_EQ(base.RecordCounter, 2);
}

// ---- Cancelling and yielding -----------------------------------------------------------

TEST_F(ExportBaseTest, CancelRaisesAtTheNextRowOrFileInTheUsersLanguage)
{
    TExportBaseFile &base = Base();
    base.RecordStep(1, 10);
    base.RequestStop();
    EXPECT_TRUE(base.StopRequested());
    // The exception is caught by hand because its text is checked, which EXPECT_THROW alone would
    // not allow.
    try {
        base.RecordStep(2, 10);
        FAIL() << "RecordStep went on after Cancel";
    } catch (const TExportCancelled &cancelled) {
        EXPECT_EQ(cancelled.Text(), QStringLiteral("The export was cancelled."));
    }
    // The request stays in force after the first exception, so later steps raise again until
    // ClearStop is called.
    EXPECT_THROW(base.Step(true), TExportCancelled);
    // A cancel is also an export failure for whoever catches failures.
    EXPECT_THROW(base.CheckStop(), TExportError);

    base.ClearStop();
    EXPECT_NO_THROW(base.RecordStep(3, 10));
    EXPECT_NO_THROW(base.Step(false));
}

TEST_F(ExportBaseTest, CancelPressedWhileTheWindowRunsEndsTheRunAtThatStep)
{
    // At 60 ms for each reading the clock passes the 50 ms limit at every step, so the window runs
    // for every row and the handler sees row 4.
    TSteppingClock clock(60);
    program.services.Clock = &clock;
    TExportBaseFile &base = Base();
    int rows = 0;
    program.host.onProcessEvents = [&] {
        if (rows == 4)
            base.RequestStop();
    };
    EXPECT_THROW(
        {
            for (rows = 1; rows <= 10; ++rows)
                base.RecordStep(rows, 10);
        },
        TExportCancelled);
    // The exception leaves the loop before the next increment, so rows keeps the value of the step
    // that raised. That row had already been counted, since the stop is noticed after the window
    // has run.
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(base.RecordCounter, 4);
}

TEST_F(ExportBaseTest, YieldLetsTheWindowRunAtMostEvery50Ms)
{
    struct Case {
        int64_t stepMs;
        int steps;
        int expectedYields;
    };
    // The clock moves on by stepMs at every reading; the first call always
    // yields.
    const std::vector<Case> cases = {{10, 100, 20}, {60, 10, 10}, {50, 10, 10}, {1, 100, 2}, {0, 10, 1}};
    for (const Case &c : cases) {
        TSteppingClock clock(c.stepMs);
        program.services.Clock = &clock;
        // A new object for each case forgets the time of the last yield, so the first call yields
        // again.
        TExportBaseFile base(program.services);
        program.host.processEvents = 0;
        for (int i = 1; i <= c.steps; ++i)
            base.RecordStep(i, c.steps);
        EXPECT_EQ(program.host.processEvents, c.expectedYields) << "step " << c.stepMs << " ms";
        // A forced yield does not wait.
        base.Yield(true);
        EXPECT_EQ(program.host.processEvents, c.expectedYields + 1) << "step " << c.stepMs << " ms";
    }
    // The clocks lived inside the loop, so the services must not keep pointing to the last one.
    program.services.Clock = nullptr;
}

// ---- The active event --------------------------------------------------------------

TEST_F(ExportBaseTest, ActiveEventIsTheFirstThatIsNotArchived)
{
    EXPECT_EQ(Base().FindActiveEvent(), nullptr);
    // Base() is called anew after every AddEvent, because the earlier object is gone by then. The
    // names sort in the same order as they are stored, so "first" means B either way.
    AddEvent(QStringLiteral("A old meeting"), true);
    EXPECT_EQ(Base().FindActiveEvent(), nullptr);
    const uint32_t active = AddEvent(QStringLiteral("B club race"), false);
    AddEvent(QStringLiteral("C later race"), false);
    ASSERT_NE(Base().FindActiveEvent(), nullptr);
    EXPECT_EQ(Base().FindActiveEvent()->GetKey(), active);
}

TEST_F(ExportBaseTest, EnsureActiveEventOpensItOnlyWhenNothingElseIsOpen)
{
    struct Case {
        const char *what;
        bool withActive;
        // 0: none open; 1: the active one; 2: another event.
        int open;
        bool loadSucceeds;
        bool expected;
        int expectedLoads;
    };
    // The case without an active event has to come first: events stay stored, and the one added
    // for a later case would be found from then on.
    const std::vector<Case> cases = {
        {"no active event", false, 0, true, false, 0},
        {"none open: loaded", true, 0, true, true, 1},
        {"none open, loading fails", true, 0, false, false, 1},
        {"the active one is open", true, 1, true, true, 0},
        {"another event is open", true, 2, true, false, 0},
    };
    const uint32_t other = AddEvent(QStringLiteral("A archived meeting"), true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t active = 0;
        // Just the first case that needs an active event stores it; the following ones look up its
        // key.
        if (c.withActive && !Base().FindActiveEvent())
            active = AddEvent(QStringLiteral("B club race"), false);
        if (c.withActive)
            active = Base().FindActiveEvent()->GetKey();
        program.host.loadEventByKey = 0;
        program.host.calls.clear();
        program.host.loadEventSucceeds = c.loadSucceeds;
        // A key of 0 stands for no open event. The value is set after any AddEvent, so the key of
        // the active event is known by now.
        program.host.openEventKey = c.open == 0 ? 0 : c.open == 1 ? active : other;
        const uint32_t openBefore = program.host.openEventKey;
        std::vector<QString> statuses;
        // The handler is set after AddEvent may have replaced the object, and it is renewed in
        // each case because it refers to this round's list.
        Base().OnStatus = [&](const QString &text) { statuses.push_back(text); };

        EXPECT_EQ(Base().EnsureActiveEvent(), c.expected);
        EXPECT_EQ(program.host.loadEventByKey, c.expectedLoads);
        // A load that fails still counts as one attempt and has announced itself, so both loading
        // cases expect the call and the status text.
        if (c.expectedLoads > 0) {
            EXPECT_EQ(program.host.calls.back(), "LoadEventByKey " + std::to_string(active));
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(statuses.front(), QStringLiteral("Loading active Event..."));
        } else {
            // Nothing was loaded: the open event stays what it was.
            EXPECT_EQ(program.host.openEventKey, openBefore);
            EXPECT_TRUE(statuses.empty());
        }
    }
}

} // namespace
