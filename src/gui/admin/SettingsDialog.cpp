/*
 * Keeps the state of a settings dialog: a tree node picks the page of a stacked widget, and a
 * modified flag drives the buttons and the close query. Change signals of the hooked controls run
 * into MarkModified, which drops them while the loading counter is above zero. Tree selections,
 * made by the user or by RebuildTree, end in ShowSelectedPage, which then tells the subclass
 * through PageShown. Tree and button connections hang on one context object and control hooks on
 * another, so each set can be dropped alone. AttachSettingsForm has to come before
 * HookSettingsControls and ShowSettingsForm, which do nothing without a form.
 */
#include "gui/admin/SettingsDialog.h"

#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/BaseForm.h"
#include "core/MessageBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QColorDialog>
#include <QStyle>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// "The settings could not be saved: %s"
constexpr int kFileNotSavedText = TextId(0x5270);

} // namespace

// ---- TLoadingGuard ----------------------------------------------------------

TFlow_SettingsDialog::TLoadingGuard::TLoadingGuard(TFlow_SettingsDialog &dialog) : m_dialog(dialog) {
    // A counter lets guards nest: two of them take it 0, 1, 2, and the end of the inner one leaves
    // 1, so changes still do not count.
    ++m_dialog.m_loading;
}

TFlow_SettingsDialog::TLoadingGuard::~TLoadingGuard() {
    --m_dialog.m_loading;
}

// ---- TFlow_SettingsDialog ---------------------------------------------------

TFlow_SettingsDialog::TFlow_SettingsDialog(const TDialogEnvironment &env)
    : TFlow_Base(env), m_wiring(std::make_unique<QObject>()), m_hooks(std::make_unique<QObject>()) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
}

TFlow_SettingsDialog::~TFlow_SettingsDialog() {
    // By now the subclass part is gone, so a late signal could only reach a half-destroyed object.
    // A second call, after the subclass made its own, finds m_form null and merely replaces two
    // empty contexts.
    DetachSettingsForm();
}

void TFlow_SettingsDialog::DetachSettingsForm() {
    // New contexts without connections: the old ones take every hook and
    // connection with them.
    m_wiring = std::make_unique<QObject>();
    m_hooks = std::make_unique<QObject>();
    // The query captures this and would dangle in a form that outlives the controller. A form
    // freed earlier reads as null through the QPointer and is skipped.
    if (m_form)
        m_form->SetCloseQuery({});
    m_form = nullptr;
    // These are raw pointers that do not clear themselves when the widgets die; as null they are
    // skipped by the checks in the other methods.
    m_tree = nullptr;
    m_pages = nullptr;
    m_save = nullptr;
    m_close = nullptr;
    m_cancel = nullptr;
}

void TFlow_SettingsDialog::AttachSettingsForm(TGUI_BaseFormDlg *form, QTreeWidget *tree, QStackedWidget *pages,
                                              QPushButton *save, QPushButton *close, QPushButton *cancel) {
    // Attaching again replaces the wiring made before.
    m_wiring = std::make_unique<QObject>();
    m_form = form;
    m_tree = tree;
    m_pages = pages;
    m_save = save;
    m_close = close;
    m_cancel = cancel;
    if (m_form) {
        AttachForm(*m_form);
        m_form->SetCloseQuery([this] { return !m_modified; });
    }
    QObject *context = m_wiring.get();
    if (m_tree) {
        // Selecting a node by mouse or keyboard shows its page; a group's
        // picture follows its state however it was expanded or collapsed.
        QObject::connect(m_tree, &QTreeWidget::currentItemChanged, context,
                         [this](QTreeWidgetItem *current) {
                             if (current)
                                 UpdateGroupImage(current);
                             ShowSelectedPage();
                         });
        // A click on the node that is already current sends no currentItemChanged, so this brings
        // its page back. A click on another node therefore calls PageShown twice.
        QObject::connect(m_tree, &QTreeWidget::itemClicked, context, [this] { ShowSelectedPage(); });
        QObject::connect(m_tree, &QTreeWidget::itemExpanded, context,
                         [this](QTreeWidgetItem *node) { UpdateGroupImage(node); });
        QObject::connect(m_tree, &QTreeWidget::itemCollapsed, context,
                         [this](QTreeWidgetItem *node) { UpdateGroupImage(node); });
        QObject::connect(m_tree, &QTreeWidget::itemDoubleClicked, context,
                         [this](QTreeWidgetItem *node) { UpdateGroupImage(node); });
    }
    if (m_save)
        QObject::connect(m_save, &QPushButton::clicked, context, [this] { Save(); });
    if (m_close)
        QObject::connect(m_close, &QPushButton::clicked, context, [this] { Close(); });
    if (m_cancel)
        QObject::connect(m_cancel, &QPushButton::clicked, context, [this] { Cancel(); });
    ApplyButtonStates();
}

