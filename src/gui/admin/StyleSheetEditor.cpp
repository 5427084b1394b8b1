/*
 * Edits the classes of the CSS style sheets that report templates use. Choosing a template in the
 * tree or the combo box leads through TemplateSelected to ShowStyleSheet, which finds the loader
 * and fills the class tree; StyleSelected then loads one class into the editors. An edit goes
 * straight into the class in memory, and Save or Cancel later walk the loaders to write or revert
 * the changed ones. The counter m_quiet and the Tracking switch keep changes made by the program
 * apart from user input. Switching a template between the standard and its own style sheet is
 * saved at once, independent of Save.
 */
#include "gui/admin/StyleSheetEditor.h"

#include "gui/admin/TemplateTree.h"

#include "common/Placeholders.h"
#include "core/MessageBox.h"
#include "gui/admin/FontChooser.h"
#include "gui/admin/SettingsDialog.h"
#include "reports/ReportConfigManager.h"
#include "reports/StyleSheetManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int kStyleSheetCaption = TextId(4900);
constexpr int kTemplateGroup = TextId(12429);
constexpr int kStandardEntry = TextId(4921);
// "Extended style sheet of %s".
constexpr int kExtendedEntry = TextId(4922);
// "The style sheet %s could not be created ...".
constexpr int kNotCreated = TextId(4923);
// "The settings could not be saved in:\n%s".
constexpr int kNotSaved = TextId(0x5270);

// Looked up in place of the template's own CSS name while the template uses the default style
// sheet.
const QString kStandardCss = QStringLiteral("qor.css");

// Item data of a class node: the class behind it (the template nodes carry
// their templates in the role of gui/admin/TemplateTree.h).
constexpr int kStyleRole = Qt::UserRole + 3;

// The colour of a colour text as the boxes paint it; invalid for a text that
// names no colour.
QColor ColorOfText(const QString &text) {
    // Spaces around the text are ignored; both "#FF0000" and a name such as "red" give a colour,
    // and an empty text an invalid one.
    return QColor(text.trimmed());
}

// The form's own colours, before any box was painted.
QPalette PlainPalette(const QWidget *widget) {
    // Asks the application, not the widget, so a colour painted into a box earlier does not come
    // back as its plain one.
    return QApplication::palette(widget);
}

} // namespace

// ---- TGUI_StyleSheetEditorDlg -----------------------------------------------

