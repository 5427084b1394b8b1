#pragma once
// The font chooser of the style sheet editor: a check list of font names, the
// names of a CSS font family ticked at the top in their order, every other
// name of Config/Fonts/FontList.ini below them, unticked, in file order.
// Ticking a name appends it to the family, unticking takes it out; OK is
// possible only after such a change.
//
// A small modal window run by the style sheet editor for one family text and
// freed by it afterwards:
//
//   TFlow_Fonts fonts(env, form);
//   QString family;
//   if (fonts.Execute(edtFontFamiliy->text(), family))
//       edtFontFamiliy->setText(family);
//
// Config/Fonts/FontList.ini is plain text with one font name per line (not
// INI sections), in any text encoding the program reads; the chooser only
// reads it. When it is missing or unreadable Execute says so in a message box
// and answers false, so the family text stays as it was.
//
// Main thread only.

#include "core/BaseForm.h"

#include <QString>
#include <QStringList>

class QListWidget;
class QListWidgetItem;
class QPushButton;

class TGUI_FontsDlg : public TGUI_BaseFormDlg {
public:
    // owner: the form the chooser is centred on (the style sheet editor's).
    TGUI_FontsDlg(const TDialogEnvironment &env, QWidget *owner);

    // Checkable entries, laid out in columns.
    QListWidget *clbFonts;
    // OK: off until a name was ticked or unticked.
    QPushButton *btnSave;
    // The default button.
    QPushButton *btnCancel;
    // Never shown: the order is the order of ticking.
    QPushButton *btnMoveUp;
    QPushButton *btnMoveDown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class TFlow_Fonts {
public:
    static constexpr int CaptionTextId = TextId(6000);
    static constexpr int HelpIndex = 19;

    TFlow_Fonts(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_Fonts();
    TFlow_Fonts(const TFlow_Fonts &) = delete;
    TFlow_Fonts &operator=(const TFlow_Fonts &) = delete;

    // Shows the chooser for the family text and waits until it is closed.
    // True when OK ended it: `result` is then the ticked names joined by
    // ", ". False (result untouched) after Cancel, a closed window or a font
    // list that cannot be read.
    bool Execute(const QString &family, QString &result);

    // Config/Fonts/FontList.ini below the program folder.
    static QString FontListFile(const QString &programFolder);
    // The names of a family text: split at commas, blanks around each name
    // removed, empty names left out.
    static QStringList SplitFamily(const QString &family);
    // The names of a font list file's text: one per line, trimmed; empty
    // lines and names already listed (ignoring letter case) left out.
    static QStringList ParseFontList(const QString &text);

    TGUI_FontsDlg *Form() const { return m_form.get(); }
    // The ticked names in their order.
    const QStringList &Selection() const { return m_selection; }

private:
    // Ticked names first, then the rest of the font list.
    void FillList();
    void ItemChanged(QListWidgetItem *item);

    TDialogEnvironment m_env;
    TOwnedForm<TGUI_FontsDlg> m_form;
    QStringList m_selection;
    QStringList m_fontList;
    bool m_accepted = false;
    bool m_filling = false;
};
