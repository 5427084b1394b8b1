// The frequency and transponder settings of a participant, driven headless
// by their controls' names over a real event database: what they show of a
// stored registration, how a typed frequency is normalised and its channel
// found, that a value the five-digit field cannot show survives OK, the
// synthesizer against the spectrum, when a frequency change is written to
// the history, and what OK and Cancel of the transponder settings store and
// report.

#include "DialogControls.h"
#include "HangGuard.h"
#include "ModalDriver.h"
#include "RaceWindowFixture.h"

#include "database/BaseObject.h"
#include "gui/race/TxSettings.h"
#include "model/Frequency.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "race/ChannelManager.h"
#include "race/RaceResults.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>

namespace {


// Types the text into the field as the operator does and leaves it.
void Type(QLineEdit *edit, const QString &text)
{
    // QLineEdit::setText emits textChanged but neither textEdited nor editingFinished, so both are
    // emitted by hand here. A slot tied to either of them would otherwise not run. Focus stays in
    // the field: leaving it is represented by the signal alone.
    edit->setFocus();
    edit->setText(text);
    emit edit->textEdited(text);
    emit edit->editingFinished();
}

// Fixture for both dialogs. A test prepares driver_ and writes it with Update, opens a dialog
// through RunFrequencies or RunTransponders with a callback that works the form, then compares the
// returned bool, the record in memory and the row read back by Stored.
class TxSettingsTest : public TRaceWindowFixture {
protected:
    void SetUp() override
    {
        TRaceWindowFixture::SetUp();
        // A fatal failure in the base SetUp merely returns from that function, so it has to be
        // asked for here, before engine_ and drivers_ are used.
        ASSERT_FALSE(HasFatalFailure());
        frequencies_ = std::make_unique<TQOR_FrequencyList>(*engine_);
        // The tests rely on these two pairs: channel 5 is 27.145 and channel 12 is 40.068, with
        // the value held as a whole number of thousandths (27145, 40068). Any other value is
        // expected to show channel 0, and any other channel 00.000.
        AddFrequency(5, 27145);
        AddFrequency(12, 40068);
        // The manager is built over the list, so the list has to exist first and be destroyed
        // last.
        channels_ = std::make_unique<TCore_ChannelManager>(*frequencies_);
        driver_ = drivers_[0];
        driver_->SetSectionId(Section().GetKey());
        // Stored finds the registration by its key in the database, and the section set above
        // reaches its row through this Update.
        driver_->Update();
        owner_ = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp and before the base class tears down, because the
        // frequency records were made on its engine. After a SetUp that stopped early the pointers
        // are still null, and reset does nothing.
        owner_.reset();
        channels_.reset();
        frequencies_.reset();
        TRaceWindowFixture::TearDown();
    }

    void AddFrequency(int channel, int value)
    {
        auto frequency = std::make_unique<TQOR_Frequency>(*engine_);
        frequency->SetChannel(channel);
        frequency->SetFrequency(value);
        frequencies_->Add(std::move(frequency));
    }

    // The registration as it is stored now.
    std::unique_ptr<TQOR_UserAdds> Stored() const
    {
        // A new record is filled from the database instead of reading driver_, so a value that
        // changed in memory without being written shows up as a difference. The check is an EXPECT
        // because ASSERT needs a void function; when no row is found, callers still get a non-null
        // record.
        auto stored = std::make_unique<TQOR_UserAdds>(*engine_);
        EXPECT_TRUE(stored->LoadFirst(QStringLiteral("\"key\" = ?1"), {QVariant::fromValue(driver_->GetKey())}));
        return stored;
    }

    uint32_t HistoryRows() const
    {
        // Counts the whole table with no filter on section or driver, so an expected number holds
        // only if no rows are left from an earlier case.
        return TBaseObject::CountRows(*engine_, QStringLiteral("SELECT count(*) FROM \"frequency_history\""), {});
    }

    // Builds a new dialog for each call, so its fields are filled from driver_ as it is at that
    // moment. The callback has to end with OK or Cancel to let Execute return; the result is true
    // after OK and false after Cancel.
    bool RunFrequencies(const std::function<void(TGUI_FrequencySettingsDlg &)> &act)
    {
        TFlow_FrequencySettings dialog(env_, owner_.get(), channels_.get(), race_);
        return Drive<TGUI_FrequencySettingsDlg>([&] { return dialog.Execute(group_, driver_); }, act);
    }

    // Unlike the frequency dialog, the result here tells whether something was edited, not whether
    // it was stored: it is also true for an edit followed by Cancel.
    bool RunTransponders(bool clearCurrent, const std::function<void(TGUI_TXSettingsDlg &)> &act)
    {
        TFlow_TXSettings dialog(env_, owner_.get());
        return Drive<TGUI_TXSettingsDlg>([&] { return dialog.Execute(driver_, clearCurrent); }, act);
    }