TGUI_StyleSheetEditorDlg::TGUI_StyleSheetEditorDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    btnSave->setEnabled(false);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    auto *bar = new QHBoxLayout;
    bar->addWidget(btnSave);
    bar->addWidget(btnCancel);
    bar->addWidget(btnClose);
    bar->addStretch(1);

    gbTemplates = Named(new QGroupBox(this), "gbTemplates", TextId(4916));
    tvTemplate = Named(new QTreeWidget(gbTemplates), "tvTemplate");
    tvTemplate->setHeaderHidden(true);
    tvTemplate->setColumnCount(1);
    tvTemplate->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTemplate->setContextMenuPolicy(Qt::CustomContextMenu);
    tvTemplate->setMinimumWidth(220);
    auto *templates = new QVBoxLayout(gbTemplates);
    templates->addWidget(tvTemplate);

    pmTemplate = Named(new QMenu(this), "pmTemplate");
    miDefaultStyleSheet = Named(pmTemplate->addAction(QString()), "miDefaultStyleSheet", TextId(4919));
    miExtendedStyleSheet = Named(pmTemplate->addAction(QString()), "miExtendedStyleSheet", TextId(4920));

    gbStyleSheetChoice = Named(new QGroupBox(this), "gbStyleSheetChoice", TextId(4918));
    cbTemplate = Named(new QComboBox(gbStyleSheetChoice), "cbTemplate");
    // The box keeps 14 pixels on either side: its width follows the group's.
    auto *choice = new QHBoxLayout(gbStyleSheetChoice);
    choice->setContentsMargins(14, choice->contentsMargins().top(), 14, choice->contentsMargins().bottom());
    choice->addWidget(cbTemplate, 1);

    gbStyles = Named(new QGroupBox(this), "gbStyles", TextId(4901));
    tvStyleSheet = Named(new QTreeWidget(gbStyles), "tvStyleSheet");
    tvStyleSheet->setHeaderHidden(true);
    tvStyleSheet->setColumnCount(1);
    tvStyleSheet->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *styles = new QVBoxLayout(gbStyles);
    styles->addWidget(tvStyleSheet);

    gbStyleEditor = Named(new QGroupBox(this), "gbStyleEditor", TextId(4902));
    auto *grid = new QGridLayout(gbStyleEditor);
    int row = 0;
    // Puts one label and its editor into the next row. row is captured by reference: the first
    // call fills row 0, and after the eleven calls below it stands at 11.
    const auto add = [&](const char *labelName, int textId, QWidget *editor) {
        grid->addWidget(Named(new QLabel(gbStyleEditor), labelName, textId), row, 0);
        grid->addWidget(editor, row, 1);
        ++row;
    };
    const QIcon ellipsis = style()->standardIcon(QStyle::SP_DialogOpenButton);
    const auto buttonEdit = [&](const char *name, QAction *&button) {
        auto *edit = Named(new TButtonEdit(gbStyleEditor), name);
        button = edit->AddButton(ellipsis);
        button->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
        return edit;
    };
    const auto spin = [&](const char *name, int high) {
        auto *box = Named(new QSpinBox(gbStyleEditor), name);
        box->setRange(0, high);
        return box;
    };
    edtFontColor = buttonEdit("edtFontColor", edtFontColorButton);
    add("lblFontColor", TextId(4903), edtFontColor);
    cbFontStyle = Named(new QComboBox(gbStyleEditor), "cbFontStyle");
    // The two entries have to stay in this order: LoadStyle and Edited use the index itself as
    // FontWeight, 0 for normal and 1 for bold.
    cbFontStyle->addItem(QString());
    cbFontStyle->addItem(QString());
    SetItemTextId(cbFontStyle, 0, TextId(4914));
    SetItemTextId(cbFontStyle, 1, TextId(4915));
    add("lblFontStyle", TextId(4904), cbFontStyle);
    sedtFontSize = spin("sedtFontSize", 25);
    add("lblFontSize", TextId(4905), sedtFontSize);
    edtFontFamiliy = buttonEdit("edtFontFamiliy", edtFontFamiliyButton);
    add("lblFontFamily", TextId(4906), edtFontFamiliy);
    cbBorderTop = Named(new QCheckBox(gbStyleEditor), "cbBorderTop");
    add("lblBorderTop", TextId(4907), cbBorderTop);
    cbBorderButtom = Named(new QCheckBox(gbStyleEditor), "cbBorderButtom");
    add("lblBorderButtom", TextId(4908), cbBorderButtom);
    cbBorderLeft = Named(new QCheckBox(gbStyleEditor), "cbBorderLeft");
    add("lblBorderLeft", TextId(4909), cbBorderLeft);
    cbBorderReight = Named(new QCheckBox(gbStyleEditor), "cbBorderReight");
    add("lblBorderReight", TextId(4910), cbBorderReight);
    edtBackgroundColor = buttonEdit("edtBackgroundColor", edtBackgroundColorButton);
    add("lblBackgroundColor", TextId(4911), edtBackgroundColor);
    sedtTextIdent = spin("sedtTextIdent", 100);
    add("lblTextIdent", TextId(4912), sedtTextIdent);
    sedtLineHeight = spin("sedtLineHeight", 100);
    add("lblLineHeight", TextId(4913), sedtLineHeight);
    grid->setColumnStretch(1, 1);
    // The empty row 11 takes the spare height, which keeps the editors together at the top.
    grid->setRowStretch(row, 1);

    auto *lower = new QHBoxLayout;
    lower->addWidget(gbStyles, 2);
    lower->addWidget(gbStyleEditor, 3);
    auto *right = new QVBoxLayout;
    right->addWidget(gbStyleSheetChoice);
    right->addLayout(lower, 1);
    auto *body = new QHBoxLayout;
    body->addWidget(gbTemplates);
    body->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(body, 1);

    SetPlacement(DialogIds::StyleSheetEditor, 784, 481);
    FormCreate();
}

// ---- TFlow_StyleSheetEditor -------------------------------------------------

TFlow_StyleSheetEditor::TFlow_StyleSheetEditor(const TDialogEnvironment &env)
    : TFlow_StyleSheetEditor(env, TStyleSheetEditorServices()) {}

TFlow_StyleSheetEditor::TFlow_StyleSheetEditor(const TDialogEnvironment &env, TStyleSheetEditorServices services)
    : TFlow_Base(env), m_services(std::move(services)), m_wiring(std::make_unique<QObject>()) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::StyleSheetEditor);
    if (!m_services.ChooseColor)
        m_services.ChooseColor = [](QWidget *owner, QColor &colour) {
            return SettingsColors::ChooseInDialog(owner, colour);
        };
    m_form.reset(new TGUI_StyleSheetEditorDlg(env));
    AttachForm(*m_form.get());
    // Closing goes only while Close may be pressed: never with unsaved edits.
    m_form->SetCloseQuery([this] { return m_form && m_form->btnClose->isEnabled(); });
    Wire();
}

TFlow_StyleSheetEditor::~TFlow_StyleSheetEditor() {
    // Cuts every connection before the members go, so that signals sent while the form is being
    // freed find no receiver here.
    m_wiring.reset();
    // The query captures this and must not stay in the form.
    if (TGUI_StyleSheetEditorDlg *form = m_form.get())
        form->SetCloseQuery({});
}

