/*
 * Keeps a list of open forms and a list of listening controllers, and brings both to the current
 * language whenever the language object notifies its observer. Texts flow from a control's text id
 * through GetText to the setter that fits the control's kind, and fonts come from a provider asked
 * on each application. Separately, window positions travel between the live windows and one ini
 * file, with a dialog id translated to its section name first. The lists hold bare pointers, so a
 * form or controller has to be unregistered before it is freed. Init has to have run before a
 * position is saved or restored, which the constructor takes care of.
 */
#include "core/FormSetup.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/TextSource.h"
#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/Language.h"
#include "core/ScreenPlacement.h"

#include <QAbstractItemView>
#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {

// The section names of the dialog ids.
struct TFormRegKey {
    int32_t Id;
    const char *Section;
};

// Searched from the top by GetFormRegKey, and the order of the rows has no other meaning. The
// numbers have gaps. Renaming a section here cuts the dialog off from the position already stored
// under the old name.
constexpr TFormRegKey FormRegKeys[] = {
    {1, "RaceWizard"},
    {2, "GroupArrangement"},
    {3, "QualyRace"},
    {4, "TransponderAdministration"},
    {5, "Participants"},
    {6, "QualyHeatClassification"},
    {7, "LoadRace"},
    {8, "DataImport"},
    {9, "DataExport"},
    {10, "PrintPreview"},
    {11, "RcDecoder"},
    {12, "UserAdministration"},
    {13, "RuleAdministration"},
    {14, "SectionAdministration"},
    {15, "FinalHeatClassification"},
    {16, "FinalRace"},
    {17, "TxLogFile"},
    {18, "OnlineRace"},
    {19, "TrackAdministration"},
    {20, "ClubAdministration"},
    {21, "RemoveEvent"},
    {22, "TrainingHeatClassification"},
    {23, "TrainingRace"},
    {24, "InterfacesEditor"},
    {25, "SearchFrequency"},
    {26, "Database"},
    {27, "Language"},
    {28, "LoadEvent"},
    {29, "OnlineParticipants"},
    {30, "DecoderSettings"},
    {31, "SearchTransponder"},
    {32, "LanguageEditor"},
    {33, "FieldSelection"},
    {34, "EventAdministration"},
    {35, "Help"},
    {37, "HelpStep"},
    {38, "SearchPerson"},
    {39, "TemplateEditor"},
    {40, "StyleSheetEditor"},
    {41, "ReportEditor"},
    {42, "FontEditor"},
    {43, "TimeTableEditor"},
    {44, "PointAdministration"},
    {45, "ChampionShip"},
    {46, "FrequencyAdministration"},
    {47, "CountryAdministration"},
    {48, "NetworkMonitoring"},
    {49, "RaceAnalysisReports"},
    {50, "TeamAdministration"},
    {51, "BlockAdministration"},
    {52, "DatabaseMonitoring"},
    {53, "LapStatistic"},
    {54, "DataAdministration"},
    {55, "EventOverview"},
    {56, "LapListing"},
    {57, "SkillAdjustment"},
    {58, "VoiceEditor"},
    {59, "DataExportMyLaps"},
    {60, "DataSyncUp"},
    {61, "DataSyncDown"},
    {63, "Sections"},
    {64, "SoftwareUpdate"},
    {65, "ErrorLogFile"},
    {67, "AssociationDataImport"},
    {68, "AssociationDataExport"},
    {69, "MessageTicker"},
    {70, "VoiceManager"},
    {71, "ChangePilot"},
    {72, "ChampionShipPointEditor"},
    {73, "ConfigurationEditor"},
    {74, "MeasurementEditor"},
    {75, "StartOrderAdministration"},
    {76, "TeamResultOverview"},
    {79, "RaceResultCorrection"},
    {83, "TimeoutClock"},
    {84, "DataSyncUp"},  // shares the section of 60
    {85, "DataSyncDown"},  // shares the section of 61
    {91, "LogfileViewer"},
    {92, "SelectCorrectionPanels"},
    {93, "LoadDummyTransponder"},
    {94, "HeatRecovery"},
};

