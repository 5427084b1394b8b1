/*
 * Builds the dialog that lists and edits the clubs of the master data, and ties it to the club
 * record. The form adds its own flag row to the shared contact editors; the controller then
 * describes the grid's columns and pairs each editor with a getter and a setter of the club. From
 * there the base class moves the values: no code here loads or saves a record itself. The form is
 * created first, because the set-up uses its widgets.
 */
#include "gui/admin/ClubAdministration.h"

#include "common/Routines.h"
#include "model/MasterData.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// ---- TGUI_ClubAdministrationDlg ---------------------------------------------

TGUI_ClubAdministrationDlg::TGUI_ClubAdministrationDlg(const TDialogEnvironment &env)
    : TGUI_AdminDialogDlg(env, "cxClubTable") {
    setObjectName(QStringLiteral("TGUI_ClubAdministrationDlg"));
    auto *grid = new QGridLayout(cxTabSheet2);
    int row = 0;
    CreateContactEditors(cxTabSheet2, grid, row, 30);
    lZoVOV = Named(new QLabel(cxTabSheet2), "lZoVOV", TextId(321));
    cbZoVOV = Named(new QCheckBox(cxTabSheet2), "cbZoVOV");
    grid->addWidget(lZoVOV, row, 0);
    grid->addWidget(cbZoVOV, row, 1);
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(1, 1);

    QPalette required = edtInitial->palette();
    required.setColor(QPalette::Base, AdminForms::RequiredColor);
    edtInitial->setPalette(required);

    lZoVOV->hide();
    cbZoVOV->hide();

    resize(840, 435);
    SetPlacement(DialogIds::ClubAdministration, 864, 558);
    FormCreate();
}

// ---- TFlow_ClubAdministration -----------------------------------------------

TFlow_ClubAdministration::TFlow_ClubAdministration(const TDialogEnvironment &env)
    : TFlow_AdminDialogOf<TQOR_Club>(env, DialogIds::ClubAdministration, TextId(16400), 13),
      m_form(new TGUI_ClubAdministrationDlg(env)) {
    SetAdminForm(m_form);

    using C = TQOR_Club;
    // Turns a getter of the club into the function a column needs for its text. The member pointer
    // is captured by value, so the result stays valid after this constructor returns.
    const auto text = [](const QString &(C::*get)() const) {
        return [get](const C &club) { return (club.*get)(); };
    };
    // The entries must stand in the order of TColumn, since colInitial at the end names a column
    // by its position: key 0, initial 1, up to the flag at 10. An entry's second function gives a
    // value to sort by; the key's is a number, so that 9 comes before 10, which as text would be
    // the other way round.
    SetRecords(env.MasterData ? &env.MasterData->Clubs() : nullptr, QStringLiteral("MasterDataClub.ini"),
               {
                   {TextId(12300), 40, [](const C &c) { return QString::number(c.GetKey()); },
                    [](const C &c) { return QVariant::fromValue(c.GetKey()); }},
                   // In the order of the master list: the initials' upper case.
                   {TextId(12304), 80, text(&C::GetInitial),
                    [](const C &c) { return QVariant(UpperCaseUnicode(c.GetInitial())); }},
                   {TextId(12299), 160, text(&C::GetName)},
                   {TextId(12292), 140, text(&C::GetAddress)},
                   {TextId(12294), 110, text(&C::GetLocation)},
                   {TextId(12295), 80, text(&C::GetCountry)},
                   {TextId(12464), 110, text(&C::GetContact)},
                   {TextId(12296), 90, text(&C::GetPhone)},
                   {TextId(12297), 130, text(&C::GetEmail)},
                   {TextId(12465), 130, text(&C::GetWeb)},
                   {TextId(321), 50,
                    [this](const C &c) { return m_form->GetText(c.GetZovov() ? TextId(0x68) : TextId(0x69)); },
                    [](const C &c) { return QVariant(c.GetZovov()); }},
               },
               RecordKinds::Club, colInitial);

    // Each editor is bound with its label and the text id that also heads the matching column, so
    // a changed caption has to be changed in both places.
    TFieldBinder<C> &fields = Fields();
    fields.Bind(m_form->edtInitial, m_form->lInitial, TextId(12304), &C::GetInitial, &C::SetInitial);
    fields.Bind(m_form->edtName, m_form->lName, TextId(12299), &C::GetName, &C::SetName);
    fields.Bind(m_form->edtAddress, m_form->lAddress, TextId(12292), &C::GetAddress, &C::SetAddress);
    fields.Bind(m_form->edtLocation, m_form->lLocation, TextId(12294), &C::GetLocation, &C::SetLocation);
    fields.Bind(m_form->edtCountry, m_form->lCountry, TextId(12295), &C::GetCountry, &C::SetCountry);
    fields.Bind(m_form->edtContact, m_form->lContact, TextId(12464), &C::GetContact, &C::SetContact);
    fields.Bind(m_form->edtPhone, m_form->lPhone, TextId(12296), &C::GetPhone, &C::SetPhone);
    fields.Bind(m_form->edtEMail, m_form->lEMail, TextId(12297), &C::GetEmail, &C::SetEmail);
    fields.Bind(m_form->edtWeb, m_form->lWeb, TextId(12465), &C::GetWeb, &C::SetWeb);
    fields.Bind(m_form->cbZoVOV, m_form->lZoVOV, TextId(321), &C::GetZovov, &C::SetZovov);
}

QWidget *TFlow_ClubAdministration::FirstEditor() const {
    return m_form->edtInitial;
}