void TFlow_StyleSheetEditor::Wire() {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    QObject *context = m_wiring.get();

    QObject::connect(f.btnSave, &QPushButton::clicked, context, [this] { Save(); });
    QObject::connect(f.btnCancel, &QPushButton::clicked, context, [this] { Cancel(); });
    QObject::connect(f.btnClose, &QPushButton::clicked, context, [this] { m_form->CloseForm(); });

    QObject::connect(f.tvTemplate, &QTreeWidget::currentItemChanged, context, [this](QTreeWidgetItem *node) {
        // Filling the tree moves the current item too; the code that does so raises m_quiet and
        // calls TemplateSelected itself when it is done.
        if (!m_quiet)
            TemplateSelected(node);
    });
    QObject::connect(f.tvTemplate, &QWidget::customContextMenuRequested, context,
                     [this](const QPoint &position) { TemplateContextMenu(position); });
    QObject::connect(f.tvStyleSheet, &QTreeWidget::currentItemChanged, context, [this](QTreeWidgetItem *node) {
        if (!m_quiet)
            StyleSelected(node);
    });
    for (QTreeWidget *tree : {f.tvTemplate, f.tvStyleSheet}) {
        QObject::connect(tree, &QTreeWidget::itemExpanded, context,
                         [this](QTreeWidgetItem *node) { UpdateGroupImage(node); });
        QObject::connect(tree, &QTreeWidget::itemCollapsed, context,
                         [this](QTreeWidgetItem *node) { UpdateGroupImage(node); });
    }
    QObject::connect(f.miDefaultStyleSheet, &QAction::triggered, context, [this] { UseDefaultStyleSheet(); });
    QObject::connect(f.miExtendedStyleSheet, &QAction::triggered, context, [this] { UseExtendedStyleSheet(); });
    QObject::connect(f.cbTemplate, &QComboBox::currentIndexChanged, context, [this](int index) { ComboChosen(index); });

    // The style editors.
    for (TButtonEdit *edit : {f.edtFontColor, f.edtFontFamiliy, f.edtBackgroundColor})
        QObject::connect(edit, &QLineEdit::textChanged, context, [this, edit] { Edited(edit); });
    // These signals also fire when code sets a value. Edited sorts that out through m_quiet and
    // Tracking, while a text set by one of the choosers still counts.
    QObject::connect(f.cbFontStyle, &QComboBox::currentIndexChanged, context,
                     [this, box = f.cbFontStyle] { Edited(box); });
    for (QSpinBox *spin : {f.sedtFontSize, f.sedtTextIdent, f.sedtLineHeight})
        QObject::connect(spin, &QSpinBox::valueChanged, context, [this, spin] { Edited(spin); });
    for (QCheckBox *box : {f.cbBorderTop, f.cbBorderButtom, f.cbBorderLeft, f.cbBorderReight})
        QObject::connect(box, &QCheckBox::toggled, context, [this, box] { Edited(box); });
    QObject::connect(f.edtFontColorButton, &QAction::triggered, context,
                     [this] { ChooseColor(m_form->edtFontColor); });
    QObject::connect(f.edtBackgroundColorButton, &QAction::triggered, context,
                     [this] { ChooseColor(m_form->edtBackgroundColor); });
    QObject::connect(f.edtFontFamiliyButton, &QAction::triggered, context, [this] { ChooseFontFamily(); });
}

void TFlow_StyleSheetEditor::Show() {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    f.SetCaptionKey(kStyleSheetCaption, HelpIndex);
    // Nothing of an earlier showing stays selected; with m_template null, FillCombo falls on the
    // standard entry.
    m_loader = nullptr;
    m_style = nullptr;
    m_template = nullptr;
    SetTracking(true);
    EnableStyleEditors(false);
    SetModified(false);
    // The combo box comes first: BuildTemplateTree ends in TemplateSelected, which searches
    // m_comboList from its second entry and so needs at least the one for the standard style
    // sheet.
    FillCombo();
    BuildTemplateTree();
    f.ShowForm();
}

void TFlow_StyleSheetEditor::BringToFront() {
    if (m_form)
        m_form->ShowForm();
}

void TFlow_StyleSheetEditor::Refresh() {
    if (!m_form)
        return;
    // Fetches all texts again. The first template and its first class are selected anew, while
    // edits already in memory and the button states stay.
    FillCombo();
    BuildTemplateTree();
}

bool TFlow_StyleSheetEditor::IsModified() const {
    return m_form && m_form->btnSave->isEnabled();
}

TReport_Configuration *TFlow_StyleSheetEditor::TemplateOf(const QTreeWidgetItem *node) {
    return ReportTemplateOf(node);
}