// Key names inside each section, shared by saving and restoring. A changed name makes existing
// files read as if the value were absent.
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kHeight = QStringLiteral("Height");
const QString kWidth = QStringLiteral("Width");
const QString kState = QStringLiteral("State");

// Position defaults apply to every restored dialog; the size defaults only to those restored
// without a size of their own.
constexpr int DefaultTop = 10;
constexpr int DefaultLeft = 10;
constexpr int DefaultHeight = 600;
constexpr int DefaultWidth = 900;

// Removes the last occurrence of the item.
template <class T>
void RemoveLast(QList<T *> &list, T *item) {
    // The search gives -1 for an item that is not in the list, so removing an unknown or null item
    // does nothing. With A, B, A in the list, removing A leaves A, B.
    const qsizetype index = list.lastIndexOf(item);
    if (index >= 0)
        list.removeAt(index);
}

// The dynamic property of a grid view that holds its no-data text, and the
// one that marks a view whose viewport draws it.
constexpr const char *kNoDataTextProperty = "noDataText";
// Set once per view, so that later language changes do not stack a second painter on the same
// viewport.
constexpr const char *kNoDataPainterProperty = "noDataPainter";

// Draws a grid view's no-data text over its viewport while the view shows
// no rows: the view paints first, then the text goes on top, centred, in
// the placeholder colour. The text is read at each paint, so it is always
// the one the last language gave the view. Owned by the view.
class TGridNoDataPainter final : public QObject {
public:
    // The view is the QObject parent and deletes the painter along with itself. The filter sits on
    // the viewport because item views paint there and not on the view widget.
    explicit TGridNoDataPainter(QAbstractItemView &view) : QObject(&view), m_view(view) {
        view.viewport()->installEventFilter(this);
    }

protected:
    // Returning false lets the event take its normal course; returning true ends it here, because
    // the view has already painted through the nested delivery. Passing it on a second time would
    // paint the background over the text.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (m_painting || event->type() != QEvent::Paint || watched != m_view.viewport() || !IsEmpty())
            return false;
        const QString text = m_view.property(kNoDataTextProperty).toString();
        if (text.isEmpty())
            return false;
        // The view's own painting (background, grid) first.
        m_painting = true;
        // This delivery is synchronous and runs through this same filter again. The flag set just
        // before makes the nested call return false at once, so the view paints itself and the
        // recursion stops after one level.
        QCoreApplication::sendEvent(watched, event);
        m_painting = false;
        QWidget *viewport = m_view.viewport();
        QPainter painter(viewport);
        painter.setPen(viewport->palette().color(QPalette::PlaceholderText));
        // The inset keeps text off the edges: a viewport of 200 by 100 gives a text area of 192 by
        // 92. Longer texts wrap inside it.
        painter.drawText(viewport->rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
        return true;
    }

private:
    // Rows are counted below the view's root index, so a view showing a subtree is judged by that
    // subtree. A view without a model counts as empty.
    bool IsEmpty() const {
        const QAbstractItemModel *model = m_view.model();
        return !model || model->rowCount(m_view.rootIndex()) == 0;
    }

    QAbstractItemView &m_view;
    bool m_painting = false;
};

} // namespace

TCore_FormSetup::TCore_FormSetup(const QString &programFolder, TCore_Language &language, TFormFontsProvider fonts)
    : m_programFolder(FolderWithSlash(programFolder)), m_language(language), m_fonts(std::move(fonts)) {
    // The callback captures this object and is set before attaching, so no notification can find
    // it missing.
    m_languageObserver.SetCallback([this](TObservable &) { LanguageChanged(); });
    m_language.Attach(&m_languageObserver);
    Init();
}

TCore_FormSetup::~TCore_FormSetup() {
    // The language outlives this object, so it must let go of the observer before the members the
    // callback works on are destroyed.
    m_language.Detach(&m_languageObserver);
}

// A further call opens the ini file anew in place of the current object; registered forms and
// controllers stay as they are.
void TCore_FormSetup::Init() {
    m_forceFreeStanding = false;
    QDir().mkpath(m_programFolder + QStringLiteral("Config/FormRegistration"));
    QDir().mkpath(m_programFolder + QStringLiteral("Config/GridRegistration"));
    m_placement = std::make_unique<TIniFile>(PlacementFileName());
}

