// The track-record editor, driven headless by its controls' names on a real
// SQLite program folder: the time texts, the laps that follow the record
// type, the questions on leaving, new records, and stores the database
// refuses.

#include "TrackAdministrationFixture.h"

#include "core/MessageBox.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace {

class RecordEditorTest : public TTrackFixture {
protected:
    uint32_t hostKey = 0;
    uint32_t trackKey = 0;
    uint32_t sectionKey = 0;
    uint32_t eventKey = 0;

    void SetUp() override {
        TTrackFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        hostKey = StoreHost(QStringLiteral("Speedway Club"));
        trackKey = StoreTrack(hostKey, QStringLiteral("North Loop"));
        sectionKey = StoreSection(QStringLiteral("Touring 1:10"), QStringLiteral("TC10"));
        eventKey = StoreEvent(QStringLiteral("Spring Cup"));
        Load();
    }

    // The record of that key as stored, in a list as the administration
    // holds it.
    std::unique_ptr<TQOR_RecordList> LoadList() {
        auto list = std::make_unique<TQOR_RecordList>(*engine);
        list->LoadByTrack(trackKey);
        return list;
    }
    static TQOR_Record *Find(TQOR_RecordList &list, uint32_t key) { return list.FindByKey(key); }
};

// ---- Time texts ------------------------------------------------------------

// Milliseconds and their text go both ways with whole hours: a day or more
// keeps its days.
TEST_F(RecordEditorTest, TimeTextsKeepWholeHours) {
    const struct {
        uint32_t ms;
        const char *text;
    } cases[] = {
        {3723456, "01:02:03.456"}, {90000000, "25:00:00.000"}, {0, "00:00:00.000"},
        {59999, "00:00:59.999"},   {86399999, "23:59:59.999"}, {359999999, "99:59:59.999"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TFlow_RecordEditor::TimeText(c.ms), QString::fromLatin1(c.text)) << c.ms;
        EXPECT_EQ(TFlow_RecordEditor::ParseTime(QString::fromLatin1(c.text)), c.ms) << c.text;
    }
}

// Parsing cuts at the first ":", the next ":" and the next "."; a part
// that is empty or no number counts 0, and the rest is milliseconds as
// written.
TEST_F(RecordEditorTest, ParsingCountsPartsThatAreNoNumberAsZero) {
    const struct {
        const char *text;
        uint32_t ms;
    } cases[] = {
        {"01:02:03.456", 3723456}, {"-:02:03.456", 123456}, {"aa:bb:cc.ddd", 0},    {"1:2:3.4", 3723004},
        {"", 0},                   {"::.", 0},              {"00:01:00", 60000},    {"02", 7200000},
        {"00:00:05.", 5000},       {"00:00:00.045", 45},    {"00:00:00.45", 45},    {" 1: 2: 3.  7", 3723007},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TFlow_RecordEditor::ParseTime(QString::fromLatin1(c.text)), c.ms) << c.text;
}

// ---- Editing ----------------------------------------------------------------

// A stored time is shown as it is and stored again as it was, also an end
// time of a day or more: 25 hours are not a day short after a save that
// changed something else; a time of more than a day can be typed.
TEST_F(RecordEditorTest, LongEndTimeIsShownAndStoredWhole) {
    const struct {
        uint8_t type;
        uint32_t stored;
        const char *shown;
        const char *typed;  // none: the time is left as shown
        uint32_t saved;
    } cases[] = {
        {RecordType::kEndTime, 90000000, "25:00:00.000", nullptr, 90000000},
        {RecordType::kEndTime, 90000000, "25:00:00.000", "26:30:00.500", 95400500},
        {RecordType::kBestLap, 3723456, "01:02:03.456", nullptr, 3723456},
        {RecordType::kBestLaps, 61234, "00:01:01.234", "01:02:03.456", 3723456},
        {RecordType::kEndTime, 300500, "00:05:00.500", "00:05:01.250", 301250},
    };
    for (const auto &c : cases) {
        const uint32_t key = StoreRecord({.Track = trackKey, .Section = sectionKey, .Event = eventKey, .Type = c.type,
                                          .Time = c.stored, .Laps = 12});
        auto list = LoadList();
        TQOR_Record *record = Find(*list, key);
        ASSERT_NE(record, nullptr);
        TFlow_RecordEditor editor(env, &mainWindow);
        const bool saved = DriveEditor([&] { return editor.EditRecord(*record); }, [&](TGUI_RecordEditorDlg &form) {
            EXPECT_EQ(form.medtEndTime->text(), QString::fromLatin1(c.shown));
            EXPECT_FALSE(form.btnSave->isEnabled()) << "nothing changed yet";
            if (c.typed) {
                form.medtEndTime->setText(QString::fromLatin1(c.typed));
                EXPECT_EQ(form.medtEndTime->text(), QString::fromLatin1(c.typed));
            } else {
                form.sedtLaps->setValue(form.sedtLaps->isEnabled() ? 13 : 1);
                form.cbDayRecord->setCurrentIndex(0);
            }
            EXPECT_TRUE(form.btnSave->isEnabled());
            form.btnSave->click();
        });
        EXPECT_TRUE(saved) << c.shown;
        const auto stored = StoredRow<TQOR_Record>(key);
        ASSERT_NE(stored, nullptr);
        const uint32_t time = c.type == RecordType::kEndTime ? stored->GetEndTime() : stored->GetBestLap();
        EXPECT_EQ(time, c.saved) << c.shown;
        EXPECT_EQ(c.type == RecordType::kEndTime ? record->GetEndTime() : record->GetBestLap(), c.saved)
            << "the record in memory";
    }
    EXPECT_TRUE(boxes.Shown.empty());
}

