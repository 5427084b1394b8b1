// The result correction dialog over a real event database, driven by its
// control names, and the jury text templates read from real files.

#include "RaceWindowFixture.h"
#include "HangGuard.h"
#include "ModalDriver.h"
#include "TestFiles.h"
#include "gui/race/LapList.h"
#include "gui/race/ResultCorrection.h"
#include "gui/race/TextTemplates.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Result.h"
#include "model/UserAdds.h"
#include "race/RaceResults.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QKeyEvent>
#include <QTimer>

#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// The result correction driven; act may leave it open on purpose
// (keepOpen): it is then closed without saving.
bool DriveCorrection(const std::function<bool()> &run, const std::function<void(TGUI_RaceResultDlg &)> &act,
                     bool keepOpen = false) {
    return Drive<TGUI_RaceResultDlg>(run, act, keepOpen);
}

// Types into a time field as the operator does: everything selected, the
// digits typed over the mask, Return.
void TypeTime(QLineEdit *edit, const QString &digits) {
    // sendEvent hands each event over directly, so a key is fully handled before the next one is
    // sent and before TypeTime returns. The digits go in as event text with key code 0.
    const auto press = [edit](int key, const QString &text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &up);
    };
    edit->setFocus();
    edit->selectAll();
    // Only digits are sent, and the mask supplies the separators. Nine digits fill the end time,
    // so 000502500 reads 00:05:02.500. Seven fill a best time, so 0019250 reads 00:19.250.
    for (const QChar digit : digits)
        press(0, QString(digit));
    // Return ends the entry while the focus stays in the field. QLineEdit then emits
    // editingFinished, provided the text satisfies its mask.
    press(Qt::Key_Return, QString());
}

// Common ground for the tests below. SetUp fetches the first driver with his heat and live result,
// RaceResult fills that result, and Run opens the dialog on it. Tests then compare the object in
// memory with the database row, because a save has to reach both.
class ResultCorrectionTest : public TRaceWindowFixture {
protected:
    void SetUp() override {
        TRaceWindowFixture::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function. Without this
        // check the lines below would go on with a window or drivers that were never set up.
        ASSERT_FALSE(HasFatalFailure());
        driver_ = drivers_[0];
        heat_ = group_->GetCurrentHeat();
        ASSERT_NE(heat_, nullptr);
        result_ = driver_->GetCurrentResult();
        ASSERT_NE(result_, nullptr);
        // RaceResult stores this key as the pilot id, so a zero here would leave results that
        // belong to no pilot.
        pilotKey_ = driver_->GetPilotKey(TGroupType::gtQualy);
        ASSERT_NE(pilotKey_, 0u);
    }

    // A heat result of 12 laps, as the race stored it and never corrected.
    void RaceResult(TQOR_Result &r, bool stored) {
        r.SetGroupId(group_->GetKey());
        r.SetPilotId(pilotKey_);
        r.SetHeatNumber(heat_->GetHeatNumber());
        r.SetLaps(12);
        // 301000 ms is 5:01.000, which the end time field shows as 00:05:01.000.
        r.EndTime().SetMilliseconds(301000);
        r.BestTime().SetMilliseconds(19500);
        // The best-N values must agree with each other: 99000 ms over 5 laps gives the average of
        // 19800 ms set below. Tests that type or restore an average rely on this.
        r.BestNTime().SetMilliseconds(99000);
        r.SetBestNNumber(5);
        r.BestNAverage().SetMilliseconds(19800);
        // Has to follow the setters, since it keeps the values as they are now as the uncorrected
        // ones. Whatever a test sets afterwards counts as a correction, and Restore goes back to
        // the values above.
        r.SaveUncorrectedValues();
        // With stored false the caller first changes more values and then inserts the row itself,
        // so the row already holds them when the dialog opens.
        if (stored) {
            ASSERT_NE(r.Insert(), 0u);
        }
    }

    bool Run(const std::function<void(TGUI_RaceResultDlg &)> &act, bool keepOpen = false) {
        TFlow_ResultCorrection dialog(env_, mainWindow_.get());
        // The dialog lives on this stack frame, so dialog_ is valid only while act runs. It lets
        // act ask the dialog object itself, for example for its SaveError, and is cleared again
        // before returning.
        dialog_ = &dialog;
        const bool changed =
            DriveCorrection([&] { return dialog.ExecuteFor(group_, driver_, heat_); }, act, keepOpen);
        dialog_ = nullptr;
        return changed;
    }

    // Reads the column from the database instead of the object, as text. The row is found by the
    // key of result_, so the result must have been inserted first.
    QString StoredResult(const QString &column) { return Stored(QStringLiteral("results"), result_->GetKey(), column); }

    // Writes the file that a tkCorrection manager loads from the same program folder, in UTF-16.
    // Tests that need other bytes call this with an empty text for the folder and the path, then
    // overwrite the content.
    QString WriteTemplates(const QString &text) {
        const QString file = programFolder_ + TTextTemplateManager::RelativeFileName(0);
        // Writing a file does not create its folders. mkpath also returns true when the path is
        // already there, so repeated calls in one test are fine.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        EXPECT_TRUE(TestFiles::WriteUtf16(file, text));
        return file;
    }