TStyleSheet *TFlow_StyleSheetEditor::StyleOf(const QTreeWidgetItem *node) {
    // The node holds the address only and does not own the class. Category nodes lack the role,
    // and its empty value reads as 0, so they give null.
    return node ? reinterpret_cast<TStyleSheet *>(node->data(0, kStyleRole).value<quintptr>()) : nullptr;
}

int TFlow_StyleSheetEditor::ImageOf(const QTreeWidgetItem *node) {
    return node ? node->data(0, ImageRole).toInt() : -1;
}

void TFlow_StyleSheetEditor::SetNodeImage(QTreeWidgetItem *node, int image) const {
    if (!node)
        return;
    node->setData(0, ImageRole, image);
    if (m_services.Images)
        node->setIcon(0, m_services.Images(image));
}

void TFlow_StyleSheetEditor::UpdateGroupImage(QTreeWidgetItem *node) const {
    // Only the group nodes at the top that hold others: a class standing at
    // the top keeps its own picture.
    if (!node || node->parent() || node->childCount() == 0)
        return;
    SetNodeImage(node, node->isExpanded() ? GroupExpandedImage : GroupCollapsedImage);
}

void TFlow_StyleSheetEditor::SelectQuietly(QTreeWidget *tree, QTreeWidgetItem *node) {
    // A counter, so that a call inside another quiet stretch does not end it early. The handlers
    // do not run, so the caller has to call TemplateSelected or StyleSelected itself.
    ++m_quiet;
    tree->setCurrentItem(node);
    --m_quiet;
}

QTreeWidgetItem *TFlow_StyleSheetEditor::FindTemplateNode(const TReport_Configuration *configuration) const {
    if (!configuration || !m_form)
        return nullptr;
    QTreeWidget *tree = m_form->tvTemplate;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = tree->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            if (TemplateOf(group->child(j)) == configuration)
                return group->child(j);
        }
    }
    return nullptr;
}

// ---- Filling ----------------------------------------------------------------

void TFlow_StyleSheetEditor::FillCombo() {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    // clear and addItem move the current index, which would otherwise reach ComboChosen while the
    // list is half filled.
    ++m_quiet;
    f.cbTemplate->clear();
    m_comboList.clear();
    f.cbTemplate->addItem(f.GetText(kStandardEntry));
    // m_comboList runs parallel to the box: entry i of the box belongs to m_comboList[i]. Null at
    // 0 stands for the standard style sheet.
    m_comboList.push_back(nullptr);
    if (TReport_ConfigManager *templates = m_services.Templates) {
        const QString format = f.GetText(kExtendedEntry);
        for (int i = 0; i < templates->Count(); ++i) {
            TReport_Configuration *configuration = templates->GetItem(i);
            // Templates on the default style sheet share entry 0. With A on the default and B and
            // C on their own, the box holds standard, B, C at 0, 1, 2.
            if (!configuration || configuration->GetDefaultStyleSheet())
                continue;
            f.cbTemplate->addItem(FormatCaption(format, {configuration->GetCaption()}));
            m_comboList.push_back(configuration);
        }
    }
    // The entry of the template shown, should it still have one.
    const auto found = std::find(m_comboList.begin(), m_comboList.end(), m_template);
    // A template on the default style sheet is not in the list, so this is asked first. With no
    // template the search finds the null at 0. A template that is not found leaves the index where
    // filling the box put it.
    if (m_template && m_template->GetDefaultStyleSheet())
        f.cbTemplate->setCurrentIndex(0);
    else if (found != m_comboList.end())
        f.cbTemplate->setCurrentIndex(int(found - m_comboList.begin()));
    --m_quiet;
}

void TFlow_StyleSheetEditor::BuildTemplateTree() {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    QTreeWidget *tree = f.tvTemplate;
    ++m_quiet;
    QTreeWidgetItem *group = FillReportTemplateTree(
        *tree, f.GetText(kTemplateGroup), m_services.Templates,
        [](const TReport_Configuration &configuration) { return !configuration.GetHideInStyleSheetEditor(); },
        [this](QTreeWidgetItem &node, const TReport_Configuration *configuration) {
            // A null configuration stands for the group node. Its collapsed picture is
            // provisional: UpdateGroupImage sets the right one after expandAll.
            SetNodeImage(&node, configuration ? configuration->GetStyleSheetIcon() : GroupCollapsedImage);
        });
    tree->expandAll();
    UpdateGroupImage(group);
    --m_quiet;

    if (QTreeWidgetItem *first = group->child(0)) {
        // Selecting quietly and then calling the handler runs it exactly once, also when the tree
        // has already made this node current and would send no signal.
        SelectQuietly(tree, first);
        TemplateSelected(first);
    } else {
        // No template to show: the empty name makes ShowStyleSheet clear the class tree and
        // disable the editors, and both menu actions go off.
        SelectQuietly(tree, group);
        m_template = nullptr;
        UpdateTemplateMenu();
        ShowStyleSheet(QString());
    }
}

