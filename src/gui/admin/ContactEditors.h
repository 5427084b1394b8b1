#pragma once
// The nine contact editors that clubs and organisers share: initial, name,
// address, location, country, contact, phone, e-mail and web, each a
// one-line edit with its label.

class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

struct TContactEditors {
    QLabel *lInitial = nullptr;
    QLineEdit *edtInitial = nullptr;
    QLabel *lName = nullptr;
    QLineEdit *edtName = nullptr;
    QLabel *lAddress = nullptr;
    QLineEdit *edtAddress = nullptr;
    QLabel *lLocation = nullptr;
    QLineEdit *edtLocation = nullptr;
    QLabel *lCountry = nullptr;
    QLineEdit *edtCountry = nullptr;
    QLabel *lContact = nullptr;
    QLineEdit *edtContact = nullptr;
    QLabel *lPhone = nullptr;
    QLineEdit *edtPhone = nullptr;
    QLabel *lEMail = nullptr;
    QLineEdit *edtEMail = nullptr;
    QLabel *lWeb = nullptr;
    QLineEdit *edtWeb = nullptr;

    // Creates the nine on the parent, label and edit in one row of the grid
    // each, from the row given on; row is then the first row after them. The
    // initial takes initialLength characters, the others 100.
    void CreateContactEditors(QWidget *parent, QGridLayout *grid, int &row, int initialLength);
};