    // These pointers are borrowed from the fixture's group and driver and are not deleted here.
    TQOR_UserAdds *driver_ = nullptr;
    TQOR_Heat *heat_ = nullptr;
    TQOR_LiveResult *result_ = nullptr;
    uint32_t pilotKey_ = 0;
    TFlow_ResultCorrection *dialog_ = nullptr;
};

// ---- Corrections -------------------------------------------------------------

TEST_F(ResultCorrectionTest, LapsChangedTwiceKeepOneJuryLineFromTheOpeningValue) {
    RaceResult(*result_, true);
    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        EXPECT_EQ(form.sedtLaps->value(), 12);
        EXPECT_EQ(form.medtEndTime->text(), QStringLiteral("00:05:01.000"));
        EXPECT_FALSE(form.btnSave->isEnabled()) << "nothing changed yet";
        EXPECT_FALSE(form.btnRestore->isEnabled()) << "nothing corrected yet";
        form.sedtLaps->setValue(11);
        // The second change must replace the line of the first. It counts from the 12 laps the
        // dialog opened with, so the text is 12 > 10 and not 11 > 10.
        form.sedtLaps->setValue(10);
        EXPECT_EQ(form.memJuryAuto->toPlainText(), QStringLiteral("Laps corrected: 12 > 10"));
        EXPECT_EQ(form.lCorrections->text(), QStringLiteral("Laps corrected"));
        EXPECT_TRUE(form.btnSave->isEnabled());
        EXPECT_TRUE(form.btnRestore->isEnabled());
        EXPECT_EQ(result_->GetLaps(), 12u) << "the driver's result waits for Save";
        form.btnSave->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(result_->GetLaps(), 10u);
    EXPECT_TRUE(result_->IsCorrected());
    EXPECT_EQ(result_->GetCorrectionBits(), 0x1);
    EXPECT_EQ(result_->GetJuryAuto(), QStringLiteral("Laps corrected: 12 > 10"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_laps")), QStringLiteral("10"));
    // The correction changes r_laps only. The uncorrected count stays in its own column, which is
    // what a later Restore needs.
    EXPECT_EQ(StoredResult(QStringLiteral("r_laps_ori")), QStringLiteral("12"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_corrected")), QStringLiteral("1"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_jury_auto")), QStringLiteral("Laps corrected: 12 > 10"));
}

TEST_F(ResultCorrectionTest, EveryKindOfCorrectionGetsItsJuryLineInTheOrderMade) {
    RaceResult(*result_, true);
    result_->SetLapsOriginal(0);  // the best times can be typed
    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        TypeTime(form.medtEndTime, QStringLiteral("000502500"));
        TypeTime(form.bedtBestTime, QStringLiteral("0019250"));
        // Typed twice on purpose: the line must run from the opening 19.500 to the last 19.125,
        // with no trace of 19.250, and keep its place before the laps line.
        TypeTime(form.bedtBestTime, QStringLiteral("0019125"));
        form.sedtLaps->setValue(13);
        form.btnSave->click();
    });
    EXPECT_TRUE(changed);
    // 00:05:02.500 is 5 * 60000 + 2500 = 302500 ms.
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 302500u);
    EXPECT_EQ(result_->BestTime().GetMilliseconds(), 19125u);
    // Laps have bit 0x1, while the end time and the best lap account for 0x2 and 0x4. The bits say
    // only what was corrected; the order of the corrections is kept in the jury lines alone.
    EXPECT_EQ(result_->GetCorrectionBits(), 0x1 | 0x2 | 0x4);
    EXPECT_EQ(result_->GetJuryAuto(), QStringLiteral("End time corrected: 5:01.000 > 5:02.500\r\n"
                                                     "Best lap corrected: 19.500 > 19.125\r\n"
                                                     "Laps corrected: 12 > 13"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_endtime")), QStringLiteral("302500"));
}

TEST_F(ResultCorrectionTest, FreeJuryTextKeepsAtMost255Characters) {
    RaceResult(*result_, true);
    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        // The field itself cuts the 300 characters to 255 as they arrive, so the operator sees
        // before saving what will be stored.
        form.memJuryText->setPlainText(QString(300, u'j'));
        EXPECT_EQ(form.memJuryText->toPlainText().size(), TFlow_ResultCorrection::MaxJuryTextLength);
        form.btnSave->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(result_->GetJuryText(), QString(255, u'j'));
    EXPECT_TRUE(result_->IsCorrected());
    EXPECT_EQ(result_->GetCorrectionBits(), 0) << "a jury text alone corrects no value";
    EXPECT_EQ(StoredResult(QStringLiteral("r_jury_text")), QString(255, u'j'));
}

TEST_F(ResultCorrectionTest, RestoreThenSavePutsBackEveryUncorrectedValueWithTheAverage) {
    QualyScheme().SetBestLapsCalculation(1);  // the best-N field shows the average
    // Not stored yet: the setters below turn this into a result that was corrected earlier, while
    // the uncorrected values stay at 12 laps, 5:01.000, 19.500 and 99.000 with its average of
    // 19.800.
    RaceResult(*result_, false);
    result_->SetLaps(10);
    result_->EndTime().SetMilliseconds(300500);
    result_->BestTime().SetMilliseconds(20000);
    // Kept consistent with the average on the next line: 100000 / 5 = 20000 ms.
    result_->BestNTime().SetMilliseconds(100000);
    result_->BestNAverage().SetMilliseconds(20000);
    // Every kind is flagged so that Restore has to clear each of them; the expected bits after
    // saving are 0.
    for (int kind = 0; kind < CorrectionKind::kCount; ++kind)
        result_->SetCorrectionFlag(true, kind);
    result_->SetCorrected(true);
    result_->SetJuryText(QStringLiteral("Start jumped"));
    result_->SetJuryAuto(QStringLiteral("Laps corrected: 12 > 10"));
    ASSERT_NE(result_->Insert(), 0u);

    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        EXPECT_EQ(form.bedtBestNTime->text(), QStringLiteral("00:20.000"));
        // The field beside it shows the uncorrected average, 19800 ms, while the editable one
        // still shows the corrected 20000 ms.
        EXPECT_EQ(form.medtBestNTimeOri->text(), QStringLiteral("00:19.800"));
        ASSERT_TRUE(form.btnRestore->isEnabled());
        form.btnRestore->click();
        EXPECT_EQ(form.sedtLaps->value(), 12);
        EXPECT_EQ(form.medtEndTime->text(), QStringLiteral("00:05:01.000"));
        EXPECT_EQ(form.bedtBestTime->text(), QStringLiteral("00:19.500"));
        EXPECT_EQ(form.bedtBestNTime->text(), QStringLiteral("00:19.800")) << "the average goes back too";
        EXPECT_EQ(form.memJuryAuto->toPlainText(), QString());
        EXPECT_EQ(form.memJuryText->toPlainText(), QString());
        EXPECT_EQ(form.lCorrections->text(), QString());
        EXPECT_FALSE(form.btnRestore->isEnabled());
        // Restore is itself a change against the stored row, so it has to be saved like a typed
        // one. Until then the row keeps the corrected values.
        EXPECT_TRUE(form.btnSave->isEnabled());
        form.btnSave->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(result_->GetLaps(), 12u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 301000u);
    EXPECT_EQ(result_->BestTime().GetMilliseconds(), 19500u);
    EXPECT_EQ(result_->BestNTime().GetMilliseconds(), 99000u);
    EXPECT_EQ(result_->BestNAverage().GetMilliseconds(), 19800u);
    EXPECT_FALSE(result_->IsCorrected());
    EXPECT_EQ(result_->GetCorrectionBits(), 0);
    EXPECT_EQ(result_->GetJuryText(), QString());
    EXPECT_EQ(result_->GetJuryAuto(), QString());
    EXPECT_EQ(StoredResult(QStringLiteral("r_laps")), QStringLiteral("12"));
    // The field showed the average, but the row must hold the sum of the five laps, 99000 ms,
    // again.
    EXPECT_EQ(StoredResult(QStringLiteral("r_besttime_n")), QStringLiteral("99000"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_corrected")), QStringLiteral("0"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_was_corrected")), QStringLiteral("0"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_jury_text")), QString());
}

TEST_F(ResultCorrectionTest, TypedLapCountKeepsWhatTheHeatShowsWhenItIsReadAgain) {
    // The heat as it was confirmed: finished (laps reached the forecast) or
    // overdue (laps short of it). A typed lap count moves the forecast
    // with it, and Restore back.
    struct TCase {
        const char *name;
        int32_t forecast;  // with the 12 laps driven
        int typed;
        uint8_t shown;     // display state of the heat read again
    };
    const TCase cases[] = {
        {"finished, a lap taken", 12, 10, TCore_RaceResults::dsFinished},
        {"finished, a lap given", 12, 13, TCore_RaceResults::dsFinished},
        {"overdue, a lap given", 13, 13, TCore_RaceResults::dsOverdue},
    };
    bool first = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the state SetUp made; each later one starts from a renewed one,
        // because a case leaves a stored and corrected result behind.
        if (!std::exchange(first, false))
            Renew();
        // Fetched again on every pass, so that the pointers belong to the state this pass works
        // on.
        driver_ = drivers_[0];
        heat_ = group_->GetCurrentHeat();
        result_ = driver_->GetCurrentResult();
        pilotKey_ = driver_->GetPilotKey(TGroupType::gtQualy);
        // Set before RaceResult, which leaves the forecast alone and inserts the row, so the
        // stored row carries it.
        result_->SetForecast(c.forecast);
        RaceResult(*result_, true);
        // Loads the row by its key into a new object and derives the display state from that.
        // Nothing is taken from the live result, so a forecast that changed only in memory would
        // show up here as a wrong state.
        const auto readAgain = [&] {
            TQOR_Result stored(*engine_);
            EXPECT_TRUE(stored.LoadFirst(QStringLiteral("\"key\" = ?1"), {QVariant::fromValue(result_->GetKey())}));
            TCore_RaceResults reloaded(*engine_);
            reloaded.Assign(stored);
            return reloaded.GetDisplayState();
        };
        ASSERT_EQ(readAgain(), c.shown);
        EXPECT_TRUE(Run([&](TGUI_RaceResultDlg &form) {
            // The forecast has to move by the same number of laps. Had it stayed at 12 with 10
            // laps typed, a finished heat would read as overdue; had it stayed at 13 with 13 laps
            // typed, the overdue heat would read as finished.
            form.sedtLaps->setValue(c.typed);
            form.btnSave->click();
        }));
        EXPECT_EQ(StoredResult(QStringLiteral("r_laps")), QString::number(c.typed));
        EXPECT_EQ(readAgain(), c.shown);
        // A second dialog on the saved correction: Restore must find the uncorrected lap count and
        // bring the forecast back along with it, not only within the dialog that made the change.
        EXPECT_TRUE(Run([&](TGUI_RaceResultDlg &form) {
            form.btnRestore->click();
            form.btnSave->click();
        }));
        EXPECT_EQ(StoredResult(QStringLiteral("r_laps")), QStringLiteral("12"));
        EXPECT_EQ(StoredResult(QStringLiteral("r_forecast")), QString::number(c.forecast));
        EXPECT_EQ(readAgain(), c.shown);
    }
}

TEST_F(ResultCorrectionTest, TypedAverageStoresTheBestNSumItStandsFor) {
    QualyScheme().SetBestLapsCalculation(1);
    RaceResult(*result_, true);
    result_->SetLapsOriginal(0);
    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        // The typed average of 19.000 is multiplied by the 5 laps set in RaceResult: 19000 * 5 =
        // 95000 ms for the stored sum.
        TypeTime(form.bedtBestNTime, QStringLiteral("0019000"));
        EXPECT_EQ(form.bedtBestNTime->text(), QStringLiteral("00:19.000"));
        form.btnSave->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(result_->BestNAverage().GetMilliseconds(), 19000u);
    EXPECT_EQ(result_->BestNTime().GetMilliseconds(), 95000u);
    // The jury line names the sums, 99000 and 95000 ms, even though the operator saw and typed
    // averages.
    EXPECT_EQ(result_->GetJuryAuto(), QStringLiteral("Best laps time corrected: 1:39.000 > 1:35.000"));
}

TEST_F(ResultCorrectionTest, CancelAndTheCloseBoxLeaveEverySnapshotValue) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        // Both ways of closing need an untouched start, so each pass renews the state before it
        // fills the result.
        Renew();
        ASSERT_FALSE(HasFatalFailure());
        RaceResult(*result_, false);
        // Without uncorrected laps the best time fields accept typing, so the edits below really
        // change them and cancelling has something to undo.
        result_->SetLapsOriginal(0);
        result_->SetCorrected(true);
        // 0x8 is the bit for the best laps time and fits the jury line set below.
        result_->SetCorrectionBits(0x8);
        result_->SetJuryText(QStringLiteral("Cut the chicane"));
        result_->SetJuryAuto(QStringLiteral("Best laps time corrected: 1:40.000 > 1:39.000"));
        ASSERT_NE(result_->Insert(), 0u);
        // A separate copy of the values from before the dialog. Comparing through another pointer
        // to result_ would compare the object with itself.
        const auto before = std::make_unique<TQOR_Result>(*engine_);
        before->Assign(*result_);

        const bool changed = Run([&](TGUI_RaceResultDlg &form) {
            // Edits, then Restore, then one more edit: Restore also empties the jury texts and the
            // correction marks, and leaving without saving must bring those back as well.
            form.sedtLaps->setValue(3);
            TypeTime(form.medtEndTime, QStringLiteral("000100000"));
            TypeTime(form.bedtBestTime, QStringLiteral("0010000"));
            TypeTime(form.bedtBestNTime, QStringLiteral("0050000"));
            form.memJuryText->setPlainText(QStringLiteral("changed"));
            form.btnRestore->click();
            form.sedtLaps->setValue(4);
            EXPECT_TRUE(form.btnCancel->isEnabled());
            if (closeBox)
                form.CloseForm();
            else
                form.btnCancel->click();
            EXPECT_FALSE(form.isVisible());
        });
        EXPECT_FALSE(changed);
        EXPECT_EQ(result_->IsCorrected(), before->IsCorrected());
        EXPECT_EQ(result_->GetCorrectionBits(), before->GetCorrectionBits());
        EXPECT_EQ(result_->GetLaps(), before->GetLaps());
        EXPECT_EQ(result_->EndTime(), before->EndTime());
        EXPECT_EQ(result_->BestTime(), before->BestTime());
        EXPECT_EQ(result_->BestNTime(), before->BestNTime());
        EXPECT_EQ(result_->BestNAverage(), before->BestNAverage());
        EXPECT_EQ(result_->GetJuryText(), before->GetJuryText());
        EXPECT_EQ(result_->GetJuryAuto(), before->GetJuryAuto());
        EXPECT_EQ(StoredResult(QStringLiteral("r_laps")), QStringLiteral("12"));
        EXPECT_EQ(StoredResult(QStringLiteral("r_jury_text")), QStringLiteral("Cut the chicane"));
    }
}

