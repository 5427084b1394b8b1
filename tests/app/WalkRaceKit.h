#pragma once
// What the race stages of the walk (tests/app/walk_race.cpp) share: the
// parts of the walk's fixture, an AMBrc3 device on loopback TCP that the
// program's decoder reaches through the interface settings, and the
// organiser's moves in the race windows (section and heat chosen, Start,
// the device's passings, Done, Confirm), each waiting for what must happen
// with the hang guard's limit.

#include "AppFixture.h"
#include "BoxAnswers.h"
#include "DialogControls.h"
#include "HangGuard.h"
#include "QueryRows.h"
#include "Walk.h"
#include "decoders/AmbRc3Simulator.h"

#include "app/App.h"
#include "app/Core.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "decoders/DecoderBase.h"
#include "decoders/DecoderConfig.h"
#include "decoders/DecoderManager.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/admin/Interfaces.h"
#include "gui/admin/SettingsDialog.h"
#include "gui/race/BaseRace.h"
#include "gui/race/RaceForm.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/BaseRaceManager.h"
#include "race/RaceManager.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Rows of the query, each column as text.
inline std::vector<std::vector<QString>> WalkRaceRows(TCore &core, const QString &sql) {
    return QueryRows(*core.Engine(), sql);
}

// The main window restarts the decoder when the interface settings were
// saved while a heat may change (prepared or idle); the walk's MDI area does
// not, so this does it in its place while it lives.
class TWalkDecoderRestarter : public QObject {
public:
    TWalkDecoderRestarter(TCloseReceiver &receiver, TCore &core) : m_receiver(receiver), m_core(core) {
        m_receiver.installEventFilter(this);
    }
    ~TWalkDecoderRestarter() override { m_receiver.removeEventFilter(this); }
    int Restarts() const { return m_restarts; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (const auto *m = dynamic_cast<const TMainWindowEvent *>(e);
            m && m->Message() == MainWindowMessage::DecoderSettingsChanged) {
            const TRaceState state = m_core.RaceManager()->GetRaceState();
            if (state == TRaceState::rsPrepared || state == TRaceState::rsIdle) {
                m_core.DecoderManager()->Restart();
                ++m_restarts;
            }
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    TCloseReceiver &m_receiver;
    TCore &m_core;
    int m_restarts = 0;
};

// An AMBrc3 decoder on loopback TCP, answering the program's time requests
// with its clock; the program's decoder is let go before the device goes.
// The program's decoders run on the clock given, which follows the
// device's clock as the test sets it.
class TWalkRaceDevice {
public:
    static constexpr int64_t kStartMicros = 100'000'000;

    TWalkRaceDevice(TCore &core, TDeviceLinkedClock &clock) : m_core(core), m_clock(clock) {
        m_device = std::make_unique<TTcpSimulator>();
        AmbRc3SimAnswerTimeRequests(*m_device, [this] {
            const int64_t micros = m_micros.load();
            m_clock.DeviceReads(micros);
            return micros;
        });
    }
    ~TWalkRaceDevice() {
        if (m_core.DecoderManager())
            m_core.DecoderManager()->FreeDecoder();
        m_device.reset();
    }
    int Port() const { return m_device->Port(); }
    TTcpSimulator &Device() { return *m_device; }
    void SetClock(int64_t micros) { m_micros = micros; }

    // The device sends a passing of the transponder at that clock.
    bool Pass(const QString &transponder, int64_t micros) {
        TAmbRc3SimPassing passing;
        passing.Number = ++m_number;
        passing.Transponder = transponder.toUInt();
        passing.RtcMicros = micros;
        m_clock.DeviceReads(micros);
        return m_device->Play(AmbRc3SimPassingFrame(passing));
    }

private:
    TCore &m_core;
    TDeviceLinkedClock &m_clock;
    std::unique_ptr<TTcpSimulator> m_device;
    std::atomic<int64_t> m_micros{kStartMicros};
    uint32_t m_number = 0;
};

// The first node of the tree that shows the object.
template <class T>
QTreeWidgetItem *WalkRaceNodeOf(QTreeWidget *tree, const T *object) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (NodeObject<T>(*it) == object)
            return *it;
    return nullptr;
}

// The organiser's moves in a race window (qualifying or final).
class TWalkRaceWindow {
public:
    TWalkRaceWindow(TWalk &walk, TFlow_BaseRace &window, TWalkRaceDevice &device)
        : m_walk(walk), m_core(*walk.core), m_window(window), m_device(device) {}

