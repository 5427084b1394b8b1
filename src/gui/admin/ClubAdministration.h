#pragma once
// The administration of the clubs (table clubs): the list of every club of
// the master data with its filter box, and the editors of one club. New,
// Save, Cancel and Delete as every administration dialog has them
// (gui/admin/AdminDialog.h); nothing is checked before a save, and nothing
// is published on the event bus.

#include "gui/admin/AdminDialog.h"
#include "gui/admin/ContactEditors.h"
#include "model/Club.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class TGUI_ClubAdministrationDlg : public TGUI_AdminDialogDlg, public TContactEditors {
public:
    explicit TGUI_ClubAdministrationDlg(const TDialogEnvironment &env);

    // Hidden: the flag travels between club and editor all the same.
    QLabel *lZoVOV;
    QCheckBox *cbZoVOV;
};

class TFlow_ClubAdministration : public TFlow_AdminDialogOf<TQOR_Club> {
public:
    explicit TFlow_ClubAdministration(const TDialogEnvironment &env);

    TGUI_ClubAdministrationDlg *Form() const { return m_form; }

    // The grid's columns, by logical index.
    enum TColumn {
        colID,
        colInitial,
        colName,
        colAddress,
        colLocation,
        colCountry,
        colContact,
        colPhone,
        colEMail,
        colWeb,
        colZoVOV,
    };

protected:
    QWidget *FirstEditor() const override;

private:
    TGUI_ClubAdministrationDlg *m_form;
};
