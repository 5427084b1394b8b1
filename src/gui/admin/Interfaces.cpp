/*
 * Builds the settings dialog for printers, decoders and the four listener servers, and runs it.
 * The form class creates the widgets and their layout, while the controller fills them, reacts to
 * them and writes the values back. Selecting a tree node picks a page; the decoder nodes share a
 * single page, and m_decoder points to the entry it shows. Edits on that page go into the entry at
 * once, whereas printers and server pages are read from their widgets on save, so a cancel has to
 * reload the decoder list before the pages are filled again. Loading runs under a guard, because
 * filling a widget fires the same signals as a user's edit.
 */
#include "gui/admin/Interfaces.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/MainWindowEvents.h"
#include "decoders/DecoderConfig.h"
#include "decoders/DecoderManager.h"
#include "gui/FormControls.h"
#include "gui/admin/NoiseLevel.h"
#include "model/Parameter.h"
#include "reports/PrinterList.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kInterfacesCaption = TextId(0x3FA);
constexpr int kCancelQuestion = TextId(0x444);
// "%s settings": the settings group of the decoder page, with the link's name.
constexpr int kSettingsGroup = TextId(0x486);

// Tree nodes: texts and pictures.
constexpr int kPrintingGroup = TextId(0x4A9);
constexpr int kPrintersNode = TextId(0x48D);
constexpr int kDecoderGroup = TextId(0x48E);
constexpr int kServersGroup = TextId(0x492);
constexpr int kPrintersImage = 49;
constexpr int kVoiceImage = 51;
constexpr int kPublisherImage = 31;
constexpr int kBoardImage = 28;
constexpr int kHornImage = 43;

// The names of the link kinds, by interface type.
constexpr int kLinkNames[] = {TextId(0x402), TextId(0x403), TextId(0x481)};

// One server page: its section of the settings, its node and its texts.
struct TServerPage {
    int NodeText;
    int Image;
    int GeneralGroup;
    int SettingsGroup;
    int Activation;
    // Upper limit of the connections spin box, not a default: the publisher page accepts 0 to 20,
    // the other pages 0 to 10.
    int MaxConnections;
};
// By TGUI_InterfacesDlg::TServer.
const TServerPage kServerPages[] = {
    {TextId(0x4A1), kVoiceImage, TextId(0x472), TextId(0x473), TextId(0x474), 10},
    {TextId(0x495), kPublisherImage, TextId(0x424), TextId(0x425), TextId(0x42F), 20},
    {TextId(0x493), kBoardImage, TextId(0x410), TextId(0x411), TextId(0x42D), 10},
    {TextId(0x494), kHornImage, TextId(0x41A), TextId(0x41B), TextId(0x42E), 10},
};
// Indexed by TServer like kServerPages, so both tables must keep the same order. The name becomes
// part of the widget names: "Voice" gives tsVoiceServer, cbVoiceActivated and sedtVoicePort.
const char *const kServerNames[] = {"Voice", "Publisher", "Board", "Horn"};

// Port 0 is left out because a socket takes it as a request for any free port; 65535 is the
// largest 16-bit port number.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;
// Stored when the text of the baud rate box is not a positive number; see BaudRateEdited.
constexpr int kDefaultBaudRate = 9600;

// One part of an IPv4 address, 0 to 255.
const QString kAddressPart = QStringLiteral("(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)");

// The program has a device class for the decoder type over the link kind.
bool HasDeviceClass(uint8_t interfaceType, uint8_t decoderType) {
    const auto &rows = TDecoder_DefaultFactory::Rows();
    return std::any_of(rows.begin(), rows.end(), [&](const TDecoder_FactoryRow &row) {
        // Both columns must match in the same row: a decoder type that has a device class over
        // another link only does not count.
        return row.InterfaceType == interfaceType && row.DecoderType == decoderType;
    });
}

// The label gets its parent here, and the parent frees it; the form layout that takes it later
// only places it.
QLabel *FieldLabel(QWidget *parent, const char *name, int textId) {
    return Named(new QLabel(parent), name, textId);
}

} // namespace

// ---- TGUI_InterfacesDlg -----------------------------------------------------

TGUI_InterfacesDlg::TGUI_InterfacesDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    // The tree stays between 200 and 260 pixels wide; the stretch factor of the pages gives them
    // the remaining width.
    tvOptions = Named(new QTreeWidget(this), "tvOptions");
    tvOptions->setHeaderHidden(true);
    tvOptions->setColumnCount(1);
    tvOptions->setMinimumWidth(200);
    tvOptions->setMaximumWidth(260);

    pcOptions = Named(new QStackedWidget(this), "pcOptions");
    auto *logo = Named(new QWidget(pcOptions), "tsLogo");
    // The order of these calls fixes the page numbers. The controller selects pages by index
    // through the pg constants, so a page added or moved here needs the same change there.
    pcOptions->addWidget(logo);
    pcOptions->addWidget(BuildPrintersPage());
    pcOptions->addWidget(BuildDecoderPage());
    // The server pages go in by TServer order without a gap, since BuildTree computes their page
    // numbers as pgVoice + server.
    for (int server = 0; server < svCount; ++server)
        pcOptions->addWidget(BuildServerPage(TServer(server)));

    btnSave = Named(new QPushButton(this), "btnSave", TextId(0x73));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(0x66));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(0x6B));

    auto *body = new QHBoxLayout;
    body->addWidget(tvOptions);
    body->addWidget(pcOptions, 1);
    auto *buttons = new QHBoxLayout;
    // The stretch in front of the buttons takes the spare width and pushes them to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    SetPlacement(DialogIds::Interfaces, 760, 520);
    FormCreate();
}