QString TCore_FormSetup::PlacementFileName() const {
    return m_programFolder + QStringLiteral("Config/FormRegistration/RegForm.ini");
}

// ---- Registration -----------------------------------------------------------

void TCore_FormSetup::RegisterForm(TGUI_BaseFormDlg *form) {
    if (!form)
        return;
    // Registrations are not checked for duplicates: a form registered twice is refreshed twice and
    // needs two calls of UnregisterForm.
    m_forms.append(form);
    ApplyLanguage(form);
    ApplyFonts(form);
}

void TCore_FormSetup::UnregisterForm(TGUI_BaseFormDlg *form) {
    RemoveLast(m_forms, form);
}

void TCore_FormSetup::RegisterController(TFlow_EventHandle *controller) {
    if (controller)
        m_controllers.append(controller);
}

void TCore_FormSetup::UnregisterController(TFlow_EventHandle *controller) {
    RemoveLast(m_controllers, controller);
}

void TCore_FormSetup::ApplyLanguageToAll() {
    // A refresh may close dialogs (and so free forms and controllers): work
    // on copies and skip whoever is no longer registered.
    const QList<TGUI_BaseFormDlg *> forms = m_forms;
    // The membership test compares addresses only and never follows a pointer. If refreshing A
    // frees and unregisters B in a copy of A, B, C, then B is skipped and C still gets its turn.
    for (TGUI_BaseFormDlg *form : forms) {
        if (!m_forms.contains(form))
            continue;
        ApplyLanguage(form);
        ApplyFonts(form);
    }
    // Copied only after the forms are done, so a controller that went away or arrived during the
    // first loop is already accounted for. Controllers therefore refresh when the forms carry the
    // new texts.
    const QList<TFlow_EventHandle *> controllers = m_controllers;
    for (TFlow_EventHandle *controller : controllers) {
        if (!m_controllers.contains(controller))
            continue;
        try {
            controller->Refresh();
        } catch (...) {
            // One controller failing must not keep the others in the old
            // language.
        }
    }
}

void TCore_FormSetup::LanguageChanged() {
    ApplyLanguageToAll();
}

// ---- Texts ------------------------------------------------------------------

QString TCore_FormSetup::GetText(int textId) const {
    return m_language.GetText(textId);
}

// Works on a copy and drops every ampersand, so "&Open" becomes "Open".
QString TCore_FormSetup::StripAmpersands(const QString &text) {
    return QString(text).remove(u'&');
}

void TCore_FormSetup::ApplyLanguage(QObject *component) {
    if (!component)
        return;
    if (auto *form = qobject_cast<TGUI_BaseFormDlg *>(component))
        form->UpdateCaption();
    // This comes after UpdateCaption, so a form with a text id of its own ends with that text as
    // window title. The widget check is what makes the cast below valid, since the component may
    // be any QObject.
    const int ownId = TextIdOf(component);
    if (ownId > 0 && component->isWidgetType())
        static_cast<QWidget *>(component)->setWindowTitle(GetText(ownId));
    // Setting a text may free inner objects of a control (the layout of a
    // memo's document): every object is looked at only while it lives.
    QList<QPointer<QObject>> children;
    // The search is recursive and also finds objects that are not widgets, such as actions. The
    // component itself is not among them.
    for (QObject *child : component->findChildren<QObject *>())
        children.append(child);
    for (const QPointer<QObject> &child : children) {
        if (child)
            ApplyTextByKind(child);
    }
}