TEST_F(ResultCorrectionTest, BestTimesAreTypedOnlyWithoutUncorrectedLaps) {
    struct TCase {
        int lapsOriginal;
        bool editable;
    };
    for (const TCase c : {TCase{0, true}, TCase{12, false}}) {
        SCOPED_TRACE(c.lapsOriginal);
        Renew();
        ASSERT_FALSE(HasFatalFailure());
        RaceResult(*result_, true);
        // Overrides the count that SaveUncorrectedValues has just set to 12. Only the object
        // changes, as the row is already stored.
        result_->SetLapsOriginal(c.lapsOriginal);
        const bool changed = Run([&](TGUI_RaceResultDlg &form) {
            EXPECT_EQ(form.bedtBestTime->isReadOnly(), !c.editable);
            EXPECT_EQ(form.bedtBestNTime->isReadOnly(), !c.editable);
            EXPECT_TRUE(form.bedtBestNTime->isEnabled()) << "a qualifying heat has a best-N time";
            // In the read-only case these keys must have no effect, which is why Save is expected
            // to stay off and the times to stay at 19500 and 99000 ms.
            TypeTime(form.bedtBestTime, QStringLiteral("0018000"));
            TypeTime(form.bedtBestNTime, QStringLiteral("0130000"));
            EXPECT_EQ(form.btnSave->isEnabled(), c.editable);
            // Asks the button and not the case, so that the dialog is closed by a button that
            // works even when the expectation above has failed.
            if (form.btnSave->isEnabled())
                form.btnSave->click();
            else
                form.btnCancel->click();
        });
        EXPECT_EQ(changed, c.editable);
        EXPECT_EQ(result_->BestTime().GetMilliseconds(), c.editable ? 18000u : 19500u);
        // The field takes the sum here, because this test does not switch to the average: 0130000
        // reads 01:30.000, which is 90000 ms.
        EXPECT_EQ(result_->BestNTime().GetMilliseconds(), c.editable ? 90000u : 99000u);
    }
}