// The list stays empty here. LoadPrinters adds the rows with their check boxes, and the
// constructor puts the returned page into the stack.
QWidget *TGUI_InterfacesDlg::BuildPrintersPage() {
    auto *page = Named(new QWidget(pcOptions), "tsPrinters");
    auto *group = Named(new QGroupBox(page), "gbPrinters", TextId(0x48D));
    clbPrinters = Named(new QListWidget(group), "clbPrinters");
    lblPrintSettings = Named(new QLabel(group), "lblPrintSettings");
    // The text is the link itself; the form setup leaves rich text alone
    // only when it has no text id, so the controller sets it.
    lblPrintSettings->setTextFormat(Qt::RichText);
    // Without these flags the label would not emit linkActivated, the signal through which Wire
    // opens the print settings. The keyboard flag makes the link reachable without a mouse.
    lblPrintSettings->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    auto *inner = new QVBoxLayout(group);
    inner->addWidget(clbPrinters, 1);
    inner->addWidget(lblPrintSettings);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(group);
    return page;
}

// There is one decoder page for the whole group of decoder nodes. LoadDecoder refills it when
// another node is selected, which is why its controls are kept as members.
QWidget *TGUI_InterfacesDlg::BuildDecoderPage() {
    tsDecoder = Named(new QWidget(pcOptions), "tsDecoder");

    gbDecoderGeneral = Named(new QGroupBox(tsDecoder), "gbDecoderGeneral", TextId(0x484));
    cbDecoderActivated = Named(new QCheckBox(gbDecoderGeneral), "cbDecoderActivated", TextId(0x480));
    btnNoiseChart = Named(new QPushButton(gbDecoderGeneral), "btnNoiseChart", TextId(0x487));
    auto *general = new QHBoxLayout(gbDecoderGeneral);
    general->addWidget(cbDecoderActivated);
    general->addStretch(1);
    general->addWidget(btnNoiseChart);

    gbDecoderInterface = Named(new QGroupBox(tsDecoder), "gbDecoderInterface", TextId(0x485));
    // The three buttons get their link codes in Wire, where a button group ties each of them to a
    // value of InterfaceType.
    rbComInterface = Named(new QRadioButton(gbDecoderInterface), "rbComInterface", TextId(0x402));
    rbUsbInterface = Named(new QRadioButton(gbDecoderInterface), "rbUsbInterface", TextId(0x403));
    rbTcpIpInterface = Named(new QRadioButton(gbDecoderInterface), "rbTcpIpInterface", TextId(0x481));
    auto *links = new QHBoxLayout(gbDecoderInterface);
    links->addWidget(rbComInterface);
    links->addWidget(rbUsbInterface);
    links->addWidget(rbTcpIpInterface);
    links->addStretch(1);

    // Its caption names the link kind; the controller sets it.
    gbDecoderSettings = Named(new QGroupBox(tsDecoder), "gbDecoderSettings");
    pcInterface = Named(new QStackedWidget(gbDecoderSettings), "pcInterface");

    auto *serial = Named(new QWidget(pcInterface), "tsSerial");
    cbDecoderPort = Named(new QComboBox(serial), "cbDecoderPort");
    cbDecoderBaudRate = Named(new QComboBox(serial), "cbDecoderBaudRate");
    // Editable, so a rate outside the list can be typed. BaudRateEdited therefore has to cope with
    // text that is not a number.
    cbDecoderBaudRate->setEditable(true);
    cbDecoderBaudRate->addItems({QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                                 QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                                 QStringLiteral("115200")});
    sedtDecoderDataBits = NamedSpinBox(serial, "sedtDecoderDataBits", 5, 8);
    sedtDecoderStopBits = NamedSpinBox(serial, "sedtDecoderStopBits", 0, 2);
    // The index of this box goes unchanged to SetParity and comes back from GetParity. An item
    // inserted or sorted in would shift the meaning of stored values: index 0 is Even, index 2 is
    // None.
    cbDecoderParity = Named(new QComboBox(serial), "cbDecoderParity");
    // In the order of the stored parity index.
    cbDecoderParity->addItems({QStringLiteral("Even"), QStringLiteral("Mark"), QStringLiteral("None"),
                               QStringLiteral("Odd"), QStringLiteral("Space")});
    auto *serialForm = new QFormLayout(serial);
    serialForm->addRow(FieldLabel(serial, "lblDecoderPort", TextId(0x406)), cbDecoderPort);
    serialForm->addRow(FieldLabel(serial, "lblDecoderBaudRate", TextId(0x407)), cbDecoderBaudRate);
    serialForm->addRow(FieldLabel(serial, "lblDecoderDataBits", TextId(0x408)), sedtDecoderDataBits);
    serialForm->addRow(FieldLabel(serial, "lblDecoderStopBits", TextId(0x409)), sedtDecoderStopBits);
    serialForm->addRow(FieldLabel(serial, "lblDecoderParity", TextId(0x40A)), cbDecoderParity);

    // This page has no fields, but it must exist: the interface type serves as index into the
    // stack, and without the page TCP would slip to the wrong position.
    auto *usb = Named(new QWidget(pcInterface), "tsUsb");

    auto *tcp = Named(new QWidget(pcInterface), "tsTcpIp");
    edtDecoderAddress = Named(new QLineEdit(tcp), "edtDecoderAddress");
    const QString address = QStringList(4, kAddressPart).join(QStringLiteral("\\."));
    edtDecoderAddress->setValidator(new QRegularExpressionValidator(QRegularExpression(address), edtDecoderAddress));
    sedtDecoderPort = NamedSpinBox(tcp, "sedtDecoderPort", kLowestPort, kHighestPort);
    auto *tcpForm = new QFormLayout(tcp);
    tcpForm->addRow(FieldLabel(tcp, "lblDecoderAddress", TextId(0x482)), edtDecoderAddress);
    tcpForm->addRow(FieldLabel(tcp, "lblDecoderTcpPort", TextId(0x483)), sedtDecoderPort);

    // Serial, USB, TCP is also the order of kLinkNames and of the interface type values.
    // ShowInterfaceKind uses the type directly as page index, so the three must change together.
    pcInterface->addWidget(serial);
    pcInterface->addWidget(usb);
    pcInterface->addWidget(tcp);
    auto *settings = new QVBoxLayout(gbDecoderSettings);
    settings->addWidget(pcInterface);

    gbDecoderOptions = Named(new QGroupBox(tsDecoder), "gbDecoderOptions", TextId(0x4AB));
    cbShowSystemMessage = Named(new QCheckBox(gbDecoderOptions), "cbShowSystemMessage", TextId(0x4AC));
    cbIgnoreWrongCRC = Named(new QCheckBox(gbDecoderOptions), "cbIgnoreWrongCRC", TextId(0x4AD));
    cbWatchDog = Named(new QCheckBox(gbDecoderOptions), "cbWatchDog", TextId(0x4B7));
    cbLogCommunication = Named(new QCheckBox(gbDecoderOptions), "cbLogCommunication", TextId(0x4B2));
    auto *options = new QVBoxLayout(gbDecoderOptions);
    options->addWidget(cbShowSystemMessage);
    options->addWidget(cbIgnoreWrongCRC);
    options->addWidget(cbWatchDog);
    options->addWidget(cbLogCommunication);

    auto *layout = new QVBoxLayout(tsDecoder);
    layout->addWidget(gbDecoderGeneral);
    layout->addWidget(gbDecoderInterface);
    layout->addWidget(gbDecoderSettings);
    layout->addWidget(gbDecoderOptions);
    layout->addStretch(1);
    return tsDecoder;
}