// ---- hooks ------------------------------------------------------------------

void TFlow_SettingsDialog::HookSettingsControls() {
    if (!m_form)
        return;
    QObject *context = m_hooks.get();
    // The search goes down through all levels but finds only controls that exist now; those
    // created later need another call.
    for (QWidget *control : m_form->findChildren<QWidget *>()) {
        QObject::disconnect(control, nullptr, context, nullptr);
        const auto changed = [this, control] { MarkModified(control); };
        switch (ControlKindOf(control)) {
        case TControlKind::TextEdit:
        case TControlKind::MaskEdit:
        case TControlKind::ButtonEdit:
            // What the user typed or pasted; the program's own texts (a
            // chooser's answer, a cleared edit) mark the change themselves.
            QObject::connect(static_cast<QLineEdit *>(control), &QLineEdit::textEdited, context, changed);
            break;
        case TControlKind::Memo:
            // Unlike textEdited, textChanged also reports texts set by the program, and so do the
            // signals of the kinds below; filling them needs a TLoadingGuard.
            if (auto *plain = qobject_cast<QPlainTextEdit *>(control))
                QObject::connect(plain, &QPlainTextEdit::textChanged, context, changed);
            else
                QObject::connect(static_cast<QTextEdit *>(control), &QTextEdit::textChanged, context, changed);
            break;
        case TControlKind::CheckBox:
        case TControlKind::RadioButton:
            QObject::connect(static_cast<QAbstractButton *>(control), &QAbstractButton::toggled, context, changed);
            break;
        case TControlKind::DateEdit:
        case TControlKind::TimeEdit:
            QObject::connect(static_cast<QDateTimeEdit *>(control), &QDateTimeEdit::dateTimeChanged, context,
                             changed);
            break;
        case TControlKind::SpinEdit:
            // The two spin box classes have no common valueChanged signal, so the class has to be
            // found out first.
            if (auto *spin = qobject_cast<QSpinBox *>(control))
                QObject::connect(spin, &QSpinBox::valueChanged, context, changed);
            else
                QObject::connect(static_cast<QDoubleSpinBox *>(control), &QDoubleSpinBox::valueChanged, context,
                                 changed);
            break;
        case TControlKind::ComboBox: {
            auto *box = static_cast<QComboBox *>(control);
            QObject::connect(box, &QComboBox::currentIndexChanged, context, changed);
            if (box->isEditable())
                QObject::connect(box, &QComboBox::editTextChanged, context, changed);
            break;
        }
        case TControlKind::CheckListBox:
            // Only the check state of an item counts as an edit.
            QObject::connect(static_cast<QListWidget *>(control), &QListWidget::itemChanged, context,
                             [this, control](QListWidgetItem *) { MarkModified(control); });
            break;
        default:
            break;
        }
    }
}

// ---- states -----------------------------------------------------------------

void TFlow_SettingsDialog::MarkModified(QObject *sender) {
    if (IsLoading())
        return;
    m_modified = true;
    ApplyButtonStates();
    // Runs for every counted change, not just the first, and with the buttons already set. An
    // override that changes hooked controls comes back here unless it holds a TLoadingGuard.
    AfterModified(sender);
}

void TFlow_SettingsDialog::MarkClean() {
    m_modified = false;
    ApplyButtonStates();
}

void TFlow_SettingsDialog::ApplyButtonStates() {
    if (m_save)
        m_save->setEnabled(m_modified);
    if (m_cancel)
        m_cancel->setEnabled(m_modified);
    if (m_close)
        m_close->setVisible(!m_modified);
}

void TFlow_SettingsDialog::Save() {
    bool saved = false;
    try {
        // An exception counts as a failed save; let through, it would pass into Qt's event
        // handling, which does not support that.
        saved = SaveSettings();
    } catch (...) {
        saved = false;
    }
    // Comes before MarkClean, so that a PageShown which refills hooked controls cannot leave the
    // dialog modified after a successful save.
    ShowSelectedPage();
    if (saved)
        MarkClean();
    else
        ApplyButtonStates();
}

