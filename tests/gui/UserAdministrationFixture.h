/*
 * A test stores rows with the Store functions, calls Load to build the master data from them and
 * Open to show the dialog on it, then works the controls. Results can be compared at three places:
 * the form, the master data in memory and the rows read again from SQLite. Rows stored after Load
 * stay unknown to the master data until the next Load. The bus messages recorded since Open tell
 * what the dialog announced.
 */
#pragma once
// The person administration on a real SQLite program folder, driven by its
// controls' names: persons, sections and registrations stored in the
// tables and loaded as the master data; message boxes answered by their
// buttons and choosers by their rows while they wait; what the dialog
// publishes on the event bus recorded.

#include "ChooserAnswers.h"
#include "EnglishFormsFixture.h"
#include "FailingWrites.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/admin/Choosers.h"
#include "gui/admin/UserAdministration.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

// What the bus carried: (sender, kind, object).
class TBusRecorder : public ICore_BusListener {
public:
    using TMessage = std::tuple<int32_t, uint8_t, int32_t>;
    // Keeps messages from every sender in the order of arrival; Published picks out those of the
    // dialog.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override {
        Messages.emplace_back(senderId, kind, object);
    }
    std::vector<TMessage> Messages;
};

class TUserAdministrationFixture : public TEnglishFormsFixture {
protected:
    using TColumn = TFlow_UserAdministration::TColumn;
    using TState = TFlow_AdminDialog::TState;