// The server pages differ only in their texts, the connection limit and the widget names, which
// come from the two tables above. The controls are kept in Servers[server], where the controller
// loads and saves them by the same index.
QWidget *TGUI_InterfacesDlg::BuildServerPage(TServer server) {
    const TServerPage &texts = kServerPages[server];
    const QByteArray name = kServerNames[server];
    TServerPageControls &c = Servers[server];
    // The temporary QByteArray lives until the end of the statement, so the pointer from
    // constData() is valid during the call and no longer. The same holds for the other names built
    // this way below.
    auto *page = Named(new QWidget(pcOptions), QByteArray("ts" + name + "Server").constData());
    c.gbGeneral = Named(new QGroupBox(page), QByteArray("gb" + name + "General").constData(), texts.GeneralGroup);
    c.cbActivated = Named(new QCheckBox(c.gbGeneral), QByteArray("cb" + name + "Activated").constData(),
                          texts.Activation);
    auto *general = new QVBoxLayout(c.gbGeneral);
    general->addWidget(c.cbActivated);

    c.gbSettings = Named(new QGroupBox(page), QByteArray("gb" + name + "Settings").constData(), texts.SettingsGroup);
    c.cbbAddress = Named(new QComboBox(c.gbSettings), QByteArray("cbb" + name + "Address").constData());
    // Editable, so an address can be entered that the machine does not list at the moment.
    c.cbbAddress->setEditable(true);
    c.sedtPort = NamedSpinBox(c.gbSettings, QByteArray("sedt" + name + "Port").constData(), kLowestPort, kHighestPort);
    c.sedtMaxConnections =
        NamedSpinBox(c.gbSettings, QByteArray("sedt" + name + "MaxConnections").constData(), 0, texts.MaxConnections);
    auto *form = new QFormLayout(c.gbSettings);
    form->addRow(FieldLabel(c.gbSettings, QByteArray("lbl" + name + "Address").constData(), TextId(0x426)),
                 c.cbbAddress);
    form->addRow(FieldLabel(c.gbSettings, QByteArray("lbl" + name + "Port").constData(), TextId(0x427)), c.sedtPort);
    form->addRow(FieldLabel(c.gbSettings, QByteArray("lbl" + name + "MaxConnections").constData(), TextId(0x428)),
                 c.sedtMaxConnections);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(c.gbGeneral);
    layout->addWidget(c.gbSettings);
    layout->addStretch(1);
    return page;
}

// ---- The decoder nodes ------------------------------------------------------

// The tree node of a decoder entry as the entry sees it.
class TFlow_Interfaces::TDecoderNode : public IDecoder_TreeNode {
public:
    // Owns neither the dialog nor the tree item. The object may be used only as long as the item
    // exists, so DetachDecoderNodes has to run before the tree is cleared.
    TDecoderNode(const TFlow_Interfaces &dialog, QTreeWidgetItem *node) : m_dialog(dialog), m_node(node) {}
    // A tree node shows a single picture, so the second index is ignored.
    void SetImages(int imageIndex, int) override { m_dialog.SetNodeImage(m_node, imageIndex); }
    QTreeWidgetItem *Node() const { return m_node; }

private:
    const TFlow_Interfaces &m_dialog;
    QTreeWidgetItem *m_node;
};

// The list is built on the first call and shared afterwards. Its order is the order of the nodes
// in the tree, and ShowPage depends on it when it looks for the first active decoder.
const QList<TFlow_Interfaces::TDecoderNodeType> &TFlow_Interfaces::DecoderNodeTypes() {
    static const QList<TDecoderNodeType> types = {
        {DecoderKind::kAMB20, TextId(0x4A5)},       {DecoderKind::kAMBrc, TextId(0x4A6)},
        {DecoderKind::kAMBrc3, TextId(0x4A7)},      {DecoderKind::kAMBrc4, TextId(0x4B6)},
        {DecoderKind::kRobiLap, TextId(0x4A8)},     {DecoderKind::kKyoshoLapZ, TextId(0x4BB)},
        {DecoderKind::kKyoshoICTag, TextId(0x4BC)}, {DecoderKind::kGiroZ, TextId(0x4BD)},
        {DecoderKind::kHaVisRFID, TextId(0x4BE)},   {DecoderKind::kRfLapCounter, TextId(0x4BF)},
        {DecoderKind::kSPRacing, TextId(0x4C0)},    {DecoderKind::kILap, TextId(0x4C1)},
    };
    return types;
}

