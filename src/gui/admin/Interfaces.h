#pragma once
// The interface settings: the printers the reports go to, the timing decoder
// (which configured entry is active, its link and its serial or network
// settings, its error handling and logging) and the four TCP servers for
// voice, publisher, board and horn clients.
//
// A settings dialog (gui/admin/SettingsDialog.h): dialog id 24, caption text
// 0x3FA, help index 20. The options tree offers the printers, one node per
// decoder type (bound to the decoder entry of that type; the node's picture
// shows whether the entry is active) and the four servers.
//
// The decoder page writes every change into the shown decoder entry at once;
// the page is editable only while no heat runs (race state aborted, prepared
// or idle). Activating an entry deactivates every other one. Save writes the
// servers into the settings file, adds and removes printers in the printer
// list, writes Decoder.ini while the decoder page is editable, saves
// config.ini and parameter.ini and re-applies the server settings; while a
// heat is prepared or nothing runs it also asks the main window to restart
// the decoder. A file that could not be written is named in a message box,
// and the dialog stays modified so that Save can be tried again. Cancel (with
// yes) reads the decoder entries from Decoder.ini again and reloads the page
// values.
//
// What the dialog needs of the rest of the program comes in
// TInterfacesServices; every service has a default that uses the real thing.
//
// Main thread only.

#include "gui/admin/SettingsDialog.h"
#include "model/CommonTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class TApp_PrinterList;
class TDecoder;
class TDecoderList;
struct TCore_InterfaceSettings;

// What the interface settings use of the program. Unset functions take the
// defaults named; unset objects leave their part of the dialog empty.
struct TInterfacesServices {
    // The decoder entries (the decoder manager's list).
    TDecoderList *Decoders = nullptr;
    // The configuration's printer list (Config/Printer/Printers.ini).
    TApp_PrinterList *Printers = nullptr;
    // The names of the printers the system offers, asked once per load.
    // Default: QPrinterInfo::availablePrinterNames.
    std::function<QStringList()> InstalledPrinters;
    // The device paths of the serial ports. Default: ListSerialPorts.
    std::function<QStringList()> SerialPorts;
    // This machine's IPv4 addresses. Default: GetLocalIpAddresses.
    std::function<QStringList()> LocalAddresses;
    // The race state. Default: idle.
    std::function<TRaceState()> RaceState;
    // Saves config.ini; false when it could not be written. The name of the
    // file for the message. Default: nothing to save.
    std::function<bool()> SaveConfig;
    QString ConfigFileName;
    // The database engine's and the client servers' settings applied again.
    // Default: nothing.
    std::function<void()> ApplyEngineSettings;
    // Asks the main window to restart the decoder. Default: posts
    // MainWindowMessage::DecoderSettingsChanged with the dialog id to the
    // environment's message receiver.
    std::function<void()> RequestDecoderRestart;
    // Opens the print settings (printers and default copies) from the form;
    // unset: the link is hidden.
    std::function<void(QWidget *owner)> OpenPrintSettings;
    // The pictures of the shared image list by index.
    TSettingsImageSource Images;
};

// The controls of one server page.
struct TServerPageControls {
    QGroupBox *gbGeneral = nullptr;
    QGroupBox *gbSettings = nullptr;
    QCheckBox *cbActivated = nullptr;
    QComboBox *cbbAddress = nullptr;
    QSpinBox *sedtPort = nullptr;
    QSpinBox *sedtMaxConnections = nullptr;
};

class TGUI_InterfacesDlg : public TGUI_BaseFormDlg {
public:
    // Pages of pcOptions.
    enum TPage { pgLogo, pgPrinters, pgDecoder, pgVoice, pgPublisher, pgBoard, pgHorn, pgCount };
    // Pages of pcInterface: the link kinds.
    enum TInterfacePage { ipSerial, ipUsb, ipTcp };
    // Servers, in the order of their pages.
    enum TServer { svVoice, svPublisher, svBoard, svHorn, svCount };

    explicit TGUI_InterfacesDlg(const TDialogEnvironment &env);

    QTreeWidget *tvOptions;
    QStackedWidget *pcOptions;
    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnClose;

    // Printers.
    QListWidget *clbPrinters;
    QLabel *lblPrintSettings;