void TFlow_StyleSheetEditor::TemplateSelected(QTreeWidgetItem *node) {
    TReport_Configuration *configuration = TemplateOf(node);
    if (!configuration) {
        UpdateGroupImage(node);
        return;
    }
    m_template = configuration;
    if (Tracking()) {
        int entry = -1;
        if (configuration->GetDefaultStyleSheet()) {
            entry = 0;
        } else {
            // The search skips entry 0, which is no template. Finding it at the third position
            // gives index 2, the same as in the box.
            const auto found = std::find(m_comboList.begin() + 1, m_comboList.end(), configuration);
            if (found != m_comboList.end())
                entry = int(found - m_comboList.begin());
        }
        if (entry >= 0) {
            ++m_quiet;
            m_form->cbTemplate->setCurrentIndex(entry);
            --m_quiet;
        }
    }
    UpdateTemplateMenu();
    ShowStyleSheet(configuration->GetDefaultStyleSheet() ? kStandardCss : configuration->GetStyleSheet());
}

void TFlow_StyleSheetEditor::ShowStyleSheet(const QString &cssName) {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    QTreeWidget *tree = f.tvStyleSheet;
    // Null means no style sheet to show: the class tree stays empty and Edited ignores all input.
    m_loader = m_services.StyleSheets && !cssName.isEmpty() ? m_services.StyleSheets->FindByCssName(cssName) : nullptr;
    // No class of another style sheet stays open for editing.
    m_style = nullptr;
    EnableStyleEditors(false);
    ++m_quiet;
    tree->clear();
    if (m_loader) {
        int group = 0;
        QTreeWidgetItem *category = nullptr;
        for (int i = 0; i < m_loader->Count(); ++i) {
            TStyleSheet *style = m_loader->GetStyle(i);
            // A category begins wherever GroupIndex differs from the class before, starting from
            // 0. The sequence 0, 1, 1, 2 gives one class at the top, then a category of two and a
            // category of one. Classes of one group have to stand together: 1, 2, 1 would make
            // three categories.
            if (style->GroupIndex != group) {
                category = new QTreeWidgetItem(tree, {style->GetCategoryCaption(f)});
                SetNodeImage(category, GroupExpandedImage);
                group = style->GroupIndex;
            }
            auto *node = category ? new QTreeWidgetItem(category, {style->GetCaption(f)})
                                  : new QTreeWidgetItem(tree, {style->GetCaption(f)});
            // A plain address: it is good only as long as the loader keeps this class object, so
            // the tree has to be filled again when the loader's classes are replaced.
            node->setData(0, kStyleRole, QVariant::fromValue(reinterpret_cast<quintptr>(style)));
            SetNodeImage(node, StyleImage);
        }
        tree->expandAll();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            UpdateGroupImage(tree->topLevelItem(i));
    }
    --m_quiet;

    // The first class of the first category.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        // Classes standing at the top have no children and are passed over. If no category holds a
        // class, none is opened and the editors stay disabled.
        if (QTreeWidgetItem *first = tree->topLevelItem(i)->child(0)) {
            SelectQuietly(tree, first);
            StyleSelected(first);
            break;
        }
    }
}

void TFlow_StyleSheetEditor::StyleSelected(QTreeWidgetItem *node) {
    // Only a class below a category may be edited; any other node leaves
    // no class open, not the one shown before either.
    TStyleSheet *style = node && node->parent() ? StyleOf(node) : nullptr;
    if (!style) {
        UpdateGroupImage(node);
        ShowNoStyle();
        return;
    }
    m_style = style;
    LoadStyle();
}

void TFlow_StyleSheetEditor::ShowNoStyle() {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    m_style = nullptr;
    // Kept and put back at the end, so that a caller which had switched tracking off finds it off.
    const bool tracking = Tracking();
    SetTracking(false);
    ++m_quiet;
    for (TButtonEdit *edit : {f.edtFontColor, f.edtFontFamiliy, f.edtBackgroundColor})
        edit->clear();
    f.cbFontStyle->setCurrentIndex(-1);
    for (QCheckBox *box : {f.cbBorderTop, f.cbBorderButtom, f.cbBorderLeft, f.cbBorderReight})
        box->setChecked(false);
    // Empty boxes: a number would read as the value of some class.
    for (QSpinBox *spin : {f.sedtFontSize, f.sedtTextIdent, f.sedtLineHeight})
        spin->clear();
    --m_quiet;
    // With the texts empty this takes the boxes back to the plain palette.
    PaintColorBoxes();
    EnableStyleEditors(false);
    SetTracking(tracking);
}

