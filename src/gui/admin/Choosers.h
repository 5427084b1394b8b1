#pragma once
// The choosers of master data: small modal windows in which the user picks
// one record from a filterable grid for a field of the dialog that opened
// them (a person, a track of one organiser, a section, a rule, a points
// scheme, a country, a team, a club or an association).
//
// A caller creates a chooser with its own form as owner (or none), runs one
// Execute, takes Selected when it returned true and frees the chooser at
// once:
//
//   TFlow_ChooseClub chooser(Environment(), m_form.get());
//   if (chooser.Execute())
//       m_person->SetClubId(chooser.Selected()->GetKey());
//
// Each chooser is a pair: the controller TFlow_Choose<kind> and its form
// TGUI_<kind>SelectionDlg, a stay-on-top dialog centred on its owner that
// keeps the main window disabled until it is freed. Execute shows the form
// with QDialog::exec and returns when the user confirmed a record (OK, a
// double click or Enter on a row), cancelled, or closed the window
// (Escape, unless the focused filter box holds text, or the title bar).
// Typing in the filter box shows the records that match it (each record's
// own MatchesFilter) and selects the one row left; Down moves into the grid.
// OK is enabled while a row has the focus and becomes the default button
// once one had it; Cancel is the default button until then.
//
// Choosers read the master data of their environment
// (TDialogEnvironment::MasterData) and never change it. While the chooser
// waits for the user the event loop runs on, and the master data may be
// reloaded under it; so a chooser keeps no pointer to a record across the
// wait. The grid shows copies of the texts, the records a variant offers
// and the chosen row are kept by key, and every fill walks the lists as
// they are at that moment. Selected looks the chosen key up when it is
// asked: a record that is gone by then gives none, and Execute returns
// false for it.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/ListPage.h"
#include "model/MasterData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QPushButton;
class QTableView;
class ITextSource;
class TLongList;

// ---- The grid ---------------------------------------------------------------

// One column of a chooser's grid. The first column of every chooser is the
// record's key, shown and sorted as a number.
struct TChooserColumn {
    // The design name of the column, as cxUserTableDBColumnName.
    const char *Name;
    // The header's text id.
    int TextId;
    // The width it starts with, in pixels.
    int Width;
    // Not resizable.
    bool Fixed = false;
    // A click on its header does not sort by it.
    bool Unsortable = false;
    // Hidden at first; the column chooser can show it.
    bool Hidden = false;
};
using TChooserColumns = std::vector<TChooserColumn>;

// One row of a chooser's grid: the record's key and the texts of its
// columns after the key, copied when the grid was filled.
struct TChooserRow {
    uint32_t Key = 0;
    QStringList Texts;
    // Its place in the chooser's order; the model numbers the rows.
    size_t Ordinal = 0;
};

// The rows of a chooser's grid. Every fill (Refilter, which the filter box
// triggers on each change of its text) asks the chooser for the rows that
// pass the filter text; the model owns the copies and holds nothing else of
// the records. Sorted by a column, the rows keep to that order whenever
// they are filled again; ties keep the chooser's order.
class TChooserModel : public TListModelBase {
    Q_OBJECT
public:
    using TCollect = std::function<std::vector<TChooserRow>(const QString &filterText)>;

    TChooserModel(TChooserColumns columns, TCollect collect, QObject *parent = nullptr);

    QList<int> ColumnTextIds() const override;
    QList<int> ColumnWidths() const override;
    void Refilter() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    // Texts (the key as a number), sort keys (Qt::UserRole: the key as an
    // integer, texts as they are) and the line colours of the rows.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Column -1: the chooser's order again.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The key of a shown row; 0 for a row that is not there.
    uint32_t KeyAt(int row) const;
    // The shown row of a key; -1 when it is not shown.
    int RowOfKey(uint32_t key) const;
    // The column of that design name; -1 when there is none.
    int ColumnOf(const QString &name) const;
    const TChooserColumns &Columns() const { return m_columns; }
    const std::vector<TChooserRow> &Rows() const { return m_rows; }
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

private:
    void SortRows();

    TChooserColumns m_columns;
    TCollect m_collect;
    std::vector<TChooserRow> m_rows;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// ---- The forms --------------------------------------------------------------

// What tells the nine chooser forms apart.
struct TChooserLayout {
    // The form's class name, its objectName.
    const char *FormName;
    // The grid's page (lpGrid) and the grid's view (View).
    const char *GridName;
    const char *ViewName;
    // The client size as laid out.
    int Width;
    int Height;
};

// A chooser's form: the filter box edtTools with its three buttons (a
// search mark shown while the box is empty, clear, and the column chooser)
// above the read-only grid, and below a separator and a bar with btnOk
// (disabled at first) and btnCancel (the default button). A stay-on-top
// dialog with the dialog border, centred on its owner.
class TGUI_ChooserDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    TGUI_ChooserDlg(const TDialogEnvironment &env, QWidget *owner, const TChooserLayout &layout);