// ---- TFlow_Interfaces -------------------------------------------------------

TFlow_Interfaces::TFlow_Interfaces(const TDialogEnvironment &env) : TFlow_Interfaces(env, TInterfacesServices()) {}

// Services left empty by the caller get a default here if the platform or the program can supply
// one: printers, serial ports, local addresses and the restart message. The others may stay empty
// and are tested where they are used.
TFlow_Interfaces::TFlow_Interfaces(const TDialogEnvironment &env, TInterfacesServices services)
    : TFlow_SettingsDialog(env), m_services(std::move(services)) {
    SetDialogId(DialogIds::Interfaces);
    if (!m_services.InstalledPrinters)
        m_services.InstalledPrinters = [] { return QPrinterInfo::availablePrinterNames(); };
    if (!m_services.SerialPorts) {
        m_services.SerialPorts = [] {
            QStringList ports;
            ListSerialPorts(ports);
            return ports;
        };
    }
    if (!m_services.LocalAddresses)
        m_services.LocalAddresses = [] { return GetLocalIpAddresses(); };
    if (!m_services.RequestDecoderRestart) {
        // The lambda copies the pointer instead of referring to env, which is a reference
        // parameter and may be gone by the time a save calls the service.
        QObject *receiver = env.MessageReceiver;
        m_services.RequestDecoderRestart = [receiver] {
            PostMainWindowMessage(receiver, MainWindowMessage::DecoderSettingsChanged, DialogIds::Interfaces);
        };
    }
    if (m_services.Images)
        SetImageSource(m_services.Images);

    // The form has to exist before its controls can be handed to the base class and before Wire
    // can connect them.
    m_form.reset(new TGUI_InterfacesDlg(env));
    TGUI_InterfacesDlg &f = *m_form.get();
    AttachSettingsForm(&f, f.tvOptions, f.pcOptions, f.btnSave, f.btnClose, f.btnCancel);
    Wire();
}

// The body runs before the members are destroyed, so the form, its tree items and the decoder
// nodes still exist during both calls. The decoder list must be alive here too, because its
// entries are walked.
TFlow_Interfaces::~TFlow_Interfaces() {
    // Nothing the form does while it is freed reaches this controller.
    DetachSettingsForm();
    // The decoder list outlives the dialog: its entries must not keep the
    // nodes of a tree that goes now.
    DetachDecoderNodes();
}

void TFlow_Interfaces::Wire() {
    TGUI_InterfacesDlg &f = *m_form.get();
    // The form is the context of the connections made here: Qt drops them when the form is
    // destroyed, so no lambda is called for a form that is gone.
    QObject *context = &f;

    // The button ids are the link codes themselves. A toggled id can thus be stored as
    // InterfaceType unchanged, and LoadDecoder finds the button to check by the stored type.
    m_interfaceGroup = new QButtonGroup(&f);
    m_interfaceGroup->addButton(f.rbComInterface, DecoderLink::kSerial);
    m_interfaceGroup->addButton(f.rbUsbInterface, DecoderLink::kUsbHid);
    m_interfaceGroup->addButton(f.rbTcpIpInterface, DecoderLink::kTcp);
    // Switching from serial to TCP sends two signals, one for the button going off and one for the
    // button going on. Only the second names the new choice.
    QObject::connect(m_interfaceGroup, &QButtonGroup::idToggled, context, [this](int id, bool checked) {
        if (checked)
            InterfaceChosen(id);
    });

    QObject::connect(f.cbDecoderActivated, &QCheckBox::toggled, context, [this](bool on) { DecoderActivated(on); });
    QObject::connect(f.cbDecoderPort, &QComboBox::currentIndexChanged, context, [this](int index) { PortChosen(index); });
    // editTextChanged covers both ways of setting a rate, typing it and picking one from the list,
    // since picking changes the edit text as well.
    QObject::connect(f.cbDecoderBaudRate, &QComboBox::editTextChanged, context,
                     [this](const QString &text) { BaudRateEdited(text); });

    // The remaining fields of the entry, each written as it changes.
    const auto edit = [this](auto write) {
        // Turns a small setter into a slot. The value parameter is generic, so the same wrapper
        // serves int, bool and QString signals. m_decoder is read when the signal arrives, not
        // when the connection is made, so one connection serves whichever entry the page shows.
        return [this, write](auto value) {
            if (CanEditDecoder())
                write(*m_decoder, value);
        };
    };
    QObject::connect(f.sedtDecoderDataBits, &QSpinBox::valueChanged, context,
                     edit([](TDecoder &d, int value) { d.SetDataBits(value); }));
    QObject::connect(f.sedtDecoderStopBits, &QSpinBox::valueChanged, context,
                     edit([](TDecoder &d, int value) { d.SetStopBits(value); }));
    QObject::connect(f.cbDecoderParity, &QComboBox::currentIndexChanged, context,
                     edit([](TDecoder &d, int index) { d.SetParity(index); }));
    QObject::connect(f.edtDecoderAddress, &QLineEdit::textChanged, context,
                     edit([](TDecoder &d, const QString &text) { d.SetAddress(text); }));
    QObject::connect(f.sedtDecoderPort, &QSpinBox::valueChanged, context,
                     edit([](TDecoder &d, int value) { d.Port = value; }));
    QObject::connect(f.cbShowSystemMessage, &QCheckBox::toggled, context,
                     edit([](TDecoder &d, bool on) { d.ShowSystemMessage = on; }));
    QObject::connect(f.cbIgnoreWrongCRC, &QCheckBox::toggled, context,
                     edit([](TDecoder &d, bool on) { d.IgnoreWrongCRC = on; }));
    QObject::connect(f.cbWatchDog, &QCheckBox::toggled, context, edit([](TDecoder &d, bool on) { d.WatchDog = on; }));
    QObject::connect(f.cbLogCommunication, &QCheckBox::toggled, context,
                     edit([](TDecoder &d, bool on) { d.LogCommunication = on; }));

    QObject::connect(f.btnNoiseChart, &QPushButton::clicked, context, [this] { ShowNoiseLevel(); });
    // The link's target is a mere placeholder and is ignored; the service gets the form.
    QObject::connect(f.lblPrintSettings, &QLabel::linkActivated, context, [this] {
        if (m_services.OpenPrintSettings)
            m_services.OpenPrintSettings(m_form.get());
    });
}