void TFlow_StyleSheetEditor::LoadStyle() {
    if (!m_style)
        return;
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    const TStyleSheet &s = *m_style;
    const bool tracking = Tracking();
    // The setters below send the same signals as the user. With tracking on, merely showing a
    // class would mark it changed and write cut values back into it.
    SetTracking(false);
    f.edtFontColor->setText(s.Color);
    // A weight other than normal or bold shows no entry and stays as it is.
    f.cbFontStyle->setCurrentIndex(s.FontWeight == 0 || s.FontWeight == 1 ? s.FontWeight : -1);
    // The box goes up to 25: a size of 30 shows as 25, while the class keeps 30 until this box
    // itself is edited.
    f.sedtFontSize->setValue(s.FontSize);
    f.edtFontFamiliy->setText(s.FontFamily);
    // The start of a long family, not its end.
    f.edtFontFamiliy->setCursorPosition(0);
    f.cbBorderTop->setChecked(s.BorderTop);
    f.cbBorderButtom->setChecked(s.BorderBottom);
    f.cbBorderLeft->setChecked(s.BorderLeft);
    f.cbBorderReight->setChecked(s.BorderRight);
    f.edtBackgroundColor->setText(s.BackgroundColor);
    f.sedtTextIdent->setValue(s.TextIndent);
    f.sedtLineHeight->setValue(s.LineHeight);
    // Needed here because Edited, which repaints after an edit, does nothing while tracking is
    // off.
    PaintColorBoxes();
    EnableStyleEditors(true);
    SetTracking(tracking);
}

void TFlow_StyleSheetEditor::EnableStyleEditors(bool enabled) {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    for (QWidget *editor : std::initializer_list<QWidget *>{
             f.edtFontColor, f.cbFontStyle, f.sedtFontSize, f.edtFontFamiliy, f.cbBorderTop, f.cbBorderButtom,
             f.cbBorderLeft, f.cbBorderReight, f.edtBackgroundColor, f.sedtTextIdent, f.sedtLineHeight})
        editor->setEnabled(enabled);
}

void TFlow_StyleSheetEditor::PaintColorBoxes() {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    for (TButtonEdit *edit : {f.edtFontColor, f.edtBackgroundColor}) {
        // Starts from the plain palette each time, so a colour painted before disappears once the
        // text names none.
        QPalette palette = PlainPalette(edit);
        const QColor colour = ColorOfText(edit->text());
        if (colour.isValid()) {
            palette.setColor(QPalette::Base, colour);
            palette.setColor(QPalette::Button, colour);
        }
        // Black on black cannot be read: the font colour box then writes white.
        if (edit == f.edtFontColor && edit->text() == QLatin1String("#000000")) {
            palette.setColor(QPalette::Text, Qt::white);
        }
        edit->setPalette(palette);
    }
}

void TFlow_StyleSheetEditor::UpdateTemplateMenu() {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    // At most one of the two is enabled, the one that would change something; without a template
    // both are off.
    f.miDefaultStyleSheet->setEnabled(m_template && !m_template->GetDefaultStyleSheet());
    f.miExtendedStyleSheet->setEnabled(m_template && m_template->GetDefaultStyleSheet());
}

// ---- What the user does -----------------------------------------------------

void TFlow_StyleSheetEditor::ComboChosen(int index) {
    if (m_quiet || !Tracking() || index < 0 || index >= int(m_comboList.size()))
        return;
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    QTreeWidgetItem *node = nullptr;
    // Entry 0 stands for all templates on the default style sheet, so the first of them in the
    // tree is taken.
    if (index == 0) {
        QTreeWidget *tree = f.tvTemplate;
        for (int i = 0; i < tree->topLevelItemCount() && !node; ++i) {
            QTreeWidgetItem *group = tree->topLevelItem(i);
            for (int j = 0; j < group->childCount(); ++j) {
                TReport_Configuration *configuration = TemplateOf(group->child(j));
                if (configuration && configuration->GetDefaultStyleSheet()) {
                    node = group->child(j);
                    break;
                }
            }
        }
    } else {
        node = FindTemplateNode(m_comboList[size_t(index)]);
    }
    // Happens when standard is chosen while no template in the tree uses it, or when a template is
    // listed in the box but left out of the tree because GetHideInStyleSheetEditor holds.
    if (!node) {
        // Nothing changes: the box shows the shown template's entry again.
        FillCombo();
        return;
    }
    SetTracking(false);
    SelectQuietly(f.tvTemplate, node);
    f.tvTemplate->scrollToItem(node);
    // On again before TemplateSelected, which sets the combo box only while tracking.
    SetTracking(true);
    TemplateSelected(node);
}

