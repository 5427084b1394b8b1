// Two parts of the dialog framework the administration dialogs rely on: the
// date editor that may be empty (day number 0), bound to an entity's date
// through the field binder; and the close query through which a form can
// refuse every way the user closes it.

#include "FormsFixture.h"
#include "common/Routines.h"
#include "core/Flow.h"
#include "core/ListPage.h"
#include "core/MainWindowEvents.h"
#include "core/NullableDateEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A person's dates as the entities keep them.
struct TPerson {
    QDateTime Birthday;
    const QDateTime &GetBirthday() const { return Birthday; }
    void SetBirthday(const QDateTime &date) { Birthday = date; }
};

class TGUI_DatesDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_DatesDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
        setObjectName(QStringLiteral("TGUI_DatesDlg"));
        auto *layout = new QVBoxLayout(this);
        edtName = Named(new QLineEdit(this), "edtName");
        dedtBirthday = Named(new TNullableDateEdit(this), "dedtBirthday");
        layout->addWidget(edtName);
        layout->addWidget(dedtBirthday);
        resize(300, 200);
        SetPlacement(DialogIds::UserAdministration, 300, 200);
        FormCreate();
    }
    QLineEdit *edtName;
    TNullableDateEdit *dedtBirthday;
};

class TFlow_Dates : public TFlow_Template {
public:
    explicit TFlow_Dates(const TDialogEnvironment &env) : TFlow_Template(env) {
        SetDialogId(DialogIds::UserAdministration);
        m_form.reset(new TGUI_DatesDlg(env));
        SetForm(m_form.get());
        Fields.Bind(m_form->dedtBirthday, nullptr, 0, &TPerson::GetBirthday, &TPerson::SetBirthday);
        ResetState();
    }
    void HookEditControls() override {
        TFlow_Template::HookEditControls();
        SetModifiedCallback([this](QObject *sender) { Changes.append(sender->objectName()); });
    }
    TGUI_DatesDlg *Form() const { return m_form.get(); }

    TFieldBinder<TPerson> Fields{this};
    QStringList Changes;

private:
    TOwnedForm<TGUI_DatesDlg> m_form;
};

class DialogAdditionsTest : public TFormsFixture {
protected:
    void WriteLanguageFile() override { WriteTexts({{0x65, "OK"}}); }

    static void Press(QWidget *target, int key, const QString &text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }
    static double DayNumberOf(const QDateTime &value) { return DateTimeToDayNumber(value); }
};

// ---- The date editor that may be empty --------------------------------------

// Day number 0 (as a stored "no date" loads) and a value without a date
// show an empty editor, which gives back day number 0; a date shows as
// "dd.MM.yyyy" and comes back at midnight, its time of day dropped.
TEST_F(DialogAdditionsTest, EmptyDateIsDayNumberZeroBothWays) {
    TFlow_Dates flow(env);
    TNullableDateEdit *editor = flow.Form()->dedtBirthday;
    struct Case {
        QDateTime value;
        bool empty;
        QString text;
        double dayNumber;
    } cases[] = {
        {DayNumberToDateTime(0.0), true, "", 0.0},
        {QDateTime(), true, "", 0.0},
        {DayNumberToDateTime(0.75), true, "", 0.0},
        {QDateTime(QDate(1990, 12, 24), QTime(18, 30)), false, "24.12.1990", DayNumberOf(QDateTime(QDate(1990, 12, 24), QTime(0, 0)))},
        {QDateTime(QDate(1899, 12, 31), QTime(0, 0)), false, "31.12.1899", 1.0},
        {QDateTime(QDate(1850, 1, 1), QTime(0, 0)), true, "", 0.0},
    };
    for (const Case &c : cases) {
        const std::string label = c.value.toString(Qt::ISODate).toStdString();
        TPerson person{c.value};
        flow.Fields.Load(person);
        EXPECT_EQ(editor->IsEmpty(), c.empty) << label;
        EXPECT_EQ(editor->text().trimmed(), c.text) << label;
        TPerson back;
        flow.Fields.Store(back);
        EXPECT_EQ(DayNumberOf(back.Birthday), c.dayNumber) << label;
        EXPECT_EQ(editor->DayNumber(), c.dayNumber) << label;
        EXPECT_EQ(back.Birthday.time(), QTime(0, 0)) << label;
    }
    EXPECT_TRUE(flow.Changes.isEmpty()) << "loading is no change";

    for (const double odd : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                             -5.0, 0.0}) {
        editor->SetDayNumber(33000.0);
        editor->SetDayNumber(odd);
        EXPECT_TRUE(editor->IsEmpty()) << odd;
    }
    editor->SetDayNumber(33000.9);
    EXPECT_EQ(editor->DayNumber(), 33000.0);
}

// The user empties a date with Delete, or with Backspace over the whole
// text; both are changes. In an empty editor a digit or an arrow key starts
// from today.
TEST_F(DialogAdditionsTest, UserEmptiesAndRefillsTheDate) {
    TFlow_Dates flow(env);
    flow.Form()->ShowForm();
    TNullableDateEdit *editor = flow.Form()->dedtBirthday;
    TPerson person{QDateTime(QDate(2001, 5, 17), QTime(0, 0))};
    flow.Fields.Load(person);

    Press(editor, Qt::Key_Delete);
    EXPECT_TRUE(editor->IsEmpty());
    EXPECT_EQ(flow.Changes, QStringList{"dedtBirthday"});
    TPerson back;
    flow.Fields.Store(back);
    EXPECT_EQ(DayNumberOf(back.Birthday), 0.0);

    Press(editor, Qt::Key_Up);
    EXPECT_EQ(editor->date(), QDate::currentDate());

    flow.Fields.Load(person);
    editor->selectAll();
    Press(editor, Qt::Key_Backspace);
    EXPECT_TRUE(editor->IsEmpty());

    flow.Changes.clear();
    Press(editor, Qt::Key_1, QStringLiteral("1"));
    EXPECT_FALSE(editor->IsEmpty());
    EXPECT_EQ(editor->date().month(), QDate::currentDate().month());
    EXPECT_EQ(editor->date().year(), QDate::currentDate().year());
    EXPECT_FALSE(flow.Changes.isEmpty());
}

// ---- The close query --------------------------------------------------------

// While the query says no, neither CloseForm, nor Escape, nor the window's
// close box closes the form, and no close message goes out; once it says
// yes, the form closes and tells the main window once.
TEST_F(DialogAdditionsTest, CloseQueryRefusesEveryWayOfClosing) {
    TFlow_Dates flow(env);
    TGUI_DatesDlg *form = flow.Form();
    form->ShowForm();
    bool allowed = false;
    int asked = 0;
    form->SetCloseQuery([&] {
        ++asked;
        return allowed;
    });
    QApplication::setActiveWindow(&mainWindow);

    form->CloseForm();
    form->edtName->setFocus();
    Press(form->edtName, Qt::Key_Escape);
    ASSERT_NE(form->SubWindow(), nullptr);
    form->SubWindow()->close();
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(form->FormWindow()->isVisible());
    EXPECT_TRUE(receiver.Messages.isEmpty());

    allowed = true;
    Press(form->edtName, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_FALSE(form->FormWindow()->isVisible());
    EXPECT_EQ(receiver.Messages,
              (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::UserAdministration}}));
}

} // namespace