void TFlow_SettingsDialog::Cancel() {
    const int question = CancelQuestionTextId();
    if (question != 0 && m_form &&
        ShowMessageBoxOnForm(*m_form, m_form->GetText(question), mkWarning, mbYes | mbNo) != mrYes)
        return;
    {
        // Reverting writes into hooked controls, and without the guard each of them would report a
        // change.
        TLoadingGuard loading(*this);
        RevertSettings();
    }
    MarkClean();
}

void TFlow_SettingsDialog::Close() {
    if (m_form)
        m_form->CloseForm();
}

void TFlow_SettingsDialog::ReportFileNotSaved(const QString &fileAndCause) {
    if (!m_form)
        return;
    ShowMessageBoxOnForm(*m_form, FillPlaceholders(m_form->GetText(kFileNotSavedText), {fileAndCause}), mkError,
                         mbOk);
}

void TFlow_SettingsDialog::Refresh() {
    if (m_shown)
        RebuildTree();
}

// ---- the tree ---------------------------------------------------------------

void TFlow_SettingsDialog::ClearTree() {
    if (m_tree) {
        // Clearing moves the current item, which would call the page handler in the middle of it.
        // The blocker puts back the former blocking state, so the outer one in RebuildTree keeps
        // working.
        const QSignalBlocker blocker(m_tree);
        m_tree->clear();
    }
}

QTreeWidgetItem *TFlow_SettingsDialog::AddGroupNode(int textId, int page) {
    return AddPageNode(nullptr, textId, page, GroupExpandedImage);
}

QTreeWidgetItem *TFlow_SettingsDialog::AddPageNode(QTreeWidgetItem *group, int textId, int page, int image,
                                                   const QVariant &data) {
    if (!m_tree)
        return nullptr;
    // The constructor adds the node to its parent, which owns it: the returned pointer dies with
    // the next ClearTree.
    auto *node = group ? new QTreeWidgetItem(group) : new QTreeWidgetItem(m_tree);
    node->setText(0, m_form ? m_form->GetText(textId) : QString());
    // The id stays the same when the language changes the visible text, so RebuildTree can use it
    // to recognise the node.
    node->setData(0, SettingsTreeRoles::Text, textId);
    node->setData(0, SettingsTreeRoles::Page, page);
    node->setData(0, SettingsTreeRoles::Data, data);
    SetNodeImage(node, image);
    return node;
}

void TFlow_SettingsDialog::ExpandTree() {
    if (!m_tree)
        return;
    m_tree->expandAll();
    // Called directly because RebuildTree blocks the tree's signals, so itemExpanded would not
    // reach the handler.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        UpdateGroupImage(m_tree->topLevelItem(i));
}

void TFlow_SettingsDialog::RebuildTree() {
    if (!m_tree)
        return;
    // ClearTree deletes this node, so what identifies it is copied first. Page, data and text id
    // count together: two nodes that both show page 3 are told apart by the other two.
    QTreeWidgetItem *selected = m_tree->currentItem();
    const bool hadSelection = selected != nullptr;
    const int page = hadSelection ? PageOf(selected) : -1;
    const QVariant data = hadSelection ? DataOf(selected) : QVariant();
    const int textId = hadSelection ? selected->data(0, SettingsTreeRoles::Text).toInt() : 0;
    {
        const QSignalBlocker blocker(m_tree);
        ClearTree();
        BuildTree();
        ExpandTree();
    }
    QTreeWidgetItem *again = nullptr;
    if (hadSelection) {
        for (QTreeWidgetItemIterator it(m_tree); *it && !again; ++it) {
            if (PageOf(*it) == page && DataOf(*it) == data && (*it)->data(0, SettingsTreeRoles::Text).toInt() == textId)
                again = *it;
        }
    } else if (m_tree->topLevelItemCount() > 0) {
        QTreeWidgetItem *first = m_tree->topLevelItem(0);
        again = first->childCount() > 0 ? first->child(0) : first;
    }
    if (again)
        SelectNode(again);
    else
        ShowSelectedPage();
}

