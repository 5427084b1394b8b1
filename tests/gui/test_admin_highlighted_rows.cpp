// Remove of the administration dialogs takes exactly the highlighted rows of
// the list, never the current row: a Ctrl+click that takes a row out of the
// selection leaves the current row on it, unmarked. One table over the
// dialogs on the administration-dialog base, each on a real SQLite program
// folder, its rows clicked as the mouse does, checked by the keys left in
// the dialog's table.

#include "BoxAnswers.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "QueryRows.h"
#include "database/ServerEngine.h"
#include "gui/admin/ClubAdministration.h"
#include "gui/admin/EventAdministration.h"
#include "gui/admin/SectionAdministration.h"
#include "gui/admin/TransponderAdministration.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Transponder.h"
#include "platform/EventBus.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

class AdminHighlightedRowsTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TQOR_Event> raceEvent;
    TCore_EventHandle bus;
    TMessageBoxAnswers boxes;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.EventBus = &bus;
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        raceEvent = std::make_unique<TQOR_Event>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.Race.CurrentEvent = [this] { return raceEvent.get(); };
    }
    void TearDown() override {
        raceEvent.reset();
        masterData.reset();
        engine.reset();
    }

    // The keys stored in the table, in key order.
    std::vector<uint32_t> StoredKeys(const char *table) const {
        std::vector<uint32_t> keys;
        for (const auto &row :
             QueryRows(*engine, QStringLiteral("SELECT key FROM \"%1\" ORDER BY key").arg(QString::fromLatin1(table))))
            keys.push_back(row.at(0).toUInt());
        return keys;
    }
};

// The row of the grid showing the text in one of its columns; -1 for none.
int RowShowing(const QTableView *grid, const QString &text) {
    const QAbstractItemModel *model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->data(model->index(row, column)).toString() == text)
                return row;
        }
    }
    return -1;
}

// One dialog: how to store a record of a name, how to open it, the table
// its records live in, and what its Remove does.
struct TAdminCase {
    const char *Dialog;
    const char *Table;
    std::function<uint32_t(TNexus_ServerEngine &, const QString &name)> Store;
    std::function<std::unique_ptr<TFlow_AdminDialog>(const TDialogEnvironment &)> Open;
    // Remove deletes; without, it stays off (the dialog deletes nothing).
    bool Removes;
    // The list highlights several rows (Ctrl and Shift add to it).
    bool SeveralRows;
    // The name of the record the dialog holds (its editors show and Save
    // writes); empty for none.
    std::function<QString(TFlow_AdminDialog &)> Held;
};

template <class Dialog, class Entity>
std::function<QString(TFlow_AdminDialog &)> HeldName(QString (*name)(const Entity &)) {
    return [name](TFlow_AdminDialog &flow) {
        const auto *record = static_cast<Dialog &>(flow).Current();
        return record ? name(*record) : QString();
    };
}

const std::vector<TAdminCase> &AdminCases() {
    static const std::vector<TAdminCase> cases{
        {"sections", "sections",
         [](TNexus_ServerEngine &engine, const QString &name) {
             // With the rule, code, type and scale that Save asks for.
             TQOR_Rule rule(engine);
             rule.SetRuleName(name);
             rule.SetType(1);
             TQOR_Section section(engine);
             section.SetRuleId(rule.Insert());
             section.SetName(name);
             section.SetCode(name.left(3).toUpper());
             section.SetType(3);
             section.SetScale(4);
             return section.Insert();
         },
         [](const TDialogEnvironment &env) -> std::unique_ptr<TFlow_AdminDialog> {
             return std::make_unique<TFlow_SectionAdministration>(env);
         },
         true, true,
         HeldName<TFlow_SectionAdministration, TQOR_Section>([](const TQOR_Section &r) { return r.GetName(); })},
        {"transponder sets", "transponder_set",
         [](TNexus_ServerEngine &engine, const QString &name) {
             TQOR_TransponderSet set(engine);
             set.SetSetName(name);
             return set.Insert();
         },
         [](const TDialogEnvironment &env) -> std::unique_ptr<TFlow_AdminDialog> {
             return std::make_unique<TFlow_TransponderAdministration>(env);
         },
         true, true,
         HeldName<TFlow_TransponderAdministration, TQOR_TransponderSet>([](const TQOR_TransponderSet &r) { return r.GetSetName(); })},
        {"events", "events",
         [](TNexus_ServerEngine &engine, const QString &name) {
             // With the organiser and the sport that Save asks for.
             TQOR_Host host(engine);
             host.SetName(name + QStringLiteral(" MSC"));
             TQOR_Event event(engine);
             event.SetHostId(host.Insert());
             event.SetSports(1);
             event.SetEventName(name);
             return event.Insert();
         },
         [](const TDialogEnvironment &env) -> std::unique_ptr<TFlow_AdminDialog> {
             return std::make_unique<TFlow_EventAdministration>(env);
         },
         false, false,
         HeldName<TFlow_EventAdministration, TQOR_Event>([](const TQOR_Event &r) { return r.GetEventName(); })},
    };
    return cases;
}