void TFlow_Interfaces::Show() {
    TGUI_InterfacesDlg &f = *m_form.get();
    f.SetCaptionKey(kInterfacesCaption, HelpIndex);
    // The link is hidden when there is no service that could open the print settings.
    f.lblPrintSettings->setVisible(bool(m_services.OpenPrintSettings));
    // The text goes into rich text, so it is escaped first; otherwise an ampersand or an angle
    // bracket in a translation would be read as markup.
    f.lblPrintSettings->setText(QStringLiteral("<a href=\"#\" style=\"text-decoration:none\">%1</a>")
                                    .arg(f.GetText(TextId(0x4AA)).toHtmlEscaped()));
    HookSettingsControls();
    {
        // The ports come first: LoadDecoder looks up the entry's port in that list, and filling it
        // later would clear the choice again. LoadAll and LoadDecoder open guards of their own
        // inside this one, so guards have to nest.
        TLoadingGuard loading(*this);
        FillSerialPorts();
        RebuildTree();
        LoadAll();
    }
    SetShown(true);
    // Marked clean after the fields are filled and before the form appears, so the loaded values
    // are the starting point for the user's changes.
    MarkClean();
    f.ShowForm();
}

// The settings caption and the link text are composed by this controller, so they have to be set
// again here when the language changes. That part is skipped while the dialog does not count as
// shown, which SaveSettings uses around ApplyLanguageToAll.
void TFlow_Interfaces::Refresh() {
    TFlow_SettingsDialog::Refresh();
    if (!IsShown())
        return;
    UpdateSettingsCaption();
    m_form->lblPrintSettings->setText(QStringLiteral("<a href=\"#\" style=\"text-decoration:none\">%1</a>")
                                          .arg(m_form->GetText(TextId(0x4AA)).toHtmlEscaped()));
}

int TFlow_Interfaces::CancelQuestionTextId() const {
    return kCancelQuestion;
}

// ---- The tree ---------------------------------------------------------------

void TFlow_Interfaces::DetachDecoderNodes() {
    // Entries are detached only if they still point to a node of this dialog. An entry that has
    // been given another node since keeps it.
    if (m_services.Decoders) {
        for (int i = 0; i < m_services.Decoders->Count(); ++i) {
            TDecoder *entry = m_services.Decoders->Get(i);
            const bool ours = std::any_of(m_decoderNodes.begin(), m_decoderNodes.end(),
                                          [entry](const auto &node) { return entry->TreeNode() == node.get(); });
            if (ours)
                entry->AttachTreeNode(nullptr);
        }
    }
    // Last, because the entries hold raw pointers to these objects until the loop above has taken
    // them back.
    m_decoderNodes.clear();
}

// The decoder nodes are detached before ClearTree, as they hold pointers to tree items that do not
// survive it.
void TFlow_Interfaces::BuildTree() {
    DetachDecoderNodes();
    ClearTree();
    // Group nodes have no page of their own and show the logo page.
    QTreeWidgetItem *printing = AddGroupNode(kPrintingGroup, TGUI_InterfacesDlg::pgLogo);
    AddPageNode(printing, kPrintersNode, TGUI_InterfacesDlg::pgPrinters, kPrintersImage);

    QTreeWidgetItem *decoders = AddGroupNode(kDecoderGroup, TGUI_InterfacesDlg::pgLogo);
    for (const TDecoderNodeType &type : DecoderNodeTypes()) {
        // The decoder type is stored as the node's data; PageShown and ShowPage read it back to
        // find the entry. The node starts with the inactive picture, which an attached entry can
        // replace through SetImages.
        QTreeWidgetItem *node =
            AddPageNode(decoders, type.TextId, TGUI_InterfacesDlg::pgDecoder, kDecoderInactiveImage, int(type.Type));
        // A type without an entry keeps its node in the tree, but gets no decoder node object.
        // Selecting it shows a disabled page.
        TDecoder *entry = m_services.Decoders ? m_services.Decoders->FindByType(type.Type) : nullptr;
        if (!entry || !node)
            continue;
        // Held by unique_ptr so that each object keeps its address when the container grows; the
        // entry stores the raw pointer passed to it in the next step.
        m_decoderNodes.push_back(std::make_unique<TDecoderNode>(*this, node));
        entry->AttachTreeNode(m_decoderNodes.back().get());
    }

    QTreeWidgetItem *servers = AddGroupNode(kServersGroup, TGUI_InterfacesDlg::pgLogo);
    for (int server = 0; server < TGUI_InterfacesDlg::svCount; ++server) {
        const TServerPage &page = kServerPages[server];
        // The page number is computed: the server with index 0 gets pgVoice, the one with index 3
        // gets pgVoice + 3.
        AddPageNode(servers, page.NodeText, TGUI_InterfacesDlg::pgVoice + server, page.Image);
    }
}