void TFlow_SettingsDialog::SelectNode(QTreeWidgetItem *node) {
    if (!m_tree)
        return;
    {
        // Keeps currentItemChanged from showing the page a first time; the call below does it
        // once.
        const QSignalBlocker blocker(m_tree);
        m_tree->setCurrentItem(node);
        if (node)
            node->setSelected(true);
    }
    ShowSelectedPage();
}

void TFlow_SettingsDialog::ShowSelectedPage() {
    QTreeWidgetItem *node = m_tree ? m_tree->currentItem() : nullptr;
    if (node && m_pages) {
        const int page = PageOf(node);
        // With 5 pages only 0 to 4 switch; any other index leaves the visible page alone, yet
        // PageShown is still called.
        if (page >= 0 && page < m_pages->count())
            m_pages->setCurrentIndex(page);
    }
    PageShown(node);
}

QTreeWidgetItem *TFlow_SettingsDialog::FindNodeByPage(int page) const {
    if (!m_tree)
        return nullptr;
    // The iterator visits a parent before its children, so a group sharing a page with its child
    // is the one returned.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (PageOf(*it) == page)
            return *it;
    }
    return nullptr;
}

int TFlow_SettingsDialog::PageOf(const QTreeWidgetItem *node) {
    // A missing node gives -1, which is no valid page; a node without the role gives 0, as an
    // empty QVariant converts to that.
    return node ? node->data(0, SettingsTreeRoles::Page).toInt() : -1;
}

int TFlow_SettingsDialog::ImageOf(const QTreeWidgetItem *node) {
    return node ? node->data(0, SettingsTreeRoles::Image).toInt() : -1;
}

QVariant TFlow_SettingsDialog::DataOf(const QTreeWidgetItem *node) {
    return node ? node->data(0, SettingsTreeRoles::Data) : QVariant();
}

void TFlow_SettingsDialog::SetNodeImage(QTreeWidgetItem *node, int image) const {
    if (!node)
        return;
    node->setData(0, SettingsTreeRoles::Image, image);
    if (m_images)
        node->setIcon(0, m_images(image));
}

void TFlow_SettingsDialog::UpdateGroupImage(QTreeWidgetItem *node) const {
    // Only root nodes with children are groups.
    if (!node || node->parent() || node->childCount() == 0)
        return;
    SetNodeImage(node, node->isExpanded() ? GroupExpandedImage : GroupCollapsedImage);
}

void TFlow_SettingsDialog::BringToFront() {
    if (TGUI_BaseFormDlg *form = SettingsForm())
        form->ShowForm();
}

void TFlow_SettingsDialog::ShowSettingsForm(int captionTextId, int helpIndex, const std::function<void()> &load) {
    TGUI_BaseFormDlg *form = SettingsForm();
    if (!form)
        return;
    form->SetCaptionKey(captionTextId, helpIndex);
    // The hooks are live before load() runs, so load() has to hold a TLoadingGuard, or filling the
    // controls marks the dialog modified.
    HookSettingsControls();
    // PageShown is called from here, before load() has filled the controls.
    RebuildTree();
    load();
    SetShown(true);
    form->ShowForm();
}

// ---- SettingsColors -----------------------------------------------------------

QColor SettingsColors::ColorOfText(const QString &htmlColor) {
    return ColorOfValue(HtmlColorToColor(htmlColor));
}

QString SettingsColors::TextOfColor(const QColor &color) {
    return ColorToHtmlColor(ValueOfColor(color));
}

bool SettingsColors::ChooseInDialog(QWidget *owner, QColor &color) {
    // A cancelled dialog returns an invalid colour; color then keeps its value.
    const QColor picked = QColorDialog::getColor(color, owner);
    if (!picked.isValid())
        return false;
    color = picked;
    return true;
}

TButtonEdit *SettingsColors::CreateEdit(QWidget *parent, const char *name) {
    auto *edit = Named(new TButtonEdit(parent), name);
    edit->setReadOnly(true);
    QAction *button = edit->AddButton(parent->style()->standardIcon(QStyle::SP_DialogOpenButton));
    // ButtonOf finds the action by this name, so an edit named "edtColor" has to keep that name
    // for "edtColorButton" to be found.
    button->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
    return edit;
}

QAction *SettingsColors::ButtonOf(const TButtonEdit *edit) {
    return edit ? edit->findChild<QAction *>(edit->objectName() + QStringLiteral("Button")) : nullptr;
}