    // The engine is declared before the master data built on it, and both before the dialog, so
    // that destruction in reverse order would also take the users of an object first.
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    TCore_EventHandle bus;
    TBusRecorder published;
    std::unique_ptr<TFlow_UserAdministration> flow;
    TChooserBoxAnswers boxes;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Set before any dialog is built, because Open constructs it from env.
        env.EventBus = &bus;
        OpenDatabase();
    }

    void TearDown() override {
        // The dialog goes first, then the master data it shows, then the engine that the master
        // data was built on.
        flow.reset();
        // Only Open registers the recorder, so a test that never opened the dialog has nothing to
        // unregister.
        if (bus.IsRegistered(&published))
            bus.Unregister(&published);
        masterData.reset();
        engine.reset();
    }

    void OpenDatabase() {
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        // env holds raw pointers, so they are set again whenever the engine and the master data
        // are created anew.
        env.Engine = engine.get();
        env.MasterData = masterData.get();
    }

    // ---- Seeding: rows in the tables, then Load.
    uint32_t StoreSection(const QString &name, const QString &code, uint32_t flag = 0) {
        // Written straight to the table, past the dialog and the master data. The key returned by
        // Insert is what registrations refer to.
        TQOR_Section section(*engine);
        section.SetName(name);
        section.SetCode(code);
        section.SetFlag(flag);
        return section.Insert();
    }
    uint32_t StorePerson(const QString &last, const QString &first, const std::function<void(TQOR_User &)> &more = {}) {
        TQOR_User person(*engine);
        person.SetLastName(last);
        person.SetFirstName(first);
        // Runs after the names are set and before the row is inserted, so it can add further
        // fields or override the names.
        if (more)
            more(person);
        return person.Insert();
    }
    uint32_t StoreRegistration(uint32_t person, uint32_t section, const QString &transponder = {}, uint16_t car = 0,
                               const std::function<void(TQOR_UserAdds &)> &more = {}) {
        TQOR_UserAdds registration(*engine);
        registration.SetUserId(person);
        registration.SetSectionId(section);
        registration.SetTransponder1(transponder);
        registration.SetCarId(1, car);
        // As for a person, the extra step comes last and can replace the transponder or the car
        // given as arguments.
        if (more)
            more(registration);
        return registration.Insert();
    }
    void Load() {
        // Cleared first, so that the master data afterwards holds what the tables hold now.
        // Pointers obtained from Person before this call should be fetched again.
        masterData->Clear();
        masterData->LoadAll();
    }

    TFlow_UserAdministration &Open() {
        // Destroys an earlier dialog before the next one is built. The assignment alone would
        // construct the new one while the old one still existed.
        flow.reset();
        flow = std::make_unique<TFlow_UserAdministration>(env);
        flow->Show();
        if (!bus.IsRegistered(&published))
            bus.Register(&published);
        // On a second Open the recorder is already registered and hears what the dialog sends
        // while it is being shown. Clearing here leaves only the messages that the test's own
        // actions cause.
        published.Messages.clear();
        return *flow;
    }

    // ---- The form
    TGUI_UserAdministrationDlg &Form() const { return *flow->Form(); }
    QTreeWidget *Tree() const { return Form().tvMaindata; }
    QTableView *Grid() const { return Form().Grid(); }
    template <class T = QWidget>
    T *Control(const char *name) const {
        // A name without a matching child of type T is reported as a failure that gives the name,
        // and null is returned.
        T *control = Form().findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    QLineEdit *Edit(const char *name) const { return Control<QLineEdit>(name); }
    // setText replaces the whole text and raises textChanged but not textEdited, which Qt keeps
    // for typing by the user.
    void Type(const char *editor, const QString &text) { Edit(editor)->setText(text); }

    // The enabled states as one value, so a test can compare all five at once. Buttons fills the
    // fields by position, so both orders must stay the same: {true, false, false, false, false}
    // means that only btnAddUser is enabled.
    struct TButtons {
        bool AddUser, AddCategory, Save, Cancel, Remove;
        bool operator==(const TButtons &) const = default;
    };
    TButtons Buttons() const {
        return {Button("btnAddUser")->isEnabled(), Button("btnAddCategory")->isEnabled(),
                Button("btnSave")->isEnabled(), Button("btnCancel")->isEnabled(), Button("btnRemove")->isEnabled()};
    }

    // ---- The tree
    QTreeWidgetItem *TreeRoot() const { return Tree()->topLevelItem(0); }
    // The texts come in the order of the tree, so this also shows how the persons are sorted.
    QStringList PersonNodeTexts() const {
        QStringList texts;
        for (int i = 0; i < TreeRoot()->childCount(); ++i)
            texts << TreeRoot()->child(i)->text(0);
        return texts;
    }
    QList<QTreeWidgetItem *> PersonNodes() const {
        QList<QTreeWidgetItem *> nodes;
        for (int i = 0; i < TreeRoot()->childCount(); ++i)
            nodes << TreeRoot()->child(i);
        return nodes;
    }
    // Goes by the person attached to the node and not by the node's text. With two persons of the
    // same last name the first one in the tree is returned, so tests should give their persons
    // different last names.
    QTreeWidgetItem *NodeOf(const QString &lastName) const {
        for (int i = 0; i < TreeRoot()->childCount(); ++i) {
            const TQOR_User *person = NodeObject<TQOR_User>(TreeRoot()->child(i));
            if (person && person->GetLastName() == lastName)
                return TreeRoot()->child(i);
        }
        return nullptr;
    }
    QTreeWidgetItem *RegistrationNodeOf(const QString &lastName, uint32_t section) const {
        QTreeWidgetItem *person = NodeOf(lastName);
        // The person is tested in the loop condition, so an unknown last name ends in null just
        // like a missing registration.
        for (int i = 0; person && i < person->childCount(); ++i) {
            const TQOR_UserAdds *registration = NodeObject<TQOR_UserAdds>(person->child(i));
            if (registration && registration->GetSectionId() == section)
                return person->child(i);
        }
        return nullptr;
    }
    // A click with the left button on the node, as the user makes it (with
    // Ctrl or Shift held when given).
    void Click(QTreeWidgetItem *node, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(node, nullptr);
        // An item below a collapsed parent has no visible rectangle to click on, so all its
        // ancestors are opened first.
        for (QTreeWidgetItem *parent = node->parent(); parent; parent = parent->parent())
            parent->setExpanded(true);
        // Scrolling moves the items within the viewport, so it has to come before the position is
        // taken.
        Tree()->scrollToItem(node);
        const QPoint at = Tree()->visualItemRect(node).center();
        // Item views receive their mouse events through the viewport, and the rectangle above is
        // in its coordinates.
        QWidget *viewport = Tree()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(viewport, &press);
        // On release the left button is the one that changed but is no longer held, hence NoButton
        // for the buttons still down.
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(viewport, &release);
    }

    // ---- The grid
    QStringList Shown(int column) const {
        // Reads the model attached to the grid, so rows come in the order and selection that this
        // model presents.
        QStringList cells;
        const QAbstractItemModel *model = Grid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            cells << model->data(model->index(row, column)).toString();
        return cells;
    }
    // Returns -1 when no row shows the name; ExpectOnePersonShown relies on that.
    int RowOf(const QString &displayName) const { return Shown(TColumn::colName).indexOf(displayName); }
    // A mouse click on the row's name.
    void ClickRow(int row) { ::ClickRow(Grid(), row, TColumn::colName); }

    // The grid's highlight, the tree, the person page and Remove name one
    // person, the one shown (none: no row highlighted or current, the root
    // node selected, the page disabled and empty, or after a removal
    // holding the removed person's last name, Remove off).
    void ExpectOnePersonShown(const TQOR_User *person, const QString &removedName = QString()) const {
        // Compares pointers, so the person has to be the object in the master data and not a copy
        // from StoredPerson.
        EXPECT_EQ(flow->Current(), person);
        if (!person) {
            EXPECT_FALSE(Grid()->currentIndex().isValid()) << "row " << Grid()->currentIndex().row();
            EXPECT_EQ(SelectedRowsOf(Grid()), QList<int>{});
            EXPECT_EQ(Tree()->currentItem(), TreeRoot());
            EXPECT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{TreeRoot()});
            for (const char *editor : {"edtName", "edtPrename", "edtAddress", "edtClub"}) {
                EXPECT_FALSE(Edit(editor)->isEnabled()) << editor;
                // After a removal the page may still hold the removed person's texts, so the
                // editors are expected to be empty only when no removed name is given.
                if (removedName.isEmpty())
                    EXPECT_EQ(Edit(editor)->text(), QString()) << editor;
            }
            if (!removedName.isEmpty())
                EXPECT_EQ(Edit("edtName")->text(), removedName);
            EXPECT_FALSE(Button("btnRemove")->isEnabled());
            return;
        }
        // A person the grid does not show gives -1. An invalid current index also has row -1, so
        // the next check still holds, and the selection is then expected to be empty.
        const int row = RowOf(person->GetDisplayName());
        EXPECT_EQ(Grid()->currentIndex().row(), row);
        EXPECT_EQ(SelectedRowsOf(Grid()), row < 0 ? QList<int>{} : QList<int>{row});
        EXPECT_EQ(Tree()->currentItem(), NodeOf(person->GetLastName()));
        EXPECT_TRUE(Edit("edtName")->isEnabled());
        EXPECT_EQ(Edit("edtName")->text(), person->GetLastName());
        EXPECT_EQ(Edit("edtPrename")->text(), person->GetFirstName());
        // A person in use must not be removable, so the button is expected to be the opposite of
        // that flag.
        EXPECT_EQ(Button("btnRemove")->isEnabled(), !person->GetInUse());
    }

    // ---- The data
    TQOR_User *Person(const QString &lastName) const {
        // Searches the master data in memory, which can differ from the table when a write has
        // failed; StoredPerson gives the table's side.
        return masterData->Users().FindFirst([&](const TQOR_User &p) { return p.GetLastName() == lastName; });
    }
    QStringList MasterNames() const {
        QStringList names;
        for (int i = 0; i < masterData->Users().Count(); ++i)
            names << masterData->Users()[i]->GetDisplayName();
        return names;
    }
    // Loads a separate object from the table, so changes held only in memory do not show. Null
    // means that no row has this key, for example after a removal.
    std::unique_ptr<TQOR_User> StoredPerson(uint32_t key) const {
        auto person = std::make_unique<TQOR_User>(*engine);
        return person->LoadByKey(key) ? std::move(person) : nullptr;
    }
    std::unique_ptr<TQOR_UserAdds> StoredRegistration(uint32_t key) const {
        // The key is bound as a parameter. An empty result becomes null, otherwise the first
        // entity is moved out of the list.
        auto registrations = LoadEntities<TQOR_UserAdds>(*engine, QStringLiteral("\"key\" = ?1"), {key});
        return registrations.empty() ? nullptr : std::move(registrations.front());
    }
    int CountRows(const char *table, const QString &where = QStringLiteral("1")) const {
        // The condition is placed in the SQL text as it stands, without bound values, so texts in
        // it need their own quotes. The default of 1 is true for each row and counts the whole
        // table.
        return int(TBaseObject::CountRows(*engine, QStringLiteral("SELECT count(*) FROM \"%1\" WHERE %2")
                                                       .arg(QString::fromLatin1(table), where),
                                          {}));
    }

    // Writes of that kind to the table fail as on a full disk, while the
    // condition holds; AllowWrites lets them succeed again.
    void FailWrites(const char *table, const char *operation, const char *when = "1") {
        // The condition is SQL as well; its default of 1 makes each write of that kind fail.
        FailingWrites::Fail(*engine, table, operation, when);
    }
    void AllowWrites(const char *table, const char *operation) { FailingWrites::Allow(*engine, table, operation); }

    // The messages of this dialog (sender 12) on the bus.
    std::vector<TBusRecorder::TMessage> Published() const {
        // The filter keeps the order of sending, so a test can compare the whole sequence.
        std::vector<TBusRecorder::TMessage> own;
        for (const auto &message : published.Messages) {
            if (std::get<0>(message) == DialogIds::UserAdministration)
                own.push_back(message);
        }
        return own;
    }
};