    TCore_RaceManager &Race() const { return *m_core.RaceManager(); }

    // The section in the section box, the heat by a click on its node.
    void PickSectionAndHeat(uint32_t sectionKey, const TQOR_Heat *heat) {
        auto *sections = ControlOf<QComboBox>(*m_window.Form(), "cbActiveSection");
        ASSERT_NE(sections, nullptr);
        int index = -1;
        for (int i = 0; i < sections->count(); ++i)
            if (sections->itemData(i, Qt::UserRole).toUInt() == sectionKey)
                index = i;
        ASSERT_GE(index, 0) << "the section is not offered";
        sections->setCurrentIndex(index);
        ASSERT_NE(m_window.GetCurrentSection(), nullptr);
        ASSERT_EQ(m_window.GetCurrentSection()->GetKey(), sectionKey);
        ClickHeat(heat);
    }
    void ClickHeat(const TQOR_Heat *heat) {
        auto *tree = ControlOf<QTreeWidget>(*m_window.Form(), "tvRaceOverview");
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem *node = WalkRaceNodeOf(tree, heat);
        ASSERT_NE(node, nullptr) << "no node of the heat";
        tree->setCurrentItem(node);
        emit tree->itemClicked(node, 0);
        ASSERT_EQ(m_window.GetCurrentHeat(), heat);
    }

    // Start pressed; waits until the heat runs with the device's clock as
    // its start.
    void Start() {
        auto *start = ControlOf<QPushButton>(*m_window.Form(), "btnStartRace");
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(start->isVisible()) << "Start is hidden";
        ASSERT_TRUE(start->isEnabled()) << "Start is disabled";
        m_device.SetClock(TWalkRaceDevice::kStartMicros);
        emit start->pressed();
        ASSERT_TRUE(PumpUntil([&] { return Race().GetRaceState() == TRaceState::rsStarted; }))
            << "the heat did not start; state " << int(Race().GetRaceState());
        // The device answered this start's time request (the offset of the
        // heat before may read the same).
        ASSERT_TRUE(PumpUntil([&] {
            const TBase_Decoder *decoder = m_core.DecoderManager()->ActiveDecoder();
            return decoder && !decoder->RaceStartPending()
                   && m_core.DecoderManager()->GetDecoderOffset() == TWalkRaceDevice::kStartMicros / 1000;
        })) << "the heat did not take the decoder's clock";
    }