    // The decoder.
    QWidget *tsDecoder;
    QGroupBox *gbDecoderGeneral;
    QCheckBox *cbDecoderActivated;
    QPushButton *btnNoiseChart;
    QGroupBox *gbDecoderInterface;
    QRadioButton *rbComInterface;
    QRadioButton *rbUsbInterface;
    QRadioButton *rbTcpIpInterface;
    QGroupBox *gbDecoderSettings;
    QStackedWidget *pcInterface;
    QComboBox *cbDecoderPort;
    QComboBox *cbDecoderBaudRate;
    QSpinBox *sedtDecoderDataBits;
    QSpinBox *sedtDecoderStopBits;
    QComboBox *cbDecoderParity;
    QLineEdit *edtDecoderAddress;
    QSpinBox *sedtDecoderPort;
    QGroupBox *gbDecoderOptions;
    QCheckBox *cbShowSystemMessage;
    QCheckBox *cbIgnoreWrongCRC;
    QCheckBox *cbWatchDog;
    QCheckBox *cbLogCommunication;

    // The servers, by TServer.
    TServerPageControls Servers[svCount];

private:
    QWidget *BuildPrintersPage();
    QWidget *BuildDecoderPage();
    QWidget *BuildServerPage(TServer server);
};

class TFlow_Interfaces : public TFlow_SettingsDialog {
public:
    static constexpr int HelpIndex = 20;
    // Pages of ShowPage.
    static constexpr int PagePrinters = 0;
    static constexpr int PageActiveDecoder = 1;

    // With the default services (none of the program's objects: the
    // application object builds the dialog with its own).
    explicit TFlow_Interfaces(const TDialogEnvironment &env);
    TFlow_Interfaces(const TDialogEnvironment &env, TInterfacesServices services);
    ~TFlow_Interfaces() override;

    void Show() override;
    // The tree with the texts of the new language, and the settings group's
    // caption.
    void Refresh() override;

    // PagePrinters selects the printers node; PageActiveDecoder the first
    // decoder node whose entry is active (none active: nothing is selected
    // and the empty page shows). Then the selected node's page is shown.
    void ShowPage(int page);

    // The entry the decoder page shows (or showed last); none for a node
    // whose type has no entry.
    TDecoder *ShownDecoder() const { return m_decoder; }
    // Opens the noise-level view and waits until it is closed.
    void ShowNoiseLevel();

    TGUI_InterfacesDlg *Form() const { return m_form.get(); }
    const TInterfacesServices &Services() const { return m_services; }

    // The decoder types that have a node, in tree order, with their text ids.
    struct TDecoderNodeType {
        uint8_t Type;
        int TextId;
    };
    static const QList<TDecoderNodeType> &DecoderNodeTypes();

protected:
    void BuildTree() override;
    bool SaveSettings() override;
    void RevertSettings() override;
    int CancelQuestionTextId() const override;
    void PageShown(QTreeWidgetItem *node) override;

private:
    class TDecoderNode;

    void Wire();
    void LoadAll();
    void LoadPrinters();
    void LoadServers();
    void LoadServer(const TServerPageControls &page, const TCore_InterfaceSettings &settings);
    void SaveServer(const TServerPageControls &page, TCore_InterfaceSettings &settings) const;
    // Adds and removes printers of the printer list by the check list; the
    // file name when a write failed, else empty.
    QString SavePrinters();
    void LoadDecoder(TDecoder *entry);
    void FillSerialPorts();
    void ShowInterfaceKind(int interfaceType);
    void UpdateSettingsCaption();
    // The decoder page may be changed in this race state.
    bool DecoderEditable() const;
    TRaceState CurrentRaceState() const;
    // Entries let go of the tree's nodes.
    void DetachDecoderNodes();

    // The activation box and the Noise Chart button of the shown entry: an
    // entry that is only the list's preselection is not chosen yet, and its
    // box offers the choice.
    void ShowActivation(const TDecoder &entry);

    // Change handlers of the decoder page.
    bool CanEditDecoder() const;
    void DecoderActivated(bool checked);
    void InterfaceChosen(int interfaceType);
    void PortChosen(int index);
    void BaudRateEdited(const QString &text);

    TInterfacesServices m_services;
    TOwnedForm<TGUI_InterfacesDlg> m_form;
    QButtonGroup *m_interfaceGroup = nullptr;
    std::vector<std::unique_ptr<TDecoderNode>> m_decoderNodes;
    TDecoder *m_decoder = nullptr;
};