TEST_F(ResultCorrectionTest, NewResultIsInsertedWithGroupHeatAndPilotKeyOfTheRaceType) {
    struct TCase {
        const char *name;
        TGroupType raceType;
        uint8_t finalModeCode;  // stored f_finalmode: 0 mode 0, 1 mode 2, 3 mode 3
        bool pilotKeySet;
    };
    const TCase cases[] = {
        {"practice", TGroupType::gtPractice, 0, true},   {"training", TGroupType::gtTraining, 0, true},
        {"qualifying", TGroupType::gtQualy, 0, true},    {"final mode 0", TGroupType::gtFinal, 0, true},
        {"final mode 2", TGroupType::gtFinal, 1, true},  {"final mode 3", TGroupType::gtFinal, 3, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own group and heat, since the race type decides which of the driver's
        // pilot keys is used.
        TQOR_Group group(*engine_);
        group.SetRaceType(c.raceType);
        group.SetFinalLevel(2);
        group.SetLetterIndex(1);
        group.SetSection(&Section());
        ASSERT_NE(group.Insert(), 0u);
        Rule().GetFinalScheme()->SetFinalModeCode(c.finalModeCode);
        // A different key for each case, as the codes stay below 10: qualifying and final cases
        // cannot share a number, and final mode 2 gives one more than final mode 0. A key taken
        // from another race type would be noticed.
        const uint32_t key = 7000 + uint32_t(c.raceType) * 10 + c.finalModeCode;
        if (c.raceType == TGroupType::gtFinal)
            driver_->SetPilotKeyFull(key, 2, TGroupType::gtFinal, 1);
        else
            driver_->SetPilotKey(key, c.raceType);
        TQOR_Heat heat(*engine_);
        heat.SetHeatNumber(3);
        // Has neither a key nor group, heat or pilot ids. Saving must fill these in and insert a
        // row, where the other tests update an existing one.
        TQOR_LiveResult result(*engine_);
        result.SetLaps(7);

        // Run is not used because it passes the fixture's group and heat; Execute takes the group,
        // result and heat made here.
        TFlow_ResultCorrection dialog(env_, mainWindow_.get());
        const bool changed = DriveCorrection([&] { return dialog.Execute(&group, driver_, &result, &heat); },
                                             [&](TGUI_RaceResultDlg &form) {
                                                 form.sedtLaps->setValue(8);
                                                 form.btnSave->click();
                                             });
        EXPECT_TRUE(changed);
        ASSERT_NE(result.GetKey(), 0u) << "the new row's key comes into the result";
        EXPECT_EQ(Stored(QStringLiteral("results"), result.GetKey(), QStringLiteral("group_id")),
                  QString::number(group.GetKey()));
        EXPECT_EQ(Stored(QStringLiteral("results"), result.GetKey(), QStringLiteral("h_nr")), QStringLiteral("3"));
        // In final mode 3 the pilot id stays 0 although the driver has a key for this final.
        EXPECT_EQ(Stored(QStringLiteral("results"), result.GetKey(), QStringLiteral("pilot_id")),
                  c.pilotKeySet ? QString::number(key) : QStringLiteral("0"));
        EXPECT_EQ(Stored(QStringLiteral("results"), result.GetKey(), QStringLiteral("r_laps")), QStringLiteral("8"));
        EXPECT_EQ(result.GetPilotId(), c.pilotKeySet ? key : 0u);
    }
}

TEST_F(ResultCorrectionTest, RefusedWriteKeepsTheDialogOpenAndTheResultAsItWas) {
    RaceResult(*result_, true);
    // RAISE(ABORT) makes SQLite refuse each UPDATE on results with this text, so the save fails
    // for a reason the test can recognise in the error and in the message box.
    Db().Exec(QStringLiteral("CREATE TRIGGER event.refuse_results BEFORE UPDATE ON results "
                                "BEGIN SELECT RAISE(ABORT, 'results are locked'); END"));
    // Must exist before the dialog runs, as the box appears inside the click on Save.
    TMessageBoxAnswers boxes;
    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        form.sedtLaps->setValue(9);
        form.btnSave->click();
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
        ASSERT_NE(dialog_, nullptr);
        EXPECT_TRUE(dialog_->SaveError().contains(QStringLiteral("results are locked"))) << dialog_->SaveError().toStdString();
        // The live result may take over the new values only after the write has succeeded;
        // otherwise the race would show 9 laps while the row still has 12.
        EXPECT_EQ(result_->GetLaps(), 12u);
        EXPECT_FALSE(result_->IsCorrected());
        // With the trigger gone, the same dialog saves on a second click. The 9 laps typed before
        // the refusal must still be there.
        Db().Exec(QStringLiteral("DROP TRIGGER event.refuse_results"));
        form.btnSave->click();
    });
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(QStringLiteral("results are locked")));
    EXPECT_TRUE(changed);
    EXPECT_EQ(result_->GetLaps(), 9u);
    EXPECT_EQ(StoredResult(QStringLiteral("r_laps")), QStringLiteral("9"));
}