// Works in two passes: first the parts of tool bars, grids and combo boxes, then the object's own
// id. The static casts rely on ControlKindOf naming the true class of the object.
void TCore_FormSetup::ApplyTextByKind(QObject *object) {
    const TControlKind kind = ControlKindOf(object);

    // Controls whose parts carry the text ids: the parts count, not the
    // control's own id.
    switch (kind) {
    case TControlKind::ToolBar:
        ApplyToolBarHints(static_cast<QToolBar *>(object));
        break;
    case TControlKind::GridView: {
        auto *view = static_cast<QAbstractItemView *>(object);
        SetGridNoDataText(view);
        if (QAbstractItemModel *model = view->model()) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const int id = ColumnTextId(view, column);
                if (id > 0)
                    model->setHeaderData(column, Qt::Horizontal, GetText(id));
            }
        }
        break;
    }
    case TControlKind::ComboBox: {
        auto *box = static_cast<QComboBox *>(object);
        // Items are renamed in place and not refilled, which keeps the selected index. An item
        // without a positive id keeps its text.
        for (int i = 0; i < box->count(); ++i) {
            const int id = ItemTextId(box, i);
            if (id > 0)
                box->setItemText(i, GetText(id));
        }
        break;
    }
    default:
        break;
    }

    const int id = TextIdOf(object);
    if (id <= 0)
        return;
    const QString text = GetText(id);
    switch (kind) {
    case TControlKind::Menu:
        static_cast<QMenu *>(object)->setTitle(text);
        break;
    case TControlKind::Action:
        static_cast<QAction *>(object)->setText(text);
        break;
    case TControlKind::GroupBox:
        static_cast<QGroupBox *>(object)->setTitle(text);
        break;
    case TControlKind::Label:
        static_cast<QLabel *>(object)->setText(text);
        break;
    case TControlKind::Memo:
        // The memo kind covers two Qt classes without a common text setter, so the class is tested
        // here. Either call replaces the whole content.
        if (auto *plain = qobject_cast<QPlainTextEdit *>(object))
            plain->setPlainText(text);
        else
            static_cast<QTextEdit *>(object)->setPlainText(text);
        break;
    case TControlKind::RadioButton:
    case TControlKind::CheckBox:
        static_cast<QAbstractButton *>(object)->setText(text);
        break;
    case TControlKind::PushButton: {
        // A button that shows a tool tip is an image button: the text goes
        // into the tool tip and the button shows no caption.
        auto *button = static_cast<QPushButton *>(object);
        // The tool tip doubles as the marker: once filled with a text that is not empty, it sends
        // the next language change down the same branch.
        if (!button->toolTip().isEmpty()) {
            button->setText(QString());
            button->setToolTip(text);
        } else {
            button->setText(text);
        }
        break;
    }
    case TControlKind::ToolButton:
        // A tool tip has no mnemonics and would show the ampersand as a character.
        static_cast<QToolButton *>(object)->setToolTip(StripAmpersands(text));
        break;
    default:
        break;
    }

    if (IsTabSheet(object)) {
        auto *page = static_cast<QWidget *>(object);
        // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the
        // grandparent of the page. The index is looked up each time because tabs can move.
        auto *tabs = static_cast<QTabWidget *>(page->parent()->parent());
        tabs->setTabText(tabs->indexOf(page), text);
    }
}

void TCore_FormSetup::ApplyToolBarHints(QToolBar *bar) {
    if (!bar)
        return;
    for (QAction *action : bar->actions()) {
        const int id = TextIdOf(action);
        if (id > 0)
            action->setToolTip(StripAmpersands(GetText(id)));
    }
}

void TCore_FormSetup::SetGridNoDataText(QAbstractItemView *view) {
    if (!view)
        return;
    view->setProperty(kNoDataTextProperty, GetText(TextId(0x3109)));
    // A property never set reads as false, so the first call creates the painter and later calls
    // only exchange the text.
    if (!view->property(kNoDataPainterProperty).toBool()) {
        view->setProperty(kNoDataPainterProperty, true);
        new TGridNoDataPainter(*view);
    }
    // The text is drawn and not held by a widget, so a visible empty grid needs a repaint to show
    // the new one.
    view->viewport()->update();
}

void TCore_FormSetup::ApplyFonts(QWidget *component) {
    if (!component || !m_fonts)
        return;
    const TFormFonts fonts = m_fonts();
    // Set before the loop, because children without a font of their own inherit it. The Courier
    // test below thus sees the inherited family where a list has none of its own.
    component->setFont(fonts.Form);
    for (QWidget *child : component->findChildren<QWidget *>()) {
        const TControlKind kind = ControlKindOf(child);
        if (kind == TControlKind::GridView ||
            (kind == TControlKind::CheckListBox && child->font().family() != QStringLiteral("Courier")))
            child->setFont(fonts.Grid);
    }
}

