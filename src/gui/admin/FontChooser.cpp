/*
 * Lets the user tick font names from a list file and turns the ticks into a comma-separated font
 * family text. Execute reads the file, splits the family text into m_selection, lets FillList draw
 * both as rows and then blocks in the modal form. m_selection holds the answer and the rows are
 * just a picture of it: each tick or untick goes through ItemChanged, which edits m_selection and
 * has the rows rebuilt. Names are compared without regard to letter case or surrounding blanks.
 */
#include "gui/admin/FontChooser.h"

#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/TextCodec.h"
#include "core/MessageBox.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// "The font list cannot be read: %s".
constexpr int kFontListUnreadable = TextId(4924);

bool SameName(const QString &a, const QString &b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool ContainsName(const QStringList &names, const QString &name) {
    for (const QString &n : names) {
        if (SameName(n, name))
            return true;
    }
    return false;
}

} // namespace

// ---- TGUI_FontsDlg ----------------------------------------------------------

TGUI_FontsDlg::TGUI_FontsDlg(const TDialogEnvironment &env, QWidget *owner) : TGUI_BaseFormDlg(env, owner) {
    clbFonts = Named(new QListWidget(this), "clbFonts");
    // Names in columns half as wide as the list, filled top to bottom.
    clbFonts->setFlow(QListView::TopToBottom);
    clbFonts->setWrapping(true);
    clbFonts->setResizeMode(QListView::Adjust);
    // The column width depends on the viewport's size, so eventFilter watches the viewport rather
    // than the list itself.
    clbFonts->viewport()->installEventFilter(this);
    clbFonts->setSelectionMode(QAbstractItemView::SingleSelection);

    btnMoveUp = Named(new QPushButton(this), "btnMoveUp");
    btnMoveDown = Named(new QPushButton(this), "btnMoveDown");
    btnMoveUp->hide();
    btnMoveDown->hide();
    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    btnSave->setEnabled(false);
    btnSave->setAutoDefault(false);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    // Enter cancels by default. With autoDefault off, btnSave does not take over that role when it
    // gets the focus.
    btnCancel->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnMoveUp);
    buttons->addWidget(btnMoveDown);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(clbFonts, 1);
    layout->addLayout(buttons);

    resize(520, 326);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetPlacement(DialogIds::FontEditor, 520, 326);
    SetHelpIndex(TFlow_Fonts::HelpIndex);
    FormCreate();
}

bool TGUI_FontsDlg::eventFilter(QObject *watched, QEvent *event) {
    if (watched == clbFonts->viewport() && event->type() == QEvent::Resize) {
        // The one pixel less leaves room for two columns: a viewport 500 wide gives cells of 249,
        // together 498. The minimum of 1 matters below a width of 4, where the result would be 0
        // or less and an empty size switches the grid off.
        const int width = std::max(1, clbFonts->viewport()->width() / 2 - 1);
        clbFonts->setGridSize(QSize(width, clbFonts->fontMetrics().height() + 6));
    }
    return TGUI_BaseFormDlg::eventFilter(watched, event);
}

// ---- TFlow_Fonts ------------------------------------------------------------

TFlow_Fonts::TFlow_Fonts(const TDialogEnvironment &env, QWidget *owner)
    : m_env(env), m_form(new TGUI_FontsDlg(env, owner)) {
    TGUI_FontsDlg *form = m_form.get();
    QObject::connect(form->clbFonts, &QListWidget::itemChanged, form,
                     [this](QListWidgetItem *item) { ItemChanged(item); });
    QObject::connect(form->btnSave, &QPushButton::clicked, form, [this] {
        m_accepted = true;
        m_form->accept();
    });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] {
        m_accepted = false;
        m_form->reject();
    });
}

// The button and list handlers capture this object, so they are cut off before its members go. The
// form can already be gone, hence the check.
TFlow_Fonts::~TFlow_Fonts() {
    if (TGUI_FontsDlg *form = m_form.get()) {
        QObject::disconnect(form->clbFonts, nullptr, form, nullptr);
        QObject::disconnect(form->btnSave, nullptr, form, nullptr);
        QObject::disconnect(form->btnCancel, nullptr, form, nullptr);
    }
}