// Remove with the only highlighted row Ctrl+clicked out is off and removes
// nothing, also after another row was Ctrl+clicked in and out; it takes the
// one row highlighted while the current row stands on another, and a Shift
// range whole. A dialog that deletes nothing keeps Remove off throughout.
TEST_F(AdminHighlightedRowsTest, RemoveTakesExactlyTheHighlightedRows) {
    const QStringList names{"Alpha", "Bravo", "Charlie", "Delta", "Echo"};
    for (const TAdminCase &c : AdminCases()) {
        SCOPED_TRACE(c.Dialog);
        std::map<QString, uint32_t> keys;
        for (const QString &name : names)
            keys[name] = c.Store(*engine, name);
        masterData->Clear();
        masterData->LoadAll();
        const auto keysOf = [&](const QStringList &left) {
            std::vector<uint32_t> wanted;
            for (const QString &name : left)
                wanted.push_back(keys.at(name));
            std::sort(wanted.begin(), wanted.end());
            return wanted;
        };

        std::unique_ptr<TFlow_AdminDialog> flow = c.Open(env);
        flow->Show();
        QTableView *grid = flow->AdminForm()->Grid();
        QPushButton *remove = flow->AdminForm()->btnRemove;
        const auto rowOf = [&](const char *name) {
            const int row = RowShowing(grid, QString::fromLatin1(name));
            EXPECT_GE(row, 0) << name;
            return row;
        };
        const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            ClickRow(grid, rowOf(name), -1, modifiers);
        };
        const auto pressRemove = [&] {
            boxes.Shown.clear();
            boxes.Next = {mrOk};
            remove->click();
            return boxes.Shown.size();
        };

        // A dialog that deletes nothing shows no Remove at all.
        EXPECT_EQ(remove->isHidden(), !c.Removes);

        // The only highlighted row Ctrl+clicked out.
        click("Bravo");
        EXPECT_EQ(remove->isEnabled(), c.Removes);
        EXPECT_EQ(c.Held(*flow), QStringLiteral("Bravo"));
        click("Bravo", Qt::ControlModifier);
        SettleInput();
        ASSERT_EQ(grid->currentIndex().row(), -1) << "no row is current while it is not highlighted";
        ASSERT_TRUE(SelectedRowsOf(grid).isEmpty());
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_EQ(pressRemove(), 0u);
        EXPECT_EQ(StoredKeys(c.Table), keysOf(names));

        // Another row Ctrl+clicked in and out again: the current row stays
        // on it, unmarked.
        click("Alpha");
        EXPECT_EQ(c.Held(*flow), QStringLiteral("Alpha"));
        click("Delta", Qt::ControlModifier);
        if (!c.SeveralRows) {
            // A list of one highlighted row at most: Ctrl+click in replaced
            // Alpha, and the dialog holds the row highlighted now.
            ASSERT_EQ(SelectedRowsOf(grid), QList<int>{rowOf("Delta")});
            EXPECT_EQ(c.Held(*flow), QStringLiteral("Delta"));
            EXPECT_FALSE(remove->isEnabled());
        }
        click("Delta", Qt::ControlModifier);
        SettleInput();
        ASSERT_EQ(grid->currentIndex().row(), -1) << "no row is current while it is not highlighted";
        if (!c.SeveralRows) {
            // Nothing is highlighted: no key and no click leaves one row
            // highlighted with the current row on another in such a list.
            ASSERT_TRUE(SelectedRowsOf(grid).isEmpty());
            EXPECT_FALSE(remove->isEnabled());
            EXPECT_TRUE(remove->isHidden());
            EXPECT_EQ(pressRemove(), 0u);
            EXPECT_EQ(StoredKeys(c.Table), keysOf(names));
            continue;
        }
        ASSERT_EQ(SelectedRowsOf(grid), QList<int>{rowOf("Alpha")});
        // The dialog holds the highlighted record, not the current row's.
        EXPECT_EQ(c.Held(*flow), QStringLiteral("Alpha"));
        EXPECT_TRUE(remove->isEnabled());
        EXPECT_EQ(pressRemove(), 1u);
        EXPECT_EQ(StoredKeys(c.Table), keysOf({"Bravo", "Charlie", "Delta", "Echo"}));

        // A Shift range, whole.
        click("Charlie");
        click("Echo", Qt::ShiftModifier);
        ASSERT_EQ(SelectedRowsOf(grid).size(), 3);
        EXPECT_TRUE(remove->isEnabled());
        EXPECT_EQ(pressRemove(), 1u);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(boxes.Shown[0].Text.contains(u"selected records")) << boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(StoredKeys(c.Table), keysOf({"Bravo"}));
        flow.reset();
        masterData->Clear();
    }
}

