#pragma once
// The administration of the club transponder sets: a set (table
// transponder_set) holds series (transponder_serie), each series ten
// transponders (transponder) at the positions 1 to 10, each with the code
// the decoder reports and the car number it stands for.
//
// The list and detail pages, New, Save, Cancel and Delete as every
// administration dialog has them (gui/admin/AdminDialog.h), with these
// differences:
// - New stores the new set at once, with its first series and that series'
//   ten transponders; Cancel of a new set deletes it again, and so do
//   closing the dialog and opening it at another set.
// - Adding a series (with its ten transponders) and removing one are stored
//   at once, in every state, and are no change to save or cancel. Remove
//   series takes the series highlighted in the tree and is off while none
//   is.
// - The detail page edits one series at a time: the series tree picks it,
//   and the ten edit pairs (code, car number) show its transponders. What
//   was typed for one series is kept while another one is shown; Save
//   stores the name and every transponder of the set.
// - A set the race engine uses (the loaded event's set, the transponder
//   manager's active set) is never deleted, also not as one of several
//   selected rows. Its row is drawn green.
//
// Every write of one user action is one transaction: the master data in
// memory changes only after it committed. A refused write shows the
// database's error and leaves the dialog as it was.
//
// The dialog keeps keys, not borrowed objects, across a question to the
// user and across an import that reloads the master data: after such a
// reload it takes its sets and series anew by their keys.
//
// Main thread only.

#include "gui/admin/AdminDialog.h"
#include "model/Transponder.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class TGUI_TxAdministrationDlg : public TGUI_AdminDialogDlg {
public:
    // Transponders of a series: positions 1 to PositionCount.
    static constexpr int PositionCount = 10;

    explicit TGUI_TxAdministrationDlg(const TDialogEnvironment &env);

    QGroupBox *pnlHeader2;
    QLabel *lSetName;
    QLineEdit *edtSetName;
    QGroupBox *pnlHeader3;
    QTreeWidget *tvSeries;
    QPushButton *btnAddSerie;
    QPushButton *btnRemoveSerie;
    QLabel *lTransponderNr1;
    QLabel *lVehicle1;
    // The edit pair of each position and its labels; index = position - 1.
    // Named lNr1, edtTxNumer_1, lArrow1, sedtCarNumber_1 and so on.
    std::array<QLabel *, PositionCount> lNr{};
    std::array<QLineEdit *, PositionCount> edtTxNumer{};
    std::array<QLabel *, PositionCount> lArrow{};
    std::array<QSpinBox *, PositionCount> sedtCarNumber{};
};

class TFlow_TransponderAdministration : public TFlow_AdminDialogOf<TQOR_TransponderSet> {
public:
    explicit TFlow_TransponderAdministration(const TDialogEnvironment &env);
    ~TFlow_TransponderAdministration() override;

    TGUI_TxAdministrationDlg *Form() const { return m_form; }

    // The grid's columns, by logical index.
    enum TColumn { colID, colName, colSetNr };

    // Resets and shows the dialog; when the master data has a set of that
    // key, it is the current set and the detail page shows it.
    void ShowTransponderSet(uint32_t setKey);

    // The reset of every administration dialog; the caption names the set
    // of the race engine's current event ("-" for none).
    void ResetState() override;
    void New() override;
    void Save() override;
    void Cancel() override;
    void Delete() override;
    // An import that reloaded the master data: sets and series are taken
    // anew by their keys; what was typed stays while its set is there.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // The series commands of the detail page.
    void AddSerie();
    void RemoveSerie();

    // What the detail page shows and Save stores: the new set in mode 0,
    // the current set otherwise; none when there is none.
    TQOR_TransponderSet *EditedSet() const;
    // The series the edit pairs show; none when none is.
    TQOR_TransponderSerie *CurrentSerie() const;
    // The series highlighted alone in the tree, which Remove series takes;
    // none with none highlighted (a Ctrl+click that takes the node out
    // leaves the current item on it, unmarked).
    TQOR_TransponderSerie *HighlightedSerie() const;

protected:
    // A set the race engine uses cannot be deleted.
    bool CanDelete(const TQOR_TransponderSet &set) const override;
    // Shows the set: its name, its series tree and its first series; none:
    // the detail editors empty and disabled. What was typed is dropped.
    void ShowRecord(TQOR_TransponderSet *set) override;
    void FocusedRowChanged(int row) override;
    void PageChanged(int page) override;
    QWidget *FirstEditor() const override;
    // Closing drops a new set that was not saved, as Cancel does; false
    // when it could not be deleted.
    bool CanClose() override;
    // After the commit of its deletion: the set out of the master data, and
    // out of every event that still points to it.
    void RemoveFromMasterData(TQOR_TransponderSet *set) override;

private:
    // What was typed for one transponder, kept until Save or Cancel.
    struct TTyped {
        QString Number;
        int CarNumber = 0;
    };

    void SetCurrentSet(TQOR_TransponderSet *set);
    // Cancels a new set that was not saved; false when it is still there.
    bool DropNewSet();
    // The tree of the set's series; the series of that key is selected and
    // shown, else the first one.
    void FillSeriesTree(TQOR_TransponderSet &set, uint32_t selectKey = 0);
    // The tree's nodes alone, one per series in the set's order; returns the
    // node of that key, else the first one (none without series).
    QTreeWidgetItem *FillSeriesNodes(const TQOR_TransponderSet &set, uint32_t selectKey);
    // The tree's selected series becomes the current one and is shown; while
    // the set is edited, the pairs are first kept for the series they show.
    void SerieClick();
    // Remove series on exactly while a series is highlighted.
    void UpdateRemoveSerie();
    void ShowSerie(const TQOR_TransponderSerie *serie);
    // The edit pairs into the kept values of the series' transponders.
    void ReadSerie(const TQOR_TransponderSerie &serie);
    void SetSerieEditorsEnabled(bool enabled);
    // The one transponder each edit pair stands for: the first one of its
    // position; none for a position the series lacks.
    std::array<TQOR_Transponder *, TGUI_TxAdministrationDlg::PositionCount>
    TranspondersByPosition(const TQOR_TransponderSerie &serie) const;

    // Inside a transaction: a new series of the set, named for the next
    // ordinal, and its ten transponders stored. The set takes it after the
    // commit. Throws on a database error.
    std::unique_ptr<TQOR_TransponderSerie> StoreNewSerie(const TQOR_TransponderSet &set) const;
    // Inside a transaction: the rows of the set's transponders, series and
    // of the set itself deleted. Throws on a database error.
    static void DeleteSetRows(TQOR_TransponderSet &set);
    // After an import reloaded the master data.
    void MasterDataReloaded();
    // The name of the set of the race engine's current event; "-" for none.
    QString EventSetName() const;

    TGUI_TxAdministrationDlg *m_form;  // borrowed; the base owns it
    // The keys of the current set, of the new set (mode 0) and of the
    // series the edit pairs show.
    uint32_t m_currentKey = 0;
    uint32_t m_newSetKey = 0;
    uint32_t m_serieKey = 0;
    // What was typed, by transponder key.
    std::map<uint32_t, TTyped> m_typed;
    bool m_fillingTree = false;
    // The context of the connections of the detail page.
    std::unique_ptr<QObject> m_wiring;
};