    std::unique_ptr<TQOR_FrequencyList> frequencies_;
    std::unique_ptr<TCore_ChannelManager> channels_;
    std::unique_ptr<QWidget> owner_;
    // Points at the first driver of the base fixture and does not own it.
    TQOR_UserAdds *driver_ = nullptr;
};

// ---- Frequency settings ---------------------------------------------------------

TEST_F(TxSettingsTest, StoredFrequencyShowsItsTextAndTheChannelOfItsMasterFrequency)
{
    driver_->SetFrequency(1, 27145);
    // A value below one thousand is padded on both sides of the point: 40 becomes 00.040. It
    // belongs to no known channel, so the channel box stays at 0.
    driver_->SetFrequency(2, 40);
    driver_->SetActiveFrequency(2);
    driver_->Update();
    const bool saved = RunFrequencies([](TGUI_FrequencySettingsDlg &form) {
        EXPECT_EQ(form.edtFrequency[0]->text(), QStringLiteral("27.145"));
        EXPECT_EQ(form.sedtChannel[0]->value(), 5);
        EXPECT_EQ(form.edtFrequency[1]->text(), QStringLiteral("00.040"));
        EXPECT_EQ(form.sedtChannel[1]->value(), 0);
        EXPECT_EQ(form.edtFrequency[2]->text(), QStringLiteral("00.000"));
        // The form's arrays count from 0 while the record's slots count from 1, so active
        // frequency 2 is the button at index 1.
        EXPECT_TRUE(form.rbFrequency[1]->isChecked());
        EXPECT_FALSE(form.cbLogFrequency->isChecked());
        EXPECT_TRUE(form.rbFrequency5->isEnabled());
        ControlOf<QPushButton>(form, "btnCancel")->click();
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(Stored()->GetFrequency(1), 27145u);
}

TEST_F(TxSettingsTest, TypedFrequencyIsNormalisedFindsItsChannelAndIsStoredByOk)
{
    // The digits after the point are read as a number of thousandths and padded on the left, not
    // as a decimal fraction: 40.68 becomes 40.068 and is stored as 40068, which is channel 12, and
    // 27.5 becomes 27.005, not 27.500. Empty text counts as zero.
    const struct {
        const char *typed;
        const char *shown;
        int channel;
        uint32_t stored;
    } cases[] = {
        {"40.68", "40.068", 12, 40068},
        {"27.145", "27.145", 5, 27145},
        {"27.5", "27.005", 0, 27005},
        {"40", "40.000", 0, 40000},
        {"", "00.000", 0, 0},
    };
    // The cases share one registration, so the empty text at the end has to replace the 40000
    // stored by the case before it with 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const bool saved = RunFrequencies([&](TGUI_FrequencySettingsDlg &form) {
            QLineEdit *edit = ControlOf<QLineEdit>(form, "edtFrequency1");
            Type(edit, QString::fromLatin1(c.typed));
            EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
            EXPECT_EQ(ControlOf<QSpinBox>(form, "sedtChannel1")->value(), c.channel);
            ControlOf<QPushButton>(form, "btnOk")->click();
        });
        EXPECT_TRUE(saved);
        EXPECT_EQ(Stored()->GetFrequency(1), c.stored);
    }
}

