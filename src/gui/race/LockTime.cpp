/*
 * Runs a small modal dialog in which the operator steps a lock time in tenths of a second, while
 * its caller passes and receives milliseconds. The form class only builds the controls; the flow
 * class owns the form, wires its signals and keeps the flag that says whether the operator changed
 * the value. Execute loads the value, blocks until the dialog ends and returns that flag.
 * GetLockTime reads the spin box itself, so it is meant to be called after Execute has returned
 * true.
 */
#include "gui/race/LockTime.h"

#include "common/Routines.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int LockTimeCaptionText = 17900;
constexpr int LockTimeHelpIndex = 0;
constexpr int LockTimeClientWidth = 277;
constexpr int LockTimeClientHeight = 84;

} // namespace

// ---- TGUI_AdjustLockTimeDlg -------------------------------------------------

TGUI_AdjustLockTimeDlg::TGUI_AdjustLockTimeDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_AdjustLockTimeDlg"));
    lLockTime = Named(new QLabel(this), "lLockTime", TextId(12325));
    sedtOffTime = Named(new QDoubleSpinBox(this), "sedtOffTime");
    // Seconds to the tenth, which is what the lock time keeps; the spin
    // buttons and the arrow keys step by a tenth, the page keys by a second,
    // and nothing can be typed.
    sedtOffTime->setLocale(QLocale::c());
    sedtOffTime->setDecimals(1);
    // The limits are held in milliseconds and the box counts in seconds. Dividing by 1000.0 rather
    // than 1000 keeps the fraction.
    sedtOffTime->setRange(TFlow_AdjustLockTime::MinLockTime / 1000.0, TFlow_AdjustLockTime::MaxLockTime / 1000.0);
    sedtOffTime->setSingleStep(0.1);
    sedtOffTime->setValue(10.0);
    if (auto *text = sedtOffTime->findChild<QLineEdit *>())
        text->setReadOnly(true);
    lLockTime->setBuddy(sedtOffTime);
    auto *row = new QHBoxLayout;
    row->addWidget(lLockTime);
    row->addWidget(sedtOffTime, 1);

    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    btnSave->setEnabled(false);
    btnSave->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addLayout(buttons);

    setFixedSize(LockTimeClientWidth, LockTimeClientHeight);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetHelpIndex(LockTimeHelpIndex);
    FormCreate();
}

// ---- TFlow_AdjustLockTime ---------------------------------------------------

TFlow_AdjustLockTime::TFlow_AdjustLockTime(const TDialogEnvironment &env, QWidget *owner)
    : m_env(env), m_form(new TGUI_AdjustLockTimeDlg(env, owner)) {
    TGUI_AdjustLockTimeDlg *form = m_form.get();
    QObject::connect(form->sedtOffTime, &QDoubleSpinBox::valueChanged, form, [this] {
        if (!m_quiet)
            ValueChanged();
    });
    QObject::connect(form->btnSave, &QPushButton::clicked, form, [this] { Save(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    // Closing the window ends it with the value as it stands.
    form->SetCloseQuery([] { return true; });
}

// The handlers capture this flow, so the close query and the connections go before the form does;
// a signal sent during teardown would otherwise reach a half-destroyed flow.
TFlow_AdjustLockTime::~TFlow_AdjustLockTime() {
    if (TGUI_AdjustLockTimeDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        // The handlers were connected with the form as context, so cutting each child's
        // connections to the form removes them.
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

// The result comes from m_changed, not from how exec ended: closing the window after a change
// counts like Save. Stepping the value up and back down still counts as a change.
bool TFlow_AdjustLockTime::Execute(uint16_t lockTimeMs) {
    TGUI_AdjustLockTimeDlg *form = m_form.get();
    if (!form)
        return false;
    m_changed = false;
    form->btnSave->setEnabled(false);
    {
        // The spin edit keeps the value within its range; showing a stored
        // value at the nearer end is no change of the operator's.
        const bool wasQuiet = std::exchange(m_quiet, true);
        // The box rounds to one decimal and clamps to its range: 2540 ms becomes 2.54 and shows as
        // 2.5, if the range allows it.
        form->sedtOffTime->setValue(lockTimeMs / 1000.0);
        m_quiet = wasQuiet;
    }
    form->SetCaptionKey(TextId(LockTimeCaptionText), LockTimeHelpIndex);
    form->exec();
    return m_changed;
}

// Returns 0 when there is no form. After Cancel the box still holds the edited value, so this does
// not give back the one passed to Execute.
uint16_t TFlow_AdjustLockTime::GetLockTime() const {
    const TGUI_AdjustLockTimeDlg *form = m_form.get();
    if (!form)
        return 0;
    return SecondsToTenthMs(static_cast<float>(form->sedtOffTime->value()));
}

void TFlow_AdjustLockTime::ValueChanged() {
    m_changed = true;
    if (TGUI_AdjustLockTimeDlg *form = m_form.get())
        form->btnSave->setEnabled(true);
}

void TFlow_AdjustLockTime::Save() {
    if (TGUI_AdjustLockTimeDlg *form = m_form.get())
        form->accept();
}

void TFlow_AdjustLockTime::Cancel() {
    // Clearing the flag makes Execute return false even though the value was stepped before.
    m_changed = false;
    if (TGUI_AdjustLockTimeDlg *form = m_form.get())
        form->reject();
}