// One dialog's name: the table and column it is stored in and the editor of
// the Details page that shows it.
struct TDetailCase {
    const TAdminCase *Dialog;
    const char *NameColumn;
    const char *NameEditor;
};

// The texts the Details page shows that hold the text (case ignored): its
// line edits, text boxes and combo boxes, by object name.
QStringList DetailTextsHolding(const TGUI_AdminDialogDlg &form, const QString &text) {
    QStringList found;
    const auto check = [&](const QObject *editor, const QString &shown) {
        if (shown.contains(text, Qt::CaseInsensitive))
            found << editor->objectName() + QStringLiteral(": ") + shown;
    };
    for (const QLineEdit *editor : form.cxTabSheet2->findChildren<QLineEdit *>())
        check(editor, editor->text());
    for (const QPlainTextEdit *editor : form.cxTabSheet2->findChildren<QPlainTextEdit *>())
        check(editor, editor->toPlainText());
    for (const QComboBox *editor : form.cxTabSheet2->findChildren<QComboBox *>())
        check(editor, editor->currentText());
    return found;
}

// The Details page edits the one record the user chose, or none: after the
// only highlighted row is Ctrl+clicked out (clicked first or Ctrl+clicked
// in) its editors are off and show nothing of the record, and neither
// typing nor Save writes into the row the current row stands on; the same
// with two rows left highlighted and none current, where no one row is
// chosen. Highlighted again, the record is shown and an edit saved into it.
// Checked by name on the dialog's stored rows.
TEST_F(AdminHighlightedRowsTest, DetailsShowAndSaveOnlyTheHighlightedRecord) {
    static const TAdminCase clubs{"clubs", "clubs",
                                  [](TNexus_ServerEngine &engine, const QString &name) {
                                      TQOR_Club club(engine);
                                      club.SetInitial(name);
                                      club.SetName(name);
                                      return club.Insert();
                                  },
                                  [](const TDialogEnvironment &env) -> std::unique_ptr<TFlow_AdminDialog> {
                                      return std::make_unique<TFlow_ClubAdministration>(env);
                                  },
                                  true, true,
                                  HeldName<TFlow_ClubAdministration, TQOR_Club>(
                                      [](const TQOR_Club &r) { return r.GetName(); })};
    const std::vector<TDetailCase> cases{
        {&clubs, "clubname", "edtName"},
        {&AdminCases()[0], "section_name", "edtName"},
        {&AdminCases()[1], "setname", "edtSetName"},
        {&AdminCases()[2], "event_name", "edtEventName"},
    };
    const QStringList names{"Alpha", "Bravo", "Charlie"};
    for (const TDetailCase &c : cases) {
        SCOPED_TRACE(c.Dialog->Dialog);
        for (const QString &name : names)
            c.Dialog->Store(*engine, name);
        masterData->Clear();
        masterData->LoadAll();
        const auto storedNames = [&] {
            QStringList stored;
            for (const auto &row : QueryRows(*engine, QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY key")
                                                          .arg(QString::fromLatin1(c.NameColumn),
                                                               QString::fromLatin1(c.Dialog->Table))))
                stored << row.at(0);
            return stored;
        };
        ASSERT_EQ(storedNames(), names);

        std::unique_ptr<TFlow_AdminDialog> flow = c.Dialog->Open(env);
        flow->Show();
        TGUI_AdminDialogDlg *form = flow->AdminForm();
        form->show();
        QTableView *grid = form->Grid();
        auto *editor = form->findChild<QLineEdit *>(QString::fromLatin1(c.NameEditor));
        ASSERT_NE(editor, nullptr);
        const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            ClickRow(grid, RowShowing(grid, QString::fromLatin1(name)), -1, modifiers);
        };
        const auto editAndSave = [&](const QString &typed) {
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
            if (editor->isEnabled() && !editor->isReadOnly()) {
                editor->setFocus();
                editor->selectAll();
                editor->insert(typed);
                form->btnSave->click();
            }
        };

        for (const bool ctrl : {false, true}) {
            SCOPED_TRACE(ctrl ? "Ctrl+click in and out" : "click, then Ctrl+click out");
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
            if (ctrl) {
                click("Charlie");
                click("Charlie", Qt::ControlModifier);
            }
            click("Bravo", ctrl ? Qt::ControlModifier : Qt::NoModifier);
            ASSERT_EQ(SelectedRowsOf(grid), QList<int>{RowShowing(grid, QStringLiteral("Bravo"))});
            // Looked at on the Details page first.
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
            EXPECT_EQ(editor->text(), QStringLiteral("Bravo"));
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
            click("Bravo", Qt::ControlModifier);
            SettleInput();
            ASSERT_TRUE(SelectedRowsOf(grid).isEmpty());
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
            EXPECT_FALSE(editor->isEnabled()) << "the Details page edits the unmarked row";
            EXPECT_EQ(DetailTextsHolding(*form, QStringLiteral("Bra")), QStringList())
                << "the Details page shows the unmarked row";
            EXPECT_EQ(c.Dialog->Held(*flow), QString());
            if (auto *events = dynamic_cast<TFlow_EventAdministration *>(flow.get())) {
                // Nor is the unmarked event's report folder listed.
                EXPECT_EQ(events->ReportRoot(), QString());
                EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("edtPath"))->text(), QString());
                const auto *reports = form->findChild<QAbstractItemView *>(QStringLiteral("cxShellListView"));
                ASSERT_NE(reports, nullptr);
                EXPECT_TRUE(!reports->model() || reports->model()->rowCount(reports->rootIndex()) == 0)
                    << "the report view lists a folder";
            }
            editAndSave(QStringLiteral("Overwritten"));
            EXPECT_EQ(storedNames(), names);
        }

        if (c.Dialog->SeveralRows) {
            // Alpha and Charlie left highlighted, Bravo Ctrl+clicked in and
            // out: no row is current and no one record is chosen, also once
            // the focus comes back to the list.
            SCOPED_TRACE("two rows highlighted, none current");
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
            const auto lookAtDetails = [&] {
                form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
                const QString shown = editor->text();
                form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
                return shown;
            };
            click("Alpha");
            EXPECT_EQ(lookAtDetails(), QStringLiteral("Alpha"));
            click("Charlie", Qt::ControlModifier);
            click("Bravo", Qt::ControlModifier);
            // Several rows highlighted: none of them is shown.
            EXPECT_EQ(lookAtDetails(), QString());
            click("Bravo", Qt::ControlModifier);
            SettleInput();
            ASSERT_EQ(grid->currentIndex().row(), -1);
            ASSERT_EQ(SelectedRowsOf(grid).size(), 2);
            EXPECT_EQ(c.Dialog->Held(*flow), QString());
            // The focus coming back to the list puts the keyboard on the
            // first highlighted row: no choice of it either.
            QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(grid, &focusIn);
            SettleInput();
            ASSERT_EQ(SelectedRowsOf(grid).size(), 2);
            EXPECT_EQ(c.Dialog->Held(*flow), QString());
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
            EXPECT_FALSE(editor->isEnabled()) << "the Details page edits one of several highlighted rows";
            for (const char *name : {"Alp", "Bra", "Cha"})
                EXPECT_EQ(DetailTextsHolding(*form, QString::fromLatin1(name)), QStringList());
            editAndSave(QStringLiteral("Overwritten"));
            EXPECT_FALSE(form->btnSave->isEnabled());
            EXPECT_EQ(storedNames(), names);
            // A click on one of them leaves it highlighted alone: chosen.
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
            click("Charlie");
            EXPECT_EQ(c.Dialog->Held(*flow), QStringLiteral("Charlie"));
            EXPECT_EQ(lookAtDetails(), QStringLiteral("Charlie"));
        }

        // Highlighted, the record is shown and saved.
        form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
        click("Bravo");
        form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
        EXPECT_EQ(editor->text(), QStringLiteral("Bravo"));
        editAndSave(QStringLiteral("Bravissimo"));
        EXPECT_EQ(storedNames(), (QStringList{"Alpha", "Bravissimo", "Charlie"}));
        flow.reset();
        masterData->Clear();
    }
}