// Selects the node for the requested page. If there is none, for example because no decoder is
// active or the decoder list is missing, the selection is cleared and the logo page appears.
void TFlow_Interfaces::ShowPage(int page) {
    QTreeWidgetItem *target = nullptr;
    if (page == PagePrinters) {
        target = FindNodeByPage(TGUI_InterfacesDlg::pgPrinters);
    } else if (page == PageActiveDecoder && m_services.Decoders) {
        // The decoder nodes in tree order: the first with an active entry.
        for (const auto &node : m_decoderNodes) {
            // The data holds the type as an int; FindByType wants the 8-bit value it was made from
            // in BuildTree.
            const TDecoder *entry = m_services.Decoders->FindByType(uint8_t(DataOf(node->Node()).toInt()));
            if (entry && entry->Active()) {
                target = node->Node();
                break;
            }
        }
    }
    if (target) {
        SelectNode(target);
        return;
    }
    if (QTreeWidget *tree = OptionsTree()) {
        // The tree's signals are held back while the selection is cleared, so that the page does
        // not change halfway. The page is then set directly and ShowSelectedPage is called once.
        const QSignalBlocker blocker(tree);
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
    }
    m_form->pcOptions->setCurrentIndex(TGUI_InterfacesDlg::pgLogo);
    ShowSelectedPage();
}

// Only the decoder page has work to do here, since LoadAll fills the printer and server pages in
// advance. The noise button is hidden first, and ShowActivation brings it back for an active
// entry.
void TFlow_Interfaces::PageShown(QTreeWidgetItem *node) {
    TGUI_InterfacesDlg &f = *m_form.get();
    f.btnNoiseChart->setVisible(false);
    if (!node)
        return;
    if (PageOf(node) != TGUI_InterfacesDlg::pgDecoder)
        return;
    // A null entry is passed on deliberately: LoadDecoder then disables the page.
    LoadDecoder(m_services.Decoders ? m_services.Decoders->FindByType(uint8_t(DataOf(node).toInt())) : nullptr);
}

// ---- Loading ----------------------------------------------------------------

TRaceState TFlow_Interfaces::CurrentRaceState() const {
    // Without a race state service the state counts as idle, which permits both editing and the
    // decoder restart.
    return m_services.RaceState ? m_services.RaceState() : TRaceState::rsIdle;
}

bool TFlow_Interfaces::DecoderEditable() const {
    const TRaceState state = CurrentRaceState();
    // An aborted race permits editing and saving the decoders, but SaveSettings leaves this state
    // out when it decides on the restart.
    return state == TRaceState::rsAborted || state == TRaceState::rsPrepared || state == TRaceState::rsIdle;
}

bool TFlow_Interfaces::CanEditDecoder() const {
    // The test that guards writes into an entry: the change must not come from loading, there must
    // be an entry, and the race state must permit it. The state is asked anew for each change, as
    // it can change while the dialog is open.
    return !IsLoading() && m_decoder && DecoderEditable();
}

void TFlow_Interfaces::LoadAll() {
    TLoadingGuard loading(*this);
    LoadPrinters();
    // The decoder page is refilled only if one of its nodes is selected. Otherwise it is loaded
    // when the user selects such a node.
    if (QTreeWidgetItem *node = m_form->tvOptions->currentItem(); node && PageOf(node) == TGUI_InterfacesDlg::pgDecoder)
        PageShown(node);
    LoadServers();
}