// The lap list runs in its correction mode from the best-time field; its
// laps are stored when it saves, so the correction can no longer be
// cancelled.
TEST_F(ResultCorrectionTest, AfterALapListEditCancelAndTheCloseBoxAreRefused) {
    RaceResult(*result_, true);
    uint32_t absolute = 0;
    // Twelve laps to match the stored count. The fourth takes 19500 ms, the best time of the
    // result, and the others 25000 ms; the absolute time is the running sum and ends at 11 * 25000
    // + 19500 = 294500 ms.
    for (int i = 0; i < 12; ++i) {
        TQOR_Lap lap(*engine_);
        lap.SetGroupId(group_->GetKey());
        lap.SetPilotId(pilotKey_);
        lap.SetHeatNr(heat_->GetHeatNumber());
        lap.SetValidLap(1);
        const uint32_t time = i == 3 ? 19500 : 25000;
        absolute += time;
        lap.SetLapTime(time);
        lap.SetLapTimeAbs(absolute);
        lap.SetTxNr(QStringLiteral("1001"));
        ASSERT_NE(lap.Insert(), 0u);
    }

    bool lapListRan = false;
    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        // Queued before the action is triggered, because the trigger below does not return until
        // the modal lap list is closed. The timer fires inside the event loop of that list and
        // operates it from there.
        QTimer::singleShot(0, [&] {
            auto *laps = dynamic_cast<TGUI_RaceLapsDlg *>(QApplication::activeModalWidget());
            if (!laps) {
                ADD_FAILURE() << "no lap list open";
                return;
            }
            lapListRan = true;
            auto *grid = laps->findChild<QTableView *>(QStringLiteral("grdLaps"));
            auto *notCount = laps->findChild<QAction *>(QStringLiteral("actNotCountLap"));
            auto *save = laps->findChild<QPushButton *>(QStringLiteral("btnSave"));
            if (grid && notCount && save && grid->model()->rowCount() == 12) {
                // The newest lap (first row) is taken out of the count.
                grid->selectionModel()->setCurrentIndex(grid->model()->index(0, 1),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                notCount->trigger();
                save->click();
            } else {
                ADD_FAILURE() << "the lap list is not as expected";
            }
            // Closes a list that is still open after a failed step; otherwise the trigger below
            // would never return and the test would hang.
            if (laps->isVisible())
                laps->reject();
        });
        form.actBestTimeLaps->trigger();
        EXPECT_FALSE(form.btnCancel->isEnabled());
        form.CloseForm();
        EXPECT_TRUE(form.isVisible()) << "the close box is refused";
        // The count comes back from the list: one of 12 laps no longer counts, so the field shows
        // 11 without any typing.
        EXPECT_EQ(form.sedtLaps->value(), 11);
        EXPECT_TRUE(form.memJuryAuto->toPlainText().contains(QStringLiteral("Laps corrected: 12 > 11")));
        form.btnSave->click();
    });
    EXPECT_TRUE(lapListRan);
    EXPECT_TRUE(changed);
    EXPECT_EQ(result_->GetLaps(), 11u);
    // Only the laps bit is checked, as taking a lap out may also change other values of the
    // result.
    EXPECT_EQ(result_->GetCorrectionBits() & 0x1, 0x1);
    EXPECT_EQ(StoredResult(QStringLiteral("r_laps")), QStringLiteral("11"));
}