void TFlow_StyleSheetEditor::TemplateContextMenu(const QPoint &position) {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    QTreeWidgetItem *node = f.tvTemplate->itemAt(position);
    if (!TemplateOf(node))
        return;
    // The menu actions work on m_template, so the node under the mouse has to become the shown
    // template before the menu opens.
    SelectQuietly(f.tvTemplate, node);
    TemplateSelected(node);
    UpdateTemplateMenu();
    f.pmTemplate->popup(f.tvTemplate->viewport()->mapToGlobal(position));
}

void TFlow_StyleSheetEditor::Edited(QObject *sender) {
    // Without an open class and its loader there is nowhere to write; m_quiet and Tracking hold
    // back values set by the program.
    if (m_quiet || !Tracking() || !m_style || !m_loader)
        return;
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    TStyleSheet &s = *m_style;
    // The value of the editor that changed; the others keep what the class
    // holds (a value beyond an editor's range is not cut down unasked).
    if (sender == f.edtFontColor)
        s.Color = f.edtFontColor->text();
    else if (sender == f.cbFontStyle && f.cbFontStyle->currentIndex() >= 0)
        s.FontWeight = f.cbFontStyle->currentIndex();
    else if (sender == f.sedtFontSize)
        s.FontSize = f.sedtFontSize->value();
    else if (sender == f.edtFontFamiliy)
        s.FontFamily = f.edtFontFamiliy->text();
    else if (sender == f.cbBorderTop)
        s.BorderTop = f.cbBorderTop->isChecked();
    else if (sender == f.cbBorderButtom)
        s.BorderBottom = f.cbBorderButtom->isChecked();
    else if (sender == f.cbBorderLeft)
        s.BorderLeft = f.cbBorderLeft->isChecked();
    else if (sender == f.cbBorderReight)
        s.BorderRight = f.cbBorderReight->isChecked();
    else if (sender == f.edtBackgroundColor)
        s.BackgroundColor = f.edtBackgroundColor->text();
    else if (sender == f.sedtTextIdent)
        s.TextIndent = f.sedtTextIdent->value();
    else if (sender == f.sedtLineHeight)
        s.LineHeight = f.sedtLineHeight->value();
    else
        return;
    // Save and Cancel go by the loader's flag, so marking the class alone would leave the edit
    // unwritten. An index of -1 in cbFontStyle matches no branch above and marks nothing.
    s.Changed = true;
    m_loader->SetChanged(true);
    SetModified(true);
    PaintColorBoxes();
}

// Writes the choice as "#RRGGBB" in capitals: red 255, green 8 and blue 0 become "#FF0800". Alpha
// is dropped. A choice that gives the text already there sends no textChanged and so marks
// nothing.
void TFlow_StyleSheetEditor::ChooseColor(TButtonEdit *edit) {
    if (!m_style || !edit || !edit->isEnabled())
        return;
    QColor colour = ColorOfText(edit->text());
    if (!colour.isValid())
        colour = Qt::black;
    if (!m_services.ChooseColor(m_form.get(), colour) || !colour.isValid())
        return;
    // Setting the text counts as an edit.
    edit->setText(QStringLiteral("#%1%2%3")
                      .arg(colour.red(), 2, 16, QLatin1Char('0'))
                      .arg(colour.green(), 2, 16, QLatin1Char('0'))
                      .arg(colour.blue(), 2, 16, QLatin1Char('0'))
                      .toUpper());
}

void TFlow_StyleSheetEditor::ChooseFontFamily() {
    if (!m_style || !m_form->edtFontFamiliy->isEnabled())
        return;
    QString family;
    bool chosen = false;
    {
        TFlow_Fonts fonts(Environment(), m_form.get());
        chosen = fonts.Execute(m_form->edtFontFamiliy->text(), family);
    }
    // A new text counts as an edit.
    if (chosen)
        m_form->edtFontFamiliy->setText(family);
}

// The close query reads btnClose and IsModified reads btnSave, so the buttons are the state
// itself. Enabling one of them elsewhere would let the window close with edits open or misreport
// them.
void TFlow_StyleSheetEditor::SetModified(bool modified) {
    TGUI_StyleSheetEditorDlg &f = *m_form.get();
    f.btnSave->setEnabled(modified);
    f.btnCancel->setEnabled(modified);
    f.btnClose->setEnabled(!modified);
}

void TFlow_StyleSheetEditor::ReportNotSaved(const QStringList &files) {
    ShowMessageBoxOnForm(*m_form.get(), FillPlaceholders(m_form->GetText(kNotSaved), {files.join(u'\n')}), mkError,
                         mbOk);
}