void TFlow_Interfaces::LoadPrinters() {
    QListWidget *list = m_form->clbPrinters;
    list->clear();
    const QStringList installed = m_services.InstalledPrinters ? m_services.InstalledPrinters() : QStringList();
    // Only installed printers get a row. A printer in the stored list that is not installed now is
    // therefore not shown, and SavePrinters, which walks the rows, leaves it in the list.
    for (const QString &name : installed) {
        // Passing the list as parent also appends the item, so no separate addItem is needed.
        auto *item = new QListWidgetItem(name, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool chosen = m_services.Printers && m_services.Printers->ContainsPrinter(name);
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    }
}

void TFlow_Interfaces::LoadServers() {
    const TCore_Parameter *parameter = Environment().Parameter;
    // Without parameters the server pages stay as they are; SaveSettings skips them under the same
    // condition.
    if (!parameter)
        return;
    // In TServer order, so that index and page belong together. SaveSettings has the same table
    // for writing.
    const TCore_InterfaceSettings *settings[] = {&parameter->VoiceInterface, &parameter->PublisherInterface,
                                                 &parameter->BoardInterface, &parameter->HornInterface};
    for (int server = 0; server < TGUI_InterfacesDlg::svCount; ++server) {
        LoadServer(m_form->Servers[server], *settings[server]);
    }
}

void TFlow_Interfaces::LoadServer(const TServerPageControls &page, const TCore_InterfaceSettings &settings) {
    page.cbActivated->setChecked(settings.Activated);
    // The spin boxes limit what they are given to their range: a stored maximum of 25 connections
    // appears as 10 on a page with that limit, and a save then writes 10.
    page.sedtPort->setValue(settings.ListenerPort);
    page.sedtMaxConnections->setValue(settings.MaxConnections);
    const QStringList local = m_services.LocalAddresses ? m_services.LocalAddresses() : QStringList();
    page.cbbAddress->clear();
    page.cbbAddress->addItems(local);
    // Set after the items, because adding items to an empty combo box selects the first one and
    // puts its text into the edit field.
    page.cbbAddress->setEditText(TCore_Parameter::SelectListenerAddress(settings.ListenerAddress.trimmed(), local));
}

void TFlow_Interfaces::FillSerialPorts() {
    // Sorted as text, so COM10 comes before COM2.
    QStringList ports = m_services.SerialPorts ? m_services.SerialPorts() : QStringList();
    ports.removeDuplicates();
    ports.sort();
    QComboBox *box = m_form->cbDecoderPort;
    const QSignalBlocker blocker(box);
    box->clear();
    // The path is stored as text and as data. PortChosen and LoadDecoder work with the data.
    for (const QString &port : ports)
        box->addItem(port, port);
}

// Makes the entry the target of later edits and fills the page from it. With a null entry the
// fields keep their previous contents, but the page is disabled and CanEditDecoder refuses
// changes.
void TFlow_Interfaces::LoadDecoder(TDecoder *entry) {
    TGUI_InterfacesDlg &f = *m_form.get();
    m_decoder = entry;
    // A node without entry shows the page with nothing to change.
    f.tsDecoder->setEnabled(entry && DecoderEditable());
    if (!entry)
        return;
    // The setters below fire the signals connected in Wire. Without the guard they would write
    // into the entry while it is still being read.
    TLoadingGuard loading(*this);
    ShowActivation(*entry);
    // The entry's flags offer a link kind, and so does a device class of the
    // program for it: the default entries carry the serial flag alone.
    const uint8_t type = entry->DecoderType;
    f.rbComInterface->setEnabled(entry->ComInterface || HasDeviceClass(DecoderLink::kSerial, type));
    f.rbUsbInterface->setEnabled(entry->UsbInterface || HasDeviceClass(DecoderLink::kUsbHid, type));
    f.rbTcpIpInterface->setEnabled(entry->TcpInterface || HasDeviceClass(DecoderLink::kTcp, type));
    if (QAbstractButton *radio = m_interfaceGroup->button(entry->InterfaceType)) {
        // This also triggers InterfaceChosen, which returns at once during loading. The matching
        // settings page is therefore selected explicitly further down.
        radio->setChecked(true);
    } else {
        // No link kind: none of the three is checked.
        m_interfaceGroup->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for this loop and restored after it.
        for (QAbstractButton *button : m_interfaceGroup->buttons())
            button->setChecked(false);
        m_interfaceGroup->setExclusive(true);
    }
    ShowInterfaceKind(entry->InterfaceType);

    int port = f.cbDecoderPort->findData(entry->SerialPortName());
    // Only a port stored by name is added. An entry with an empty PortName falls through to the
    // choice of index below.
    if (port < 0 && !entry->PortName.isEmpty()) {
        // A device the user named stays his choice while the machine does not
        // list it (unplugged, or a link such as a udev name): the page shows
        // the device the decoder opens, not another port.
        const QSignalBlocker blocker(f.cbDecoderPort);
        f.cbDecoderPort->addItem(entry->PortName, entry->PortName);
        // addItem appends, so the new port has the last index: with three ports listed before,
        // that is 3.
        port = f.cbDecoderPort->count() - 1;
    }
    // An unknown port falls back to the first item, or to -1, no selection, when the list is
    // empty. This affects the display alone, as PortChosen stores nothing during loading.
    f.cbDecoderPort->setCurrentIndex(port >= 0 ? port : (f.cbDecoderPort->count() > 0 ? 0 : -1));
    f.cbDecoderBaudRate->setEditText(QString::number(entry->BaudRate));
    f.sedtDecoderDataBits->setValue(entry->GetDataBits());
    f.sedtDecoderStopBits->setValue(entry->GetStopBits());
    f.cbDecoderParity->setCurrentIndex(entry->GetParity());
    f.edtDecoderAddress->setText(entry->Address());
    f.sedtDecoderPort->setValue(entry->Port);
    f.cbShowSystemMessage->setChecked(entry->ShowSystemMessage);
    f.cbIgnoreWrongCRC->setChecked(entry->IgnoreWrongCRC);
    f.cbWatchDog->setChecked(entry->WatchDog);
    f.cbLogCommunication->setChecked(entry->LogCommunication);
}

// A type outside serial to TCP leaves the current settings page in place. The caption is updated
// in either case.
void TFlow_Interfaces::ShowInterfaceKind(int interfaceType) {
    if (interfaceType >= TGUI_InterfacesDlg::ipSerial && interfaceType <= TGUI_InterfacesDlg::ipTcp)
        m_form->pcInterface->setCurrentIndex(interfaceType);
    UpdateSettingsCaption();
}

// Takes the link from the page on display and not from the entry, so that the caption always fits
// the visible fields. Page 2, for example, gives text 0x481, the same text as on the TCP radio
// button.
void TFlow_Interfaces::UpdateSettingsCaption() {
    TGUI_InterfacesDlg &f = *m_form.get();
    const int link = f.pcInterface->currentIndex();
    const QString name = link >= 0 && link < 3 ? f.GetText(kLinkNames[link]) : QString();
    f.gbDecoderSettings->setTitle(FormatCaption(QStringLiteral(" %1 ").arg(f.GetText(kSettingsGroup)), {name}));
}

// ---- Changes of the decoder page --------------------------------------------

void TFlow_Interfaces::DecoderActivated(bool checked) {
    if (!CanEditDecoder() || !m_services.Decoders)
        return;
    // Only ticking changes the decoder list. After either change ShowActivation sets the box from
    // the entry, so the display follows the stored state.
    if (checked) {
        // Only one entry runs: this one, from now on; the tree shows it.
        m_services.Decoders->SetActiveType(m_decoder->DecoderType);
    }
    // An entry is switched off only by activating another one.
    ShowActivation(*m_decoder);
}

void TFlow_Interfaces::ShowActivation(const TDecoder &entry) {
    TGUI_InterfacesDlg &f = *m_form.get();
    // An entry that is active merely by default does not count as chosen: its box stays unticked
    // and enabled, so the user can still choose it expressly. A chosen entry is ticked and locked.
    // The noise button depends on Active() alone and so appears in both cases.
    const bool chosen = entry.Active() && !(m_services.Decoders && m_services.Decoders->ActiveByDefault());
    // Without the blocker setChecked would call DecoderActivated, which calls this method again.
    const QSignalBlocker blocker(f.cbDecoderActivated);
    f.cbDecoderActivated->setChecked(chosen);
    f.cbDecoderActivated->setEnabled(!chosen);
    f.btnNoiseChart->setVisible(entry.Active());
}

void TFlow_Interfaces::InterfaceChosen(int interfaceType) {
    if (IsLoading() || !m_decoder)
        return;
    // If a race has started since the page was loaded, the entry keeps its link kind, while the
    // page still follows the radio button.
    if (CanEditDecoder())
        m_decoder->InterfaceType = uint8_t(interfaceType);
    ShowInterfaceKind(interfaceType);
}

void TFlow_Interfaces::PortChosen(int index) {
    if (!CanEditDecoder())
        return;
    // Index -1 means no selection and gives an empty path, which is handled like an item without
    // data.
    const QString path = index >= 0 ? m_form->cbDecoderPort->itemData(index).toString() : QString();
    if (path.isEmpty()) {
        // No port chosen: the first serial port.
        m_decoder->PortName.clear();
        m_decoder->ComPort = 1;
        return;
    }
    // The path is what identifies the port. ComPort follows only if the path yields a number above
    // 0; otherwise it keeps its former value.
    m_decoder->PortName = path;
    // Older readers of the file know the COM number only.
    if (const int number = PortNumberOf(path); number > 0)
        m_decoder->ComPort = number;
}

void TFlow_Interfaces::BaudRateEdited(const QString &text) {
    if (!CanEditDecoder())
        return;
    bool ok = false;
    const int rate = text.trimmed().toInt(&ok);
    // Runs with each change of the text, so half-typed values come through here. " 19200 " gives
    // 19200; an empty text, "abc", "0", "-5" or a number too large for int gives 9600.
    m_decoder->BaudRate = ok && rate > 0 ? rate : kDefaultBaudRate;
}

// ---- Save and Cancel ----------------------------------------------------------

void TFlow_Interfaces::SaveServer(const TServerPageControls &page, TCore_InterfaceSettings &settings) const {
    settings.Activated = page.cbActivated->isChecked();
    settings.ListenerPort = page.sedtPort->value();
    // Takes the text of the edit field, which may be a typed address and not one of the listed
    // items.
    settings.ListenerAddress = page.cbbAddress->currentText().trimmed();
    settings.MaxConnections = page.sedtMaxConnections->value();
}

// Brings the stored printer list in line with the check boxes, touching only printers whose state
// differs. Returns an empty string on success or when there is no list, and the file name after a
// failure, for the message in SaveSettings.
QString TFlow_Interfaces::SavePrinters() {
    TApp_PrinterList *printers = m_services.Printers;
    if (!printers)
        return QString();
    bool written = true;
    const QListWidget *list = m_form->clbPrinters;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        const QString name = item->text();
        const bool chosen = item->checkState() == Qt::Checked;
        // The call stands to the left of "&& written" so that it runs even after an earlier
        // failure. With the operands swapped, one failed printer would keep the later ones from
        // being processed.
        if (!chosen && printers->ContainsPrinter(name))
            written = printers->RemoveByName(name) && written;
        else if (chosen && !printers->ContainsPrinter(name))
            written = printers->AddPrinter(name) >= 0 && written;
    }
    return written ? QString() : printers->FileName();
}