// ---- Templates ---------------------------------------------------------------

QStringList Keys(const TTextTemplateManager &templates) {
    // Keys in the manager's own order, so one comparison checks both which templates were accepted
    // and how they were sorted.
    QStringList keys;
    for (int i = 0; i < templates.Count(); ++i)
        keys << templates.GetItem(i)->Key;
    return keys;
}

TEST_F(ResultCorrectionTest, TemplatesComeInPositionOrderAndEqualPositionsKeepFileOrder) {
    struct TCase {
        const char *file;
        QStringList keys;
    };
    // In the second case B and D share position 1, A and C position 2, so the result is B, D, A,
    // C. In the third, a missing, zero or non-numeric TextKey drops the section, while Good is
    // kept without Name or Position. A file without sections loads successfully with no templates.
    const TCase cases[] = {
        {"[Third]\r\nName=Third\r\nTextKey=115\r\nPosition=3\r\n"
         "[First]\r\nName=First\r\nTextKey=102\r\nPosition=1\r\n"
         "[Second]\r\nName=Second\r\nTextKey=2815\r\nPosition=2\r\n",
         {"First", "Second", "Third"}},
        {"[A]\r\nTextKey=115\r\nPosition=2\r\n[B]\r\nTextKey=115\r\nPosition=1\r\n"
         "[C]\r\nTextKey=115\r\nPosition=2\r\n[D]\r\nTextKey=115\r\nPosition=1\r\n",
         {"B", "D", "A", "C"}},
        {"[NoText]\r\nName=x\r\nPosition=0\r\n[Zero]\r\nTextKey=0\r\n[Word]\r\nTextKey=abc\r\n"
         "[Good]\r\nTextKey=102\r\n",
         {"Good"}},
        {"; no sections at all\r\nName=x\r\n", {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.file);
        WriteTemplates(QString::fromUtf8(c.file));
        TTextTemplateManager templates(TTextTemplateManager::tkCorrection, programFolder_);
        EXPECT_TRUE(templates.Load());
        EXPECT_EQ(Keys(templates), c.keys);
        // An index past either end gives nullptr. In the case without templates this covers index
        // 0 too.
        EXPECT_EQ(templates.GetItem(templates.Count()), nullptr);
        EXPECT_EQ(templates.GetItem(-1), nullptr);
    }
    TTextTemplateManager templates(TTextTemplateManager::tkCorrection, programFolder_);
    // The loop left its last file, the one without sections, so the first one is written again.
    WriteTemplates(QString::fromUtf8(cases[0].file));
    ASSERT_TRUE(templates.Load());
    EXPECT_EQ(templates.GetItem(0)->Name, QStringLiteral("First"));
    EXPECT_EQ(templates.GetItem(0)->TextKey, 102);
    EXPECT_EQ(templates.GetItem(0)->Position, 1);
    templates.Clear();
    EXPECT_EQ(templates.Count(), 0);
}

TEST_F(ResultCorrectionTest, TemplateButtonTwiceListsEachTemplateOnceAndAChoiceGoesIntoTheJuryText) {
    WriteTemplates(QStringLiteral("[Third]\r\nTextKey=115\r\nPosition=3\r\n"
                                  "[First]\r\nTextKey=102\r\nPosition=1\r\n"
                                  "[Second]\r\nTextKey=2815\r\nPosition=2\r\n"));
    RaceResult(*result_, true);
    const bool changed = Run([&](TGUI_RaceResultDlg &form) {
        form.btnTemplates->click();
        // The click returns with the menu open, so it is hidden by hand. The second click has to
        // rebuild the entries; adding to the old ones would list each template twice.
        form.pmTemplates->hide();
        form.btnTemplates->click();
        form.pmTemplates->hide();
        QStringList entries;
        for (QAction *action : form.pmTemplates->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->objectName() + u'=' + action->text());
        // The object names count from 0 in position order, and the captions come from the TextKey:
        // 102 gives Cancel, 2815 Restore and 115 Save. The section names do not appear.
        EXPECT_EQ(entries, (QStringList{"mi0=Cancel", "mi1=Restore", "mi2=Save", "-", "miManager=Manager"}));
        EXPECT_FALSE(form.miManager->isEnabled());
        auto *second = form.pmTemplates->findChild<QAction *>(QStringLiteral("mi1"));
        ASSERT_NE(second, nullptr);
        second->trigger();
        // A second choice is added on a new line and does not replace the first.
        form.pmTemplates->findChild<QAction *>(QStringLiteral("mi2"))->trigger();
        EXPECT_EQ(form.memJuryText->toPlainText(), QStringLiteral("Restore\nSave"));
        EXPECT_TRUE(form.btnSave->isEnabled());
        form.btnSave->click();
    });
    EXPECT_TRUE(changed);
    // The edit field separates lines with a single line feed; the result and the row hold carriage
    // return and line feed.
    EXPECT_EQ(result_->GetJuryText(), QStringLiteral("Restore\r\nSave"));
    EXPECT_EQ(StoredResult(QStringLiteral("r_jury_text")), QStringLiteral("Restore\r\nSave"));
}

TEST_F(ResultCorrectionTest, MissingTemplateFileGivesOnlySeparatorAndManager) {
    QFile::remove(programFolder_ + TTextTemplateManager::RelativeFileName(0));
    TTextTemplateManager templates(TTextTemplateManager::tkCorrection, programFolder_);
    // A missing file is no error: Load succeeds with an empty list and no error text, unlike a
    // file that exists but cannot be read.
    EXPECT_TRUE(templates.Load());
    EXPECT_EQ(templates.Count(), 0);
    EXPECT_TRUE(templates.LastError().isEmpty());

    RaceResult(*result_, true);
    Run([&](TGUI_RaceResultDlg &form) {
        form.btnTemplates->click();
        form.pmTemplates->hide();
        // Fatal, because the lines below index into the list.
        ASSERT_EQ(form.pmTemplates->actions().size(), 2);
        EXPECT_TRUE(form.pmTemplates->actions()[0]->isSeparator());
        EXPECT_EQ(form.pmTemplates->actions()[1], form.miManager);
        form.btnCancel->click();
    });
}

TEST_F(ResultCorrectionTest, UnreadableTemplateFileIsSaidAndGivesNoTemplates) {
    // A folder in the file's place: it exists but cannot be read.
    const QString file = programFolder_ + TTextTemplateManager::RelativeFileName(0);
    // A file left here would keep mkpath from creating a folder of the same name.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    TTextTemplateManager templates(TTextTemplateManager::tkCorrection, programFolder_);
    EXPECT_FALSE(templates.Load());
    EXPECT_EQ(templates.Count(), 0);
    EXPECT_FALSE(templates.LastError().isEmpty());

    RaceResult(*result_, true);
    TMessageBoxAnswers boxes;
    Run([&](TGUI_RaceResultDlg &form) {
        form.btnTemplates->click();
        form.pmTemplates->hide();
        EXPECT_EQ(form.pmTemplates->actions().size(), 2) << "only the separator and Manager";
        form.btnCancel->click();
    });
    // Opening the menu reports the failure once, naming the file, and the menu still comes up.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(QStringLiteral("CorrectionText.ini"))) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(QFileInfo(file).isDir()) << "nothing is written in its place";
}

TEST_F(ResultCorrectionTest, TemplateFileWithoutByteOrderMarkIsReadAndLeftAsItIs) {
    struct TCase {
        const char *name;
        QByteArray bytes;
    };
    const QString text = QStringLiteral("[Kurve]\r\nName=Kurve geschnitten \u00fcber Gr\u00fcn\r\nTextKey=102\r\nPosition=1\r\n");
    const TCase cases[] = {
        {"UTF-8", text.toUtf8()},
        {"Windows-1252", text.toLatin1()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Called for the folder and the path only; the UTF-16 content is truncated away below.
        const QString file = WriteTemplates(QString());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        TTextTemplateManager templates(TTextTemplateManager::tkCorrection, programFolder_);
        ASSERT_TRUE(templates.Load());
        ASSERT_EQ(templates.Count(), 1);
        EXPECT_EQ(templates.GetItem(0)->Name, QStringLiteral("Kurve geschnitten \u00fcber Gr\u00fcn"));
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), c.bytes) << "the file is only read";
    }
}