// 01:02:03.456 typed for a best lap is stored as 3723456 ms, with every
// other field as the editor shows it.
TEST_F(RecordEditorTest, SavedFieldsAreThoseShown) {
    const uint32_t key = StoreRecord({.Track = trackKey, .Section = sectionKey, .Event = eventKey,
                                      .Type = RecordType::kBestLaps, .Time = 61000, .Laps = 5, .DayRecord = true});
    auto list = LoadList();
    TQOR_Record *record = Find(*list, key);
    TFlow_RecordEditor editor(env, &mainWindow);
    ASSERT_TRUE(DriveEditor([&] { return editor.EditRecord(*record); }, [&](TGUI_RecordEditorDlg &form) {
        EXPECT_EQ(form.edtSection->text(), masterData->GetSectionDisplayName(sectionKey));
        EXPECT_EQ(form.edtPilot->text(), u"Anna Alpha");
        EXPECT_EQ(form.cbDayRecord->currentIndex(), 0) << "day record: yes";
        EXPECT_EQ(form.cbRecordType->currentIndex(), int(RecordType::kBestLaps));
        EXPECT_EQ(form.lEndTime->text(), u"Best laps");
        EXPECT_EQ(form.sedtLaps->value(), 5);
        EXPECT_EQ(form.dedtDate->date(), QDate(2024, 5, 18));
        EXPECT_EQ(form.tedtTime->time(), QTime(14, 30, 15));
        form.cbRecordType->setCurrentIndex(RecordType::kBestLap);
        form.medtEndTime->setText(QStringLiteral("01:02:03.456"));
        form.cbHeatType->setCurrentIndex(3);
        form.cbDayRecord->setCurrentIndex(1);
        form.dedtDate->setDate(QDate(2024, 6, 1));
        form.tedtTime->setTime(QTime(9, 5, 0));
        form.btnSave->click();
    }));
    const auto stored = StoredRow<TQOR_Record>(key);
    EXPECT_EQ(stored->GetBestLap(), 3723456u);
    EXPECT_EQ(stored->GetRecordType(), RecordType::kBestLap);
    EXPECT_EQ(stored->GetLaps(), 1) << "a best lap is one lap";
    EXPECT_EQ(stored->GetHeatType(), 3) << "practice";
    EXPECT_FALSE(stored->IsDayRecord());
    EXPECT_EQ(stored->GetDate(), QDateTime(QDate(2024, 6, 1), QTime(9, 5, 0)));
    EXPECT_EQ(stored->GetEventId(), eventKey);
    EXPECT_EQ(stored->GetTrackId(), trackKey);
    EXPECT_EQ(stored->GetSectionId(), sectionKey);
}