    // Passings of the drivers (by transponder), one round per lap, a lap
    // 20 s on the device's clock and the drivers half a second apart; in
    // the last round in reverse order, so that the last of the list
    // finishes first. A driver's lock time (the track's minimum lap time)
    // runs on the program's clock from the moment it took his last passing,
    // so a round goes out only once the group's stored passings reached the
    // count before it and the lock time passed.
    void Drive(uint32_t groupKey, const QStringList &transponders, int rounds, int firstStored = 0) {
        const int drivers = int(transponders.size());
        for (int round = 1; round <= rounds; ++round) {
            ASSERT_NO_FATAL_FAILURE(Stored(groupKey, firstStored + (round - 1) * drivers));
            if (round > 1)
                PumpUntil([] { return false; }, LockMs() + 500);
            for (int d = 0; d < drivers; ++d) {
                const int slot = round == rounds ? drivers - 1 - d : d;
                ASSERT_TRUE(m_device.Pass(transponders[d], TWalkRaceDevice::kStartMicros + round * kLapMicros
                                                               + slot * kGapMicros));
            }
        }
        ASSERT_NO_FATAL_FAILURE(Stored(groupKey, firstStored + rounds * drivers));
    }
    void Stored(uint32_t groupKey, int storedPassings) {
        const QString sql = QStringLiteral("SELECT count(*) FROM laps WHERE group_id = %1").arg(groupKey);
        int stored = 0;
        ASSERT_TRUE(PumpUntil([&] {
            stored = WalkRaceRows(m_core, sql)[0][0].toInt();
            return stored >= storedPassings;
        })) << "the program took "
            << stored << " of " << storedPassings << " passings";
    }
    // The track's minimum lap time in milliseconds.
    int LockMs() const {
        int lockMs = 500;
        if (TQOR_Section *section = m_window.GetCurrentSection())
            if (TQOR_Track *track = section->GetTrack())
                if (track->GetGScheme())
                    lockMs = std::max<int>(lockMs, track->GetGScheme()->GetOffTime());
        return lockMs;
    }

    // The grid's laps by transponder.
    std::map<QString, int> GridLaps() const {
        std::map<QString, int> laps;
        const QAbstractItemModel *model = m_window.Form()->cxRaceTable->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString transponder = model->index(row, int(TGridColumn::Transponder)).data().toString().trimmed();
            laps[transponder] = model->index(row, int(TGridColumn::Rounds)).data().toInt();
        }
        return laps;
    }

    // Done pressed and its question answered yes; the heat report's print
    // dialog that finishing offers is closed.
    void Done() {
        TMessageBoxAnswers answers;
        answers.Next.push_back(mrYes);
        answers.AnswerOther = [](QWidget *shown) {
            auto *dialog = qobject_cast<QDialog *>(shown);
            if (!dialog || dynamic_cast<TGUI_MessageDlg *>(shown))
                return false;
            dialog->reject();
            return true;
        };
        auto *done = ControlOf<QPushButton>(*m_window.Form(), "btnRaceDone");
        ASSERT_NE(done, nullptr);
        ASSERT_TRUE(done->isEnabled());
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::allWidgets()) {
                if (widget->objectName() != QStringLiteral("TGUI_PrintDialogDlg") || !widget->isVisible())
                    continue;
                if (!m_grabbedReport) {
                    m_walk.Grab(QStringLiteral("heat-report-print-dialog"), widget);
                    m_grabbedReport = true;
                }
                if (auto *close = widget->findChild<QPushButton *>(QStringLiteral("btnClose")))
                    close->click();
            }
        });
        closer.start(20);
        done->click();
        ASSERT_TRUE(PumpUntil(
            [&] { return Race().GetRaceState() != TRaceState::rsStarted && !m_window.IsFinishing(); }))
            << "the heat did not finish";
        closer.stop();
        ASSERT_FALSE(answers.Shown.empty()) << "Done did not ask";
    }

    // Confirm by its menu action.
    void Confirm(const TQOR_Heat *heat) {
        ASSERT_NO_FATAL_FAILURE(ClickHeat(heat));
        QAction *confirm = m_window.Form()->actConfirmHeat;
        ASSERT_TRUE(confirm->isEnabled()) << "Confirm is not offered for the finished heat";
        confirm->trigger();
        QCoreApplication::processEvents();
    }

    static constexpr int64_t kLapMicros = 20'000'000;
    static constexpr int64_t kGapMicros = 500'000;

private:
    TWalk &m_walk;
    TCore &m_core;
    TFlow_BaseRace &m_window;
    TWalkRaceDevice &m_device;
    bool m_grabbedReport = false;
};

// The transponders of a group's drivers, in the group's order.
inline QStringList WalkRaceTransponders(const TQOR_Group &group) {
    QStringList transponders;
    for (int i = 0; i < group.GetParticipantCount(); ++i)
        transponders << group.GetParticipant(i)->GetTransponder1();
    return transponders;
}
