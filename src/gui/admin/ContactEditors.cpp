/*
 * Lays out a block of label and line-edit pairs in a grid the caller supplies, with one local
 * lambda making each pair, so that the order of the calls is the order on screen.
 */
#include "gui/admin/ContactEditors.h"

#include "core/BaseForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

void TContactEditors::CreateContactEditors(QWidget *parent, QGridLayout *grid, int &row, int initialLength) {
    // The pointers are taken by reference because the lambda assigns the struct's own members. The
    // row is the caller's variable too: starting at 3, the nine calls leave it at 12.
    const auto editor = [&](QLabel *&label, const char *labelName, QLineEdit *&edit, const char *name, int textId,
                            int maxLength) {
        label = Named(new QLabel(parent), labelName, textId);
        edit = Named(new QLineEdit(parent), name);
        edit->setMaxLength(maxLength);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    };
    editor(lInitial, "lInitial", edtInitial, "edtInitial", TextId(12304), initialLength);
    editor(lName, "lName", edtName, "edtName", TextId(12299), 100);
    editor(lAddress, "lAddress", edtAddress, "edtAddress", TextId(12292), 100);
    editor(lLocation, "lLocation", edtLocation, "edtLocation", TextId(12294), 100);
    editor(lCountry, "lCountry", edtCountry, "edtCountry", TextId(12295), 100);
    editor(lContact, "lContact", edtContact, "edtContact", TextId(12464), 100);
    editor(lPhone, "lPhone", edtPhone, "edtPhone", TextId(12296), 100);
    editor(lEMail, "lEMail", edtEMail, "edtEMail", TextId(12297), 100);
    editor(lWeb, "lWeb", edtWeb, "edtWeb", TextId(12465), 100);
}