// Choosing best lap sets the laps to 1 and locks them; back to best laps
// or end time, the stored count comes back, not the one typed before.
TEST_F(RecordEditorTest, BestLapLocksLapsAndSwitchingBackRestoresTheStoredCount) {
    const uint32_t key = StoreRecord({.Track = trackKey, .Section = sectionKey, .Type = RecordType::kBestLaps,
                                      .Time = 61000, .Laps = 7});
    auto list = LoadList();
    TFlow_RecordEditor editor(env, &mainWindow);
    const auto run = [&] { return editor.EditRecord(*Find(*list, key)); };
    const bool saved = DriveEditor(run, [&](TGUI_RecordEditorDlg &form) {
        EXPECT_TRUE(form.sedtLaps->isEnabled());
        form.sedtLaps->setValue(9);
        const struct {
            int type;
            int laps;
            bool enabled;
            const char *label;
        } steps[] = {
            {RecordType::kBestLap, 1, false, "Best lap"},
            {RecordType::kBestLaps, 7, true, "Best laps"},
            {RecordType::kEndTime, 7, true, "End time"},
            {RecordType::kBestLap, 1, false, "Best lap"},
            {RecordType::kEndTime, 7, true, "End time"},
        };
        for (const auto &s : steps) {
            form.cbRecordType->setCurrentIndex(s.type);
            EXPECT_EQ(form.sedtLaps->value(), s.laps) << s.type;
            EXPECT_EQ(form.sedtLaps->isEnabled(), s.enabled) << s.type;
            EXPECT_EQ(form.lEndTime->text(), QString::fromLatin1(s.label)) << s.type;
        }
        EXPECT_TRUE(editor.IsModified());
        boxes.Next = {mrYes};
        form.btnCancel->click();
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(StoredRow<TQOR_Record>(key)->GetLaps(), 7);
}

// Closing the window is refused while something changed, and asks
// nothing; Cancel asks (15013): No keeps the editor open, Yes ends it and
// nothing is stored. Unchanged, both end at once.
TEST_F(RecordEditorTest, CloseIsRefusedWhileModifiedAndCancelAsks) {
    const uint32_t key = StoreRecord({.Track = trackKey, .Section = sectionKey, .Time = 45678});
    auto list = LoadList();
    TQOR_Record *record = Find(*list, key);
    {
        TFlow_RecordEditor editor(env, &mainWindow);
        const bool saved = DriveEditor([&] { return editor.EditRecord(*record); }, [&](TGUI_RecordEditorDlg &form) {
            form.cbHeatType->setCurrentIndex(2);
            form.CloseForm();
            EXPECT_TRUE(form.isVisible()) << "closing is refused";
            EXPECT_TRUE(boxes.Shown.empty()) << "without a question";
            boxes.Next = {mrNo};
            form.btnCancel->click();
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Text, u"Do you want to discard your changes?");
            EXPECT_EQ(boxes.Shown[0].Buttons, 2);
            EXPECT_TRUE(form.isVisible()) << "No keeps it open";
            boxes.Next = {mrYes};
            form.btnCancel->click();
            EXPECT_EQ(boxes.Shown.size(), 2u);
        });
        EXPECT_FALSE(saved);
        EXPECT_EQ(record->GetHeatType(), 0);
        EXPECT_EQ(StoredRow<TQOR_Record>(key)->GetHeatType(), 0);
    }
    for (const bool byClose : {false, true}) {
        boxes.Shown.clear();
        TFlow_RecordEditor editor(env, &mainWindow);
        EXPECT_FALSE(DriveEditor([&] { return editor.EditRecord(*record); }, [&](TGUI_RecordEditorDlg &form) {
            if (byClose)
                form.CloseForm();
            else
                form.btnCancel->click();
        }));
        EXPECT_TRUE(boxes.Shown.empty()) << (byClose ? "close" : "cancel");
    }
}

// ---- New records ------------------------------------------------------------

// A new record gets the track's key and event 0; Save waits for a section
// and a driver, chosen in their choosers; once stored the record is in the
// list's active view. A new record that is not saved reaches no list.
TEST_F(RecordEditorTest, NewRecordGetsTheTrackAndNoEventAndJoinsTheActiveList) {
    const uint32_t personKey = StorePerson(QStringLiteral("Brown"), QStringLiteral("Ben"));
    Load();
    auto list = LoadList();
    {
        TFlow_RecordEditor editor(env, &mainWindow);
        EXPECT_FALSE(DriveEditor([&] { return editor.NewRecord(trackKey, *list); }, [&](TGUI_RecordEditorDlg &form) {
            form.medtEndTime->setText(QStringLiteral("00:00:31.500"));
            form.btnSave->click();
            EXPECT_TRUE(form.isVisible()) << "no section and no driver: Save does nothing";
            boxes.Next = {mrYes};
            form.btnCancel->click();
        }));
        EXPECT_EQ(list->Count(), 0);
        EXPECT_EQ(CountRows(QStringLiteral("record")), 0u);
    }
    TFlow_RecordEditor editor(env, &mainWindow);
    boxes.ChooserKeys = {sectionKey, personKey};
    ASSERT_TRUE(DriveEditor([&] { return editor.NewRecord(trackKey, *list); }, [&](TGUI_RecordEditorDlg &form) {
        EXPECT_EQ(form.cbRecordType->currentIndex(), int(RecordType::kBestLap));
        EXPECT_FALSE(form.sedtLaps->isEnabled());
        form.actChooseSection->trigger();
        EXPECT_EQ(form.edtSection->text(), masterData->GetSectionDisplayName(sectionKey));
        EXPECT_EQ(editor.ChosenSectionKey(), sectionKey);
        form.actChoosePilot->trigger();
        EXPECT_EQ(form.edtPilot->text(), masterData->Users().FindByKey(personKey)->GetDisplayName());
        form.medtEndTime->setText(QStringLiteral("00:00:31.500"));
        form.btnSave->click();
    }));
    EXPECT_EQ(boxes.ChoosersShown, 2);
    TQOR_Record *saved = editor.SavedRecord();
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(list->ActiveRecords().contains(saved));
    EXPECT_FALSE(list->InactiveRecords().contains(saved));
    const auto stored = StoredRow<TQOR_Record>(saved->GetKey());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetTrackId(), trackKey);
    EXPECT_EQ(stored->GetEventId(), 0u);
    EXPECT_EQ(stored->GetSectionId(), sectionKey);
    EXPECT_EQ(stored->GetBestLap(), 31500u);
    EXPECT_TRUE(stored->IsActive());
    EXPECT_EQ(CountRows(QStringLiteral("record")), 1u);
}