QString TFlow_Fonts::FontListFile(const QString &programFolder) {
    return FolderWithSlash(programFolder) + QStringLiteral("Config/Fonts/FontList.ini");
}

QStringList TFlow_Fonts::SplitFamily(const QString &family) {
    QStringList names;
    for (const QString &part : family.split(u',')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// The first spelling of a name wins: the lines "Arial", " arial ", "" and "Verdana" give Arial and
// Verdana.
QStringList TFlow_Fonts::ParseFontList(const QString &text) {
    QStringList names;
    for (const QString &line : TextCodec::SplitLines(text)) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !ContainsName(names, name))
            names << name;
    }
    return names;
}

bool TFlow_Fonts::Execute(const QString &family, QString &result) {
    TGUI_FontsDlg *form = m_form.get();
    if (!form)
        return false;
    form->SetCaptionKey(CaptionTextId, HelpIndex);
    // Cleared for each run, so an earlier OK on the same object cannot count for this one.
    m_accepted = false;

    const QString file = FontListFile(m_env.ProgramFolder);
    QString text;
    if (m_env.ProgramFolder.isEmpty() || !QFileInfo(file).isFile() || !TextCodec::ReadTextFile(file, text)) {
        QWidget *owner = form->Owner();
        // The chooser is not on screen yet, so the message goes to the owner's form and falls back
        // to the chooser when the owner is no such form.
        auto *ownerForm = dynamic_cast<TGUI_BaseFormDlg *>(owner);
        const QString message = FillPlaceholders(form->GetText(kFontListUnreadable), {file});
        if (ownerForm)
            ShowMessageBoxOnForm(*ownerForm, message, mkError, mbOk);
        else
            ShowMessageBoxOnForm(*form, message, mkError, mbOk);
        return false;
    }
    m_fontList = ParseFontList(text);
    m_selection = SplitFamily(family);
    FillList();
    form->btnSave->setEnabled(false);

    // Cancel, Escape and the window's close box all reject.
    form->exec();
    if (!m_accepted)
        return false;
    // The text is built anew from the names: "Arial,Verdana" with Arial unticked and Tahoma ticked
    // becomes "Verdana, Tahoma". With nothing ticked it is empty and the answer is still true.
    result = m_selection.join(QStringLiteral(", "));
    return true;
}

void TFlow_Fonts::FillList() {
    QListWidget *list = m_form->clbFonts;
    // Each new item already belongs to the list when its flags and tick are set, so itemChanged
    // fires during the fill. Without this flag ItemChanged would take that for a user's click and
    // refill again from within.
    m_filling = true;
    list->clear();
    const auto add = [list](const QString &name, bool ticked) {
        auto *item = new QListWidgetItem(name, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    };
    for (const QString &name : std::as_const(m_selection))
        add(name, true);
    // With Verdana and Foo selected and Arial, verdana and Tahoma in the file, the rows are
    // Verdana, Foo, Arial, Tahoma. Foo, missing from the file, has a row just as long as it is
    // ticked.
    for (const QString &name : std::as_const(m_fontList)) {
        if (!ContainsName(m_selection, name))
            add(name, false);
    }
    m_filling = false;
}

void TFlow_Fonts::ItemChanged(QListWidgetItem *item) {
    if (m_filling || !item)
        return;
    const QString name = item->text();
    if (item->checkState() == Qt::Checked) {
        m_selection << name;
    } else {
        for (qsizetype i = 0; i < m_selection.size(); ++i) {
            if (SameName(m_selection[i], name)) {
                m_selection.removeAt(i);
                // Leaving at once matters, as the removal shifts the later names down by one.
                break;
            }
        }
    }
    // The item is freed by the refill; nothing of it is used afterwards.
    FillList();
    // Stays on even when a second click restores the earlier selection; the next Execute turns it
    // off.
    m_form->btnSave->setEnabled(true);
}