// ---- Window positions -------------------------------------------------------

QString TCore_FormSetup::GetFormRegKey(int32_t dialogId) {
    // Ids outside the table, 36 for example, all end in the one fallback section and so share a
    // single stored position.
    for (const TFormRegKey &key : FormRegKeys) {
        if (key.Id == dialogId)
            return QString::fromLatin1(key.Section);
    }
    return QStringLiteral("RegKey");
}

bool TCore_FormSetup::SaveFormPosition(TGUI_BaseFormDlg &form, int32_t dialogId) {
    QWidget *window = form.FormWindow();
    const QString section = GetFormRegKey(dialogId);
    // The geometry keys are left untouched here, so the section keeps the last normal size and
    // place. A window saved at 1007 by 619 and later saved maximised holds State=1 beside
    // Width=1007 and Height=619.
    if (window->isMaximized()) {
        m_placement->WriteInteger(section, kState, 1);
    } else {
        m_placement->WriteInteger(section, kState, 0);
        if (!window->isMinimized()) {
            if (form.Border() != TGUI_BaseFormDlg::bsSingle) {
                m_placement->WriteInteger(section, kHeight, window->height());
                m_placement->WriteInteger(section, kWidth, window->width());
            }
            // For a top-level window x and y include the frame while width and height do not,
            // which matches what move and resize expect on restoring.
            m_placement->WriteInteger(section, kTop, window->y());
            m_placement->WriteInteger(section, kLeft, window->x());
        }
    }
    if (m_placement->UpdateFile())
        return true;
    ReportSaveFailure(m_services, QStringLiteral("Form Setup"), m_placement->ErrorString());
    return false;
}

void TCore_FormSetup::RestoreFormPosition(TGUI_BaseFormDlg &form, int32_t dialogId) {
    RestoreFormPositionSized(form, dialogId, DefaultHeight, DefaultWidth);
}

void TCore_FormSetup::RestoreFormPositionSized(TGUI_BaseFormDlg &form, int32_t dialogId, int defaultHeight,
                                               int defaultWidth) {
    QWidget *window = form.FormWindow();
    const QString section = GetFormRegKey(dialogId);
    // Position and size come first and the state last, so that a window opened maximised has its
    // normal geometry set beforehand. Fitting it onto a screen waits for the resize, since the
    // size matters there.
    window->move(m_placement->ReadInteger(section, kLeft, DefaultLeft),
                 m_placement->ReadInteger(section, kTop, DefaultTop));
    const bool sizeable = form.HasMaximizeButton();
    if (sizeable || form.Border() == TGUI_BaseFormDlg::bsNone)
        window->resize(m_placement->ReadInteger(section, kWidth, defaultWidth),
                       m_placement->ReadInteger(section, kHeight, defaultHeight));
    // A stored place may lie off the screens there are now (the place of a
    // first opening is the program's own).
    if (m_placement->SectionExists(section))
        MoveOntoScreen(window);
    if (sizeable) {
        // Only the two state bits are changed and other window flags survive. A missing value
        // reads as 0, which also takes a maximised window back to normal; a value of 2 changes
        // nothing.
        const int state = m_placement->ReadInteger(section, kState, 0);
        if (state == 0)
            window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        else if (state == 1)
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    }
}

bool TCore_FormSetup::IsAnyChildMaximized(const QMdiArea *area) const {
    // Tested before the area, so the forced setting gives true even without one.
    if (m_forceFreeStanding)
        return true;
    if (!area)
        return false;
    // The list is returned by value, so it is held in a variable for both iterators to belong to
    // the same list. An area without windows gives false.
    const QList<QMdiSubWindow *> windows = area->subWindowList();
    return std::any_of(windows.begin(), windows.end(), [](const QMdiSubWindow *w) { return w->isMaximized(); });
}