void TFlow_StyleSheetEditor::Save() {
    TCore_StyleSheetManager *manager = m_services.StyleSheets;
    if (!manager || !m_form)
        return;
    QStringList failed;
    {
        // The block ends before the message box opens, so the busy cursor does not stay over it.
        TBusyCursor busy;
        for (int i = 0; i < manager->Count(); ++i) {
            TStyleSheetLoader *loader = manager->GetLoader(i);
            // m_cssPending holds loaders whose classes were saved but whose CSS file was not
            // written. They are taken up even if IsChanged is false.
            const auto pending = std::find(m_cssPending.begin(), m_cssPending.end(), loader);
            if (!loader->IsChanged() && pending == m_cssPending.end())
                continue;
            // Classes not written: their CSS file stays as it was too.
            if (!loader->SaveChanged()) {
                // Keeps this loader in the round of the next Save; the loop goes on, so one
                // failure does not hold up the others.
                loader->SetChanged(true);
                failed << loader->FileName();
                continue;
            }
            QString failedFile;
            // Order matters: the CSS file is written only after the classes were saved, so here it
            // does not run ahead of them.
            if (manager->WriteCssFile(*loader, &failedFile)) {
                if (pending != m_cssPending.end())
                    m_cssPending.erase(pending);
            } else {
                // The classes are saved; the CSS file is written again by the
                // next Save (or Cancel).
                loader->SetChanged(true);
                if (pending == m_cssPending.end())
                    m_cssPending.push_back(loader);
                failed << failedFile;
            }
        }
    }
    // One failure is enough to keep Save and Cancel enabled and the window open; loaders already
    // written are passed over next time.
    SetModified(!failed.isEmpty());
    if (!failed.isEmpty())
        ReportNotSaved(failed);
}

void TFlow_StyleSheetEditor::Cancel() {
    TCore_StyleSheetManager *manager = m_services.StyleSheets;
    if (!manager || !m_form)
        return;
    bool allReverted = true;
    {
        TBusyCursor busy;
        for (int i = 0; i < manager->Count(); ++i) {
            TStyleSheetLoader *loader = manager->GetLoader(i);
            // An unchanged loader goes on to the check below, as its CSS file may still be
            // pending. One that cannot be reverted keeps the dialog modified and leaves its file
            // alone.
            if (loader->IsChanged() && !loader->RevertChanged()) {
                allReverted = false;
                continue;
            }
            // Classes saved before but whose CSS file failed: the file is
            // made to match them now.
            const auto pending = std::find(m_cssPending.begin(), m_cssPending.end(), loader);
            if (pending != m_cssPending.end() && manager->WriteCssFile(*loader))
                m_cssPending.erase(pending);
        }
    }
    // Shows the reverted values. m_style is still the pointer from before, so RevertChanged has to
    // restore the class objects in place, not replace them.
    if (m_style)
        LoadStyle();
    SetModified(!allReverted);
}

void TFlow_StyleSheetEditor::UseDefaultStyleSheet() {
    TReport_Configuration *configuration = m_template;
    if (!configuration || configuration->GetDefaultStyleSheet())
        return;
    SwitchStyleSheet(*configuration, true);
}

void TFlow_StyleSheetEditor::UseExtendedStyleSheet() {
    TReport_Configuration *configuration = m_template;
    if (!configuration || !configuration->GetDefaultStyleSheet())
        return;
    const QString cssName = configuration->GetStyleSheet();
    // The style sheet first: a template must never name a CSS file that
    // does not exist.
    TStyleSheetLoader *loader =
        m_services.StyleSheets ? m_services.StyleSheets->CreateOwnStyleSheet(cssName) : nullptr;
    // The template has not been touched yet, so it stays on the standard style sheet and there is
    // nothing to undo.
    if (!loader) {
        ShowMessageBoxOnForm(*m_form.get(), FillPlaceholders(m_form->GetText(kNotCreated), {cssName}), mkError, mbOk);
        return;
    }
    SwitchStyleSheet(*configuration, false);
}

void TFlow_StyleSheetEditor::SwitchStyleSheet(TReport_Configuration &configuration, bool useDefault) {
    configuration.SetDefaultStyleSheet(useDefault);
    if (!configuration.Save()) {
        // Negating restores the old value only because both callers have made sure that the flag
        // differs from useDefault.
        configuration.SetDefaultStyleSheet(!useDefault);
        ReportNotSaved({configuration.GetFileName()});
        return;
    }
    QTreeWidgetItem *node = FindTemplateNode(&configuration);
    // Comes before TemplateSelected, which looks the template up in m_comboList. The switch shifts
    // the entries: with B and C at 1 and 2, putting B on the standard style sheet moves C to 1.
    FillCombo();
    if (node) {
        TemplateSelected(node);
        SetNodeImage(node, configuration.GetStyleSheetIcon());
    }
    // Also needed when the template has no node, since TemplateSelected did not run then.
    UpdateTemplateMenu();
}