// A stored heat type that the editor has no item for shows none and stays
// as stored; practice (3) is an item of its own.
TEST_F(RecordEditorTest, HeatTypesTheEditorDoesNotKnowStayAsStored) {
    const struct {
        uint8_t stored;
        int shown;
    } cases[] = {{0, 0}, {2, 2}, {3, 3}, {7, -1}};
    for (const auto &c : cases) {
        const uint32_t key =
            StoreRecord({.Track = trackKey, .Section = sectionKey, .Time = 40000, .HeatType = c.stored});
        auto list = LoadList();
        TFlow_RecordEditor editor(env, &mainWindow);
        ASSERT_TRUE(DriveEditor([&] { return editor.EditRecord(*Find(*list, key)); }, [&](TGUI_RecordEditorDlg &form) {
            EXPECT_EQ(form.cbHeatType->currentIndex(), c.shown) << int(c.stored);
            EXPECT_EQ(form.cbHeatType->count(), 4);
            EXPECT_EQ(form.cbHeatType->itemText(3), u"Practice");
            form.cbDayRecord->setCurrentIndex(0);
            form.btnSave->click();
        }));
        EXPECT_EQ(StoredRow<TQOR_Record>(key)->GetHeatType(), c.stored);
    }
}

// ---- Refused stores ---------------------------------------------------------

// A store the database refuses shows its error; the editor stays open with
// its edits, the record in memory and in the table as it was; once the
// database takes it, the same Save stores it. A refused new record stays
// new and reaches no list.
TEST_F(RecordEditorTest, RefusedStoreShowsTheErrorAndKeepsTheRecord) {
    const uint32_t key = StoreRecord({.Track = trackKey, .Section = sectionKey, .Time = 45678, .Pilot = "Old Name"});
    auto list = LoadList();
    TQOR_Record *record = Find(*list, key);
    FailWrites("record", "UPDATE");
    TFlow_RecordEditor editor(env, &mainWindow);
    const bool saved = DriveEditor([&] { return editor.EditRecord(*record); }, [&](TGUI_RecordEditorDlg &form) {
        form.medtEndTime->setText(QStringLiteral("00:00:40.000"));
        form.btnSave->click();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
        EXPECT_TRUE(boxes.Shown[0].Text.contains(u"database or disk is full")) << boxes.Shown[0].Text.toStdString();
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(editor.IsModified());
        EXPECT_EQ(record->GetBestLap(), 45678u);
        EXPECT_EQ(StoredRow<TQOR_Record>(key)->GetBestLap(), 45678u);
        AllowWrites("record", "UPDATE");
        form.btnSave->click();
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(record->GetBestLap(), 40000u);
    EXPECT_EQ(StoredRow<TQOR_Record>(key)->GetBestLap(), 40000u);

    boxes.Shown.clear();
    const uint32_t personKey = StorePerson(QStringLiteral("Brown"), QStringLiteral("Ben"));
    Load();
    FailWrites("record", "INSERT");
    TFlow_RecordEditor creator(env, &mainWindow);
    boxes.ChooserKeys = {sectionKey, personKey};
    EXPECT_FALSE(DriveEditor([&] { return creator.NewRecord(trackKey, *list); }, [&](TGUI_RecordEditorDlg &form) {
        form.actChooseSection->trigger();
        form.actChoosePilot->trigger();
        form.btnSave->click();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(form.isVisible());
        boxes.Next = {mrYes};
        form.btnCancel->click();
    }));
    EXPECT_EQ(creator.SavedRecord(), nullptr);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(CountRows(QStringLiteral("record")), 1u);
}

} // namespace