TEST_F(TxSettingsTest, ChosenChannelShowsItsFrequencyAndUnknownChannelShowsNone)
{
    const bool saved = RunFrequencies([](TGUI_FrequencySettingsDlg &form) {
        // QSpinBox::setValue emits valueChanged when the value changes, so no signal has to be
        // sent by hand as in Type.
        ControlOf<QSpinBox>(form, "sedtChannel3")->setValue(12);
        EXPECT_EQ(form.edtFrequency[2]->text(), QStringLiteral("40.068"));
        ControlOf<QSpinBox>(form, "sedtChannel4")->setValue(7);
        EXPECT_EQ(form.edtFrequency[3]->text(), QStringLiteral("00.000"));
        ControlOf<QPushButton>(form, "btnOk")->click();
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(Stored()->GetFrequency(3), 40068u);
}

TEST_F(TxSettingsTest, ValueTheFieldCannotShowKeepsItsStoredValueWhenLeftAlone)
{
    // 433.920 MHz: six digits, which the "00.000" field cannot show.
    driver_->SetFrequency(1, 27145);
    driver_->SetFrequency(2, 433920);
    driver_->SetActiveFrequency(2);
    driver_->Update();
    const bool saved = RunFrequencies([](TGUI_FrequencySettingsDlg &form) {
        // The field shows zero although 433920 is stored. If OK simply read back all fields, it
        // would overwrite that value with 0.
        EXPECT_EQ(form.edtFrequency[1]->text(), QStringLiteral("00.000"));
        // Editing the other slot makes OK write a real change, so the untouched slot is tested
        // during an actual save.
        Type(form.edtFrequency[0], QStringLiteral("40.68"));
        ControlOf<QPushButton>(form, "btnOk")->click();
    });
    EXPECT_TRUE(saved);
    const std::unique_ptr<TQOR_UserAdds> stored = Stored();
    EXPECT_EQ(stored->GetFrequency(1), 40068u);
    EXPECT_EQ(stored->GetFrequency(2), 433920u);
    EXPECT_EQ(stored->GetActiveFrequency(), 2);
    EXPECT_EQ(driver_->GetFrequency(2), 433920u);
}

TEST_F(TxSettingsTest, SynthesizerTakesTheSpectrumAwayAndFrequencyOneBecomesActive)
{
    // No active frequency is what the form shows as the spectrum button.
    driver_->SetActiveFrequency(ActiveFrequency::kNone);
    driver_->Update();
    const bool saved = RunFrequencies([](TGUI_FrequencySettingsDlg &form) {
        QRadioButton *spectrum = ControlOf<QRadioButton>(form, "rbFrequency5");
        EXPECT_TRUE(spectrum->isChecked());
        QCheckBox *synthesizer = ControlOf<QCheckBox>(form, "cbSynthesizer");
        synthesizer->click();
        EXPECT_TRUE(form.rbFrequency[0]->isChecked());
        EXPECT_FALSE(spectrum->isEnabled());
        // Switching the synthesizer off enables the spectrum button again but does not bring the
        // earlier choice back: frequency 1 stays checked. The third click turns it on once more,
        // so that OK stores it together with active frequency 1.
        synthesizer->click();
        EXPECT_TRUE(spectrum->isEnabled());
        EXPECT_TRUE(form.rbFrequency[0]->isChecked());
        synthesizer->click();
        ControlOf<QPushButton>(form, "btnOk")->click();
    });
    EXPECT_TRUE(saved);
    const std::unique_ptr<TQOR_UserAdds> stored = Stored();
    EXPECT_TRUE(stored->GetSynthesizer());
    EXPECT_EQ(stored->GetActiveFrequency(), 1);
}

TEST_F(TxSettingsTest, SpectrumStaysDisabledWhileTheStoredSynthesizerIsOn)
{
    driver_->SetSynthesizer(true);
    driver_->Update();
    // Nothing is clicked before the checks, so the button has to be disabled while the form is
    // being filled, not just by a click on the check box.
    RunFrequencies([](TGUI_FrequencySettingsDlg &form) {
        EXPECT_TRUE(form.cbSynthesizer->isChecked());
        EXPECT_FALSE(form.rbFrequency5->isEnabled());
        form.btnCancel->click();
    });
}

TEST_F(TxSettingsTest, HistoryRowOnlyWhenTickedAndTheActiveFrequencyChanged)
{
    const struct {
        const char *name;
        bool tick;
        bool changeActive;
        uint32_t rows;
    } cases[] = {
        {"not ticked, changed", false, true, 0},
        {"ticked, unchanged", true, false, 0},
        {"ticked and changed", true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Frequencies and active slot are set again after this in each pass, so a case starts from
        // slot 1 even though the one before may have stored slot 2.
        Renew();
        driver_->SetFrequency(1, 27145);
        driver_->SetFrequency(2, 40068);
        driver_->SetActiveFrequency(1);
        driver_->Update();
        const bool saved = RunFrequencies([&](TGUI_FrequencySettingsDlg &form) {
            if (c.changeActive)
                form.rbFrequency[1]->setChecked(true);
            if (c.tick)
                ControlOf<QCheckBox>(form, "cbLogFrequency")->setChecked(true);
            form.btnOk->click();
        });
        EXPECT_TRUE(saved);
        EXPECT_EQ(HistoryRows(), c.rows);
        // The section's list in memory has to agree with the table: a row written without being
        // added to the list, or the reverse, fails one of the two checks.
        EXPECT_EQ(Section().GetFrequencyHistory().Count(), int(c.rows));
        if (c.rows == 1) {
            const TQOR_FrequencyHistory *entry = Section().GetFrequencyHistory().Item(0);
            EXPECT_EQ(entry->GetPilotId(), driver_->GetKey());
            EXPECT_EQ(entry->GetSectionId(), Section().GetKey());
            // The entry holds the state before and after the change: slot 1 with 27145 first, then
            // slot 2 with 40068.
            EXPECT_EQ(entry->GetFrequency1(), 27145u);
            EXPECT_EQ(entry->GetFrequency2(), 40068u);
            EXPECT_EQ(entry->GetFrequencyType1(), 1);
            EXPECT_EQ(entry->GetFrequencyType2(), 2);
        }
    }
}

// ---- Transponder settings -------------------------------------------------------

TEST_F(TxSettingsTest, TransponderSettingsShowTheSlotsAndEditOnlyTheFirstAndTheTemporary)
{
    driver_->SetTransponder2(QStringLiteral("ABC1"));
    driver_->SetCarId(2, 3);
    driver_->SetTempTransponder(QStringLiteral("CLUB7"));
    driver_->Update();
    const bool changed = RunTransponders(false, [&](TGUI_TXSettingsDlg &form) {
        EXPECT_EQ(ControlOf<QLineEdit>(form, "edtTransponder1")->text(), Transponder(1));
        EXPECT_EQ(ControlOf<QLineEdit>(form, "edtTransponder2")->text(), QStringLiteral("ABC1"));
        EXPECT_EQ(ControlOf<QSpinBox>(form, "sedtCarId2")->value(), 3);
        EXPECT_EQ(ControlOf<QLineEdit>(form, "edtTempTransponder")->text(), QStringLiteral("CLUB7"));
        EXPECT_TRUE(form.edtTransponder[0]->isEnabled());
        EXPECT_TRUE(form.edtTempTransponder->isEnabled());
        // Indexes 1 to 3 are transponder slots 2 to 4, which are shown but locked.
        for (int i = 1; i < 4; ++i)
            EXPECT_FALSE(form.edtTransponder[size_t(i)]->isEnabled()) << i;
        EXPECT_FALSE(ControlOf<QPushButton>(form, "btnSwap2")->isEnabled());
        // Filling the fields changes their text from code, just as the edits in the tests below
        // do, yet it must not enable OK.
        EXPECT_FALSE(form.btnOk->isEnabled()) << "filling the fields is no change";
        form.btnCancel->click();
    });
    EXPECT_FALSE(changed);
}

TEST_F(TxSettingsTest, TransponderZeroIsStoredAsNone)
{
    const bool changed = RunTransponders(false, [](TGUI_TXSettingsDlg &form) {
        // Plain setText emits neither textEdited nor editingFinished, and OK still has to become
        // enabled.
        form.edtTransponder[0]->setText(QStringLiteral("0"));
        EXPECT_TRUE(form.btnOk->isEnabled());
        form.btnOk->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_TRUE(driver_->GetTransponder1().isEmpty());
    EXPECT_TRUE(Stored()->GetTransponder1().isEmpty());
}

TEST_F(TxSettingsTest, CancelAfterAnEditReportsTheChangeButStoresNothing)
{
    const bool changed = RunTransponders(false, [](TGUI_TXSettingsDlg &form) {
        form.edtTransponder[0]->setText(QStringLiteral("9999"));
        form.btnCancel->click();
    });
    // True reports the edit alone. A caller must not take it as proof of a save, as the record and
    // its row both keep the old transponder.
    EXPECT_TRUE(changed);
    EXPECT_EQ(driver_->GetTransponder1(), Transponder(1));
    EXPECT_EQ(Stored()->GetTransponder1(), Transponder(1));
}

TEST_F(TxSettingsTest, OkWithClearCurrentForgetsTheCurrentTransponderAndCountsNormally)
{
    // Both the current transponder and the finished state are set beforehand, so that their reset
    // by OK can be seen: the first is cleared and the second goes back to running.
    driver_->SetCurrentTransponder(Transponder(1));
    auto *result = dynamic_cast<TCore_RaceResults *>(driver_->GetCurrentResult());
    ASSERT_NE(result, nullptr);
    result->SetDisplayState(TCore_RaceResults::dsFinished);
    const bool changed = RunTransponders(true, [](TGUI_TXSettingsDlg &form) {
        // The blanks around the number are dropped before it is stored, giving 2002.
        form.edtTransponder[0]->setText(QStringLiteral(" 2002 "));
        form.sedtCarId[0]->setValue(4);
        form.btnOk->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_FALSE(driver_->IsCurrentTransponderSet());
    EXPECT_EQ(result->GetDisplayState(), TCore_RaceResults::dsRunning);
    const std::unique_ptr<TQOR_UserAdds> stored = Stored();
    EXPECT_EQ(stored->GetTransponder1(), QStringLiteral("2002"));
    EXPECT_EQ(stored->GetCarId(1), 4);
}

} // namespace