// Carries on after a failure: each part gets its turn, the names of the files that could not be
// written are collected, and a single message reports them at the end. The result is true only if
// that list is empty.
bool TFlow_Interfaces::SaveSettings() {
    TGUI_InterfacesDlg &f = *m_form.get();
    f.SetBusyCursor(1);
    const TRaceState state = CurrentRaceState();
    // Narrower than DecoderEditable: after an aborted race the decoder entries are saved, but no
    // restart is requested.
    const bool restart = state == TRaceState::rsPrepared || state == TRaceState::rsIdle;
    QStringList failed;

    TCore_Parameter *parameter = Environment().Parameter;
    // This only moves the server values from the widgets into the parameter object; they reach the
    // file with parameter->Save() further down.
    if (parameter) {
        TCore_InterfaceSettings *settings[] = {&parameter->VoiceInterface, &parameter->PublisherInterface,
                                               &parameter->BoardInterface, &parameter->HornInterface};
        for (int server = 0; server < TGUI_InterfacesDlg::svCount; ++server)
            SaveServer(f.Servers[server], *settings[server]);
    }
    if (const QString printers = SavePrinters(); !printers.isEmpty())
        failed << printers;
    // The decoder entries could be changed on the page in these states, so
    // they are written in each of them.
    if (DecoderEditable() && m_services.Decoders && !m_services.Decoders->SaveAll())
        failed << m_services.Decoders->FileName();
    // The fallback name serves the message only, for when the services give no file name.
    if (m_services.SaveConfig && !m_services.SaveConfig())
        failed << (m_services.ConfigFileName.isEmpty() ? QStringLiteral("config.ini") : m_services.ConfigFileName);
    if (parameter && !parameter->Save())
        failed << parameter->FileName();

    if (restart && Environment().FormSetup) {
        // The other dialogs see the new settings; this one keeps its tree.
        SetShown(false);
        Environment().FormSetup->ApplyLanguageToAll();
        SetShown(true);
    }
    if (m_services.ApplyEngineSettings)
        m_services.ApplyEngineSettings();
    // Requested after the files have been handled and the engine settings applied, so the restart
    // comes last.
    if (restart && m_services.RequestDecoderRestart)
        m_services.RequestDecoderRestart();
    // The busy cursor is taken back before a failure is reported.
    f.SetBusyCursor(0);

    if (failed.isEmpty())
        return true;
    ReportFileNotSaved(failed.join(QStringLiteral(", ")));
    return false;
}

// Decoder edits are already in the entries, so these must be reloaded first. Changes to printers
// and servers exist only in the widgets, and LoadAll overwrites them with the stored values.
void TFlow_Interfaces::RevertSettings() {
    if (m_services.Decoders)
        m_services.Decoders->Reload();
    LoadAll();
}

// ---- The noise-level view ---------------------------------------------------

void TFlow_Interfaces::ShowNoiseLevel() {
    // The form is disabled while the noise view runs. The inner block destroys the view, which has
    // the form as its parent argument, before the form is enabled again.
    m_form->Disable();
    {
        TFlow_NoiseLevel view(Environment(), m_form.get());
        view.Execute();
    }
    m_form->EnableAndBringToFront();
}