    TListPage *lpGrid;
    TButtonEdit *edtTools;
    QTableView *View;
    QFrame *bvlBottom;
    QWidget *pnlBottom;
    QPushButton *btnOk;
    QPushButton *btnCancel;
};

#define QOR_CHOOSER_FORM(Form, Grid, View, Width, Height)                                                              \
    class Form : public TGUI_ChooserDlg {                                                                              \
    public:                                                                                                            \
        explicit Form(const TDialogEnvironment &env, QWidget *owner = nullptr)                                         \
            : TGUI_ChooserDlg(env, owner, {#Form, #Grid, #View, Width, Height}) {}                                     \
    };

QOR_CHOOSER_FORM(TGUI_UserSelectionDlg, cxGridUserAdds, cxUserTable, 643, 350)
QOR_CHOOSER_FORM(TGUI_TrackSelectionDlg, cxGridTrack, cxTrackTable, 548, 273)
QOR_CHOOSER_FORM(TGUI_BlockSelectionDlg, cxGridBlock, cxBlockTable, 596, 293)
QOR_CHOOSER_FORM(TGUI_SectionSelectionDlg, cxGridSection, cxSectionTable, 532, 284)
QOR_CHOOSER_FORM(TGUI_RuleSelectionDlg, cxGridRules, cxRuleTable, 692, 348)
QOR_CHOOSER_FORM(TGUI_PointSelectionDlg, cxGridPoints, cxPointTable, 602, 318)
QOR_CHOOSER_FORM(TGUI_CountrySelectionDlg, cxGridCountry, cxCountryTable, 533, 284)
QOR_CHOOSER_FORM(TGUI_TeamSelectionDlg, cxGridTeam, cxTeamTable, 564, 266)
QOR_CHOOSER_FORM(TGUI_ClubSelectionDlg, cxGridClub, cxClubTable, 638, 377)

#undef QOR_CHOOSER_FORM

// ---- The controllers --------------------------------------------------------

// What every chooser shares: its form, the grid's model, the wait and the
// chosen key. Not a dialog controller of the application object: no dialog
// id, nothing on the event bus, no stored window position or grid layout.
class TFlow_Chooser {
public:
    virtual ~TFlow_Chooser();
    TFlow_Chooser(const TFlow_Chooser &) = delete;
    TFlow_Chooser &operator=(const TFlow_Chooser &) = delete;

    TGUI_ChooserDlg *Form() const { return m_form.get(); }
    TChooserModel *Model() const { return m_model; }
    // The key of the row that last had the focus in this Execute; 0 before
    // one had it.
    uint32_t SelectedKey() const { return m_selectedKey; }

protected:
    // Takes the form (owned from now on), the caption's text id, the
    // columns and the column the grid is sorted by at first.
    TFlow_Chooser(const TDialogEnvironment &env, TGUI_ChooserDlg *form, int captionTextId, TChooserColumns columns,
                  int sortColumn);

    // Shows the caption, fills the grid with the records the variant offers
    // and waits for the user; true when a record was confirmed and is still
    // there.
    bool Run();

    // The rows of the records that pass the filter text, in the chooser's
    // order.
    virtual std::vector<TChooserRow> CollectRows(const QString &filterText) = 0;
    // Whether the record of that key is there now.
    virtual bool HasRecord(uint32_t key) const = 0;

    const TDialogEnvironment &Environment() const { return m_env; }
    // None when the environment has no master data.
    TCore_MasterData *MasterData() const { return m_env.MasterData; }
    // The texts of the user-interface language.
    const ITextSource &Texts() const;

private:
    // The grid's focused row changed (-1: none).
    void RowFocused(int row);
    // OK, a double click and Enter in the grid: the focused row is chosen.
    void Confirm();

    TDialogEnvironment m_env;
    int m_captionTextId;
    // Owned by the form's page.
    TChooserModel *m_model = nullptr;
    uint32_t m_selectedKey = 0;
    bool m_confirmed = false;
    // The order a click on a column that does not sort goes back to.
    int m_previousSortColumn = -1;
    Qt::SortOrder m_previousSortOrder = Qt::AscendingOrder;
    // Goes first: the form's widgets call back into the chooser while they
    // live.
    TOwnedForm<TGUI_ChooserDlg> m_form;
};

// A chooser of records of one entity class. The records it may offer are
// the source (SourceRecords) or, for the variants that choose among them,
// the candidates: keys taken from the source when Execute starts, in their
// order. A fill walks them and keeps the records that match the filter.
template <class Entity>
class TFlow_ChooserOf : public TFlow_Chooser {
public:
    // The record of the row that last had the focus, looked up now; after
    // an Execute that returned true the chosen record. None before a row
    // had the focus and when the record is gone. Borrowed: the master data
    // owns it.
    Entity *Selected() const { return FindRecord(SelectedKey()); }

protected:
    using TFlow_Chooser::TFlow_Chooser;

    // The records of the source in its order, as they are now.
    virtual std::vector<Entity *> SourceRecords() const = 0;
    // The record of that key in the source; none for 0 and a key no record
    // has.
    virtual Entity *FindRecord(uint32_t key) const = 0;
    // The texts of the columns after the key.
    virtual QStringList RowTexts(const Entity &record) const = 0;
    // Called at the start of every fill.
    virtual void BeginFill() {}

    // Every record of the source is offered.
    void OfferAll() { m_candidates.reset(); }
    // The records of the source for which offer(record) holds, in source
    // order.
    template <class Offer>
    void OfferWhere(Offer offer) {
        std::vector<uint32_t> keys;
        for (Entity *record : SourceRecords()) {
            if (offer(*record))
                keys.push_back(record->GetKey());
        }
        m_candidates = std::move(keys);
    }
    // The records of these keys, in this order (a key no record has is
    // skipped).
    void OfferKeys(std::vector<uint32_t> keys) { m_candidates = std::move(keys); }
    // The record of that key is left out of the next fill only; 0 none.
    void LeaveOutOnce(uint32_t key) { m_leaveOutOnce = key; }

    std::vector<TChooserRow> CollectRows(const QString &filterText) override {
        BeginFill();
        const uint32_t leaveOut = m_leaveOutOnce;
        m_leaveOutOnce = 0;
        std::vector<TChooserRow> rows;
        const auto take = [&](const Entity &record) {
            if (leaveOut != 0 && record.GetKey() == leaveOut)
                return;
            if (record.MatchesFilter(filterText))
                rows.push_back({record.GetKey(), RowTexts(record)});
        };
        const std::vector<Entity *> source = SourceRecords();
        if (!m_candidates) {
            for (const Entity *record : source)
                take(*record);
            return rows;
        }
        QHash<uint32_t, const Entity *> byKey;
        byKey.reserve(qsizetype(source.size()));
        for (const Entity *record : source)
            byKey.insert(record->GetKey(), record);
        for (uint32_t key : *m_candidates) {
            if (const Entity *record = byKey.value(key))
                take(*record);
        }
        return rows;
    }
    bool HasRecord(uint32_t key) const override { return FindRecord(key) != nullptr; }

    // The items of an entity list, in its order.
    template <class List>
    static std::vector<Entity *> ItemsOf(const List &list) {
        std::vector<Entity *> items;
        items.reserve(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            items.push_back(list.Item(i));
        return items;
    }

private:
    std::optional<std::vector<uint32_t>> m_candidates;
    uint32_t m_leaveOutOnce = 0;
};

// A chooser of the records of one master-data list, in the list's order
// (the list is asked for at every fill, as it is then). Execute offers every
// record.
template <class Entity, class List>
class TFlow_MasterListChooser : public TFlow_ChooserOf<Entity> {
public:
    // Every record of the list.
    bool Execute() {
        this->OfferAll();
        return this->Run();
    }

protected:
    // The list of the master data.
    using TListOf = List &(*)(TCore_MasterData &masterData);

    TFlow_MasterListChooser(const TDialogEnvironment &env, TGUI_ChooserDlg *form, int captionTextId,
                            TChooserColumns columns, int sortColumn, TListOf list)
        : TFlow_ChooserOf<Entity>(env, form, captionTextId, std::move(columns), sortColumn), m_list(list) {}

    std::vector<Entity *> SourceRecords() const override {
        TCore_MasterData *masterData = this->MasterData();
        return masterData ? this->ItemsOf(m_list(*masterData)) : std::vector<Entity *>();
    }
    Entity *FindRecord(uint32_t key) const override {
        TCore_MasterData *masterData = this->MasterData();
        return masterData ? m_list(*masterData).FindByKey(key) : nullptr;
    }

private:
    TListOf m_list;
};

// A person: # (key), Name (display name), Club (the initial of the person's
// club; empty without one), Country.
class TFlow_ChooseUser : public TFlow_MasterListChooser<TQOR_User, TQOR_UserList> {
public:
    explicit TFlow_ChooseUser(const TDialogEnvironment &env, QWidget *owner = nullptr);

    using TFlow_MasterListChooser::Execute;
    // The persons with a registration in the section; section 0: every
    // person.
    bool ExecuteForSection(int32_t sectionKey);
    // As ExecuteForSection, without the persons whose registration in the
    // section is one of the registration keys (none: nobody is left out).
    // Section 0: every person, the keys not consulted.
    bool ExecuteForSectionExcept(int32_t sectionKey, const TLongList *registrationKeys);

protected:
    QStringList RowTexts(const TQOR_User &person) const override;
    void BeginFill() override;

private:
    // The clubs' initials by key, made at the start of each fill.
    QHash<uint32_t, QString> m_clubInitials;
};

// A track of one organiser: # (key), Name.
class TFlow_ChooseTrack : public TFlow_ChooserOf<TQOR_Track> {
public:
    explicit TFlow_ChooseTrack(const TDialogEnvironment &env, QWidget *owner = nullptr);

    // The organiser's tracks. With master data in the environment the
    // organiser is found there by its key at every fill (one it does not
    // list offers nothing); without, the organiser given is read, which
    // must then stay alive until the chooser is freed. None offers nothing.
    bool Execute(const TQOR_Host *host);
    // The same, without the track of that key in the first fill; every
    // later fill offers it again when it matches. Key 0: none left out.
    bool ExecuteExcept(const TQOR_Host *host, uint32_t trackKey);

protected:
    std::vector<TQOR_Track *> SourceRecords() const override;
    TQOR_Track *FindRecord(uint32_t key) const override;
    QStringList RowTexts(const TQOR_Track &track) const override;

private:
    const TQOR_Host *Host() const;

    const TQOR_Host *m_host = nullptr;
    uint32_t m_hostKey = 0;
};

// A section: # (key), Name, Code.
class TFlow_ChooseSection : public TFlow_MasterListChooser<TQOR_Section, TQOR_SectionList> {
public:
    explicit TFlow_ChooseSection(const TDialogEnvironment &env, QWidget *owner = nullptr);

    // Every section; with leaveOutEventSections only those that the loaded
    // event does not have.
    bool Execute(bool leaveOutEventSections);
    // The sections with a standard rule (rule type 1) whose key is not one
    // of these.
    bool ExecuteExcept(const QList<uint32_t> &sectionKeys);
    // The sections with a rule that is no combination (rule type 3) in
    // which the person of that key has no registration; a key no person has:
    // every such section.
    bool ExecuteUnregistered(uint32_t personKey);
    // For each of the person's registrations in their order but the one of
    // that key: the section of its section key (skipped when there is none).
    bool ExecuteRegistered(const TQOR_User &person, uint32_t registrationKey);

protected:
    QStringList RowTexts(const TQOR_Section &section) const override;
};

// A rule: # (key), Name, Description, Rule Type.
class TFlow_ChooseRule : public TFlow_MasterListChooser<TQOR_Rule, TQOR_RuleList> {
public:
    explicit TFlow_ChooseRule(const TDialogEnvironment &env, QWidget *owner = nullptr);

    // Every rule.
    bool Execute() { return ExecuteExcept(0); }
    // Every rule but the one of that key (0: none).
    bool ExecuteExcept(uint32_t ruleKey);

protected:
    QStringList RowTexts(const TQOR_Rule &rule) const override;
};

// A points scheme: # (key), Name, Description (hidden at first).
class TFlow_ChoosePoint : public TFlow_MasterListChooser<TQOR_P_Scheme, TQOR_P_SchemeList> {
public:
    explicit TFlow_ChoosePoint(const TDialogEnvironment &env, QWidget *owner = nullptr);

protected:
    QStringList RowTexts(const TQOR_P_Scheme &scheme) const override;
};

// A country: # (key), Name, and its one-, two- and three-letter codes.
class TFlow_ChooseCountry : public TFlow_MasterListChooser<TQOR_Country, TQOR_CountryList> {
public:
    explicit TFlow_ChooseCountry(const TDialogEnvironment &env, QWidget *owner = nullptr);

protected:
    QStringList RowTexts(const TQOR_Country &country) const override;
};

// A team: # (key), Name, Location (hidden at first), Country.
class TFlow_ChooseTeam : public TFlow_MasterListChooser<TQOR_Team, TQOR_TeamList> {
public:
    explicit TFlow_ChooseTeam(const TDialogEnvironment &env, QWidget *owner = nullptr);

protected:
    QStringList RowTexts(const TQOR_Team &team) const override;
};

// A club: # (key), Initial, Name, Location.
class TFlow_ChooseClub : public TFlow_MasterListChooser<TQOR_Club, TQOR_ClubList> {
public:
    explicit TFlow_ChooseClub(const TDialogEnvironment &env, QWidget *owner = nullptr);

protected:
    QStringList RowTexts(const TQOR_Club &club) const override;
};

// An association: # (key), Initial, Name, Country.
class TFlow_ChooseBlock : public TFlow_MasterListChooser<TQOR_Block, TQOR_BlockList> {
public:
    explicit TFlow_ChooseBlock(const TDialogEnvironment &env, QWidget *owner = nullptr);

protected:
    QStringList RowTexts(const TQOR_Block &block) const override;
};