TEST_F(ResultCorrectionTest, MegabyteOfGarbageGivesUsableTemplatesOnly) {
    // Random bytes with and without NUL bytes (with them the file may pass
    // for UTF-16), a few lines that look like a template among the noise.
    for (const bool withNul : {false, true}) {
        SCOPED_TRACE(withNul ? "with NUL bytes" : "8-bit noise");
        QByteArray garbage;
        garbage.resize(1 << 20);
        // A fixed seed gives the same noise on each run, so a failure can be repeated.
        std::mt19937 random(29);
        for (char &byte : garbage) {
            byte = char(random() & 0xFF);
            if (!withNul && byte == 0)
                byte = 'x';
        }
        // The leading line break ends the noise before it, so that the section header starts a
        // line of its own. The negative position is allowed and must sort before positions from 0
        // up.
        const QByteArray ok("\r\n[Ok]\r\nTextKey=102\r\nPosition=-5\r\n");
        // Replaces as many bytes as it inserts, so the size stays at 1048576.
        garbage.replace(1000, ok.size(), ok);
        const QString file = WriteTemplates(QString());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(garbage);
        out.close();

        TTextTemplateManager templates(TTextTemplateManager::tkCorrection, programFolder_);
        EXPECT_TRUE(templates.Load());
        // Checked for the 8-bit noise only: read as UTF-16, the bytes would pair up into other
        // characters and the section would not be found.
        if (!withNul) {
            EXPECT_TRUE(Keys(templates).contains(QStringLiteral("Ok")));
        }
        // Noise may happen to form templates too. Whatever is accepted must have a positive
        // TextKey, and the positions must never fall from one entry to the next.
        for (int i = 0; i < templates.Count(); ++i) {
            EXPECT_GT(templates.GetItem(i)->TextKey, 0);
            if (i > 0) {
                EXPECT_LE(templates.GetItem(i - 1)->Position, templates.GetItem(i)->Position);
            }
        }
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), garbage) << "the file is only read";
    }
}

} // namespace