// The Details page shows no date of an event nobody highlighted: after the
// row is Ctrl+clicked out, every date editor's text is blank, whichever part
// of it the user's click had put the cursor in before. Highlighted again,
// the event's dates are shown whole, and a date changed by the keys is
// saved. Checked by the texts the editors show and the stored event.
TEST_F(AdminHighlightedRowsTest, DetailsShowNoDateOfAnUnmarkedEvent) {
    TQOR_Host host(*engine);
    host.SetName(QStringLiteral("Alpha MSC"));
    TQOR_Event stored(*engine);
    stored.SetHostId(host.Insert());
    stored.SetSports(1);
    stored.SetEventName(QStringLiteral("Alpha"));
    stored.SetDates(QDateTime(QDate(2027, 3, 17), QTime(0, 0)), QDateTime(QDate(2027, 3, 18), QTime(0, 0)));
    // Online registration on: its dates are shown and can be edited.
    stored.SetZovov(true);
    stored.SetRegistration(true);
    stored.SetOpenRegistration(QDateTime(QDate(2027, 1, 10), QTime(8, 30)));
    stored.SetCloseRegistration(QDateTime(QDate(2027, 3, 1), QTime(20, 0)));
    const uint32_t key = stored.Insert();
    masterData->LoadAll();
    const auto storedDates = [&] {
        TQOR_Event event(*engine);
        EXPECT_TRUE(event.LoadFirst(QStringLiteral("\"key\" = ?1"), {key}));
        return QList<QDateTime>{event.GetStartDate(), event.GetEndDate(), event.GetOpenRegistration(),
                                event.GetCloseRegistration()};
    };
    const QList<QDateTime> before = storedDates();
    ASSERT_EQ(before.at(0).date(), QDate(2027, 3, 17));
    ASSERT_EQ(before.at(3), QDateTime(QDate(2027, 3, 1), QTime(20, 0)));

    auto flow = std::make_unique<TFlow_EventAdministration>(env);
    flow->Show();
    TGUI_AdminDialogDlg *form = flow->AdminForm();
    form->show();
    auto *innerPages = form->findChild<QTabWidget *>(QStringLiteral("cxPageControl1"));
    ASSERT_NE(innerPages, nullptr);
    QTableView *grid = form->Grid();
    const auto click = [&](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(grid, RowShowing(grid, QStringLiteral("Alpha")), -1, modifiers);
    };
    using P = TGUI_EventAdministrationDlg;
    const auto showDetails = [&](int innerPage) {
        form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
        innerPages->setCurrentIndex(innerPage);
    };
    // The text the editor shows.
    const auto shown = [](const QDateTimeEdit *editor) {
        const auto *line = editor->findChild<QLineEdit *>();
        return line ? line->displayText() : QStringLiteral("<no line>");
    };
    // Where the mouse puts the cursor in the editor's text.
    enum TClickAt { NoClick, FirstPart, BehindLastPart };
    const auto clickInto = [&](QDateTimeEdit *editor, TClickAt at) {
        auto *line = editor->findChild<QLineEdit *>();
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->isVisible());
        const QPoint point(at == FirstPart ? 1 : line->width() - 2, line->height() / 2);
        GridClicks::SendMouse(line, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::NoModifier);
        GridClicks::SendMouse(line, QEvent::MouseButtonRelease, point, Qt::NoButton, Qt::NoModifier);
        SettleInput();
        ASSERT_EQ(editor->currentSection(),
                  at == FirstPart ? QDateTimeEdit::DaySection : editor->sectionAt(editor->sectionCount() - 1))
            << "the click did not land in the editor's text";
    };

    struct TDateCase {
        const char *Editor;
        int Page;
        const char *Shown;
    };
    const std::vector<TDateCase> editors{
        {"dtpRaceStart", P::EventPage, "17.03.2027"},
        {"dtpRaceEnd", P::EventPage, "18.03.2027"},
        {"dedtOpenRegistration", P::OnlinePage, "10.01.2027 08:30"},
        {"dedtCloseRegistration", P::OnlinePage, "01.03.2027 20:00"},
    };
    const auto editorOf = [&](const TDateCase &c) {
        auto *editor = form->findChild<QDateTimeEdit *>(QString::fromLatin1(c.Editor));
        EXPECT_NE(editor, nullptr) << c.Editor;
        return editor;
    };
    const auto expectDatesShown = [&] {
        for (const TDateCase &c : editors) {
            QDateTimeEdit *editor = editorOf(c);
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(shown(editor), QString::fromLatin1(c.Shown)) << c.Editor;
        }
    };
    struct TTouch {
        const char *What;
        TClickAt At;
    };
    const TTouch touches[] = {{"not clicked into", NoClick},
                              {"clicked on its first part", FirstPart},
                              {"clicked behind its text", BehindLastPart}};

    for (const TDateCase &c : editors) {
        for (const TTouch &touch : touches) {
            SCOPED_TRACE(std::string(c.Editor) + ", " + touch.What);
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
            click();
            ASSERT_EQ(SelectedRowsOf(grid), QList<int>{RowShowing(grid, QStringLiteral("Alpha"))});
            showDetails(c.Page);
            expectDatesShown();
            QDateTimeEdit *editor = editorOf(c);
            ASSERT_NE(editor, nullptr);
            if (touch.At != NoClick)
                clickInto(editor, touch.At);
            form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
            click(Qt::ControlModifier);
            SettleInput();
            ASSERT_TRUE(SelectedRowsOf(grid).isEmpty());
            showDetails(c.Page);
            for (const QDateTimeEdit *any : form->cxTabSheet2->findChildren<QDateTimeEdit *>()) {
                EXPECT_FALSE(any->isEnabled()) << any->objectName().toStdString();
                EXPECT_EQ(shown(any).trimmed(), QString())
                    << any->objectName().toStdString() << " shows a date of the unmarked event";
            }
            EXPECT_FALSE(form->btnSave->isEnabled());
            form->btnSave->click();
            EXPECT_EQ(storedDates(), before);
        }
    }

    // Highlighted again: the dates are shown whole; the Up key changes the
    // part the cursor is in, and Save stores it.
    form->cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    click();
    showDetails(P::EventPage);
    expectDatesShown();
    QDateTimeEdit *start = editorOf(editors[0]);
    ASSERT_NE(start, nullptr);
    clickInto(start, FirstPart);
    PressKey(start, Qt::Key_Up);
    EXPECT_EQ(shown(start), QStringLiteral("18.03.2027"));
    showDetails(P::OnlinePage);
    QDateTimeEdit *close = editorOf(editors[3]);
    ASSERT_NE(close, nullptr);
    clickInto(close, BehindLastPart);
    PressKey(close, Qt::Key_Up);
    EXPECT_EQ(shown(close), QStringLiteral("01.03.2027 20:01"));
    ASSERT_TRUE(form->btnSave->isEnabled());
    form->btnSave->click();
    EXPECT_EQ(storedDates(), (QList<QDateTime>{QDateTime(QDate(2027, 3, 18), QTime(0, 0)), before.at(1), before.at(2),
                                               QDateTime(QDate(2027, 3, 1), QTime(20, 1))}));
}

} // namespace
