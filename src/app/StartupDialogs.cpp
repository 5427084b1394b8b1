/*
 * Builds the splash screen, the close question, the about window, the release history and the
 * program icon, all in code. For the last three windows a form holds the widgets, while a
 * controller owns the form and a TDoneFlag. The form's closeEvent calls OnCloseRequest, which sets
 * the flag and so ends the local event loop a caller waits in. The splash screen has no flag: its
 * caller drives it with ShowStart, SetActionText and Step, then Finish. The release history loads
 * its tickets on a worker thread and touches widgets only on the main thread.
 */
#include "app/StartupDialogs.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"

#include <QCloseEvent>
#include <QDate>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace {

// The version text of a journal that cannot be read.
const QString UnknownVersion = QStringLiteral("v-  []");

// The product picture: a dark blue gradient under a chequered band, as on a
// finish line, with a title in white. `square` is the side of one square of
// the band; the title is drawn in the given font size, centred below it.
QPixmap ProductPicture(QSize size, int square, const QFont &titleFont, const QString &title) {
    // A new QPixmap has undefined content, so the gradient has to fill the whole area before
    // anything else is drawn.
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x10, 0x2A, 0x5C));
    gradient.setColorAt(1, QColor(0x2F, 0x6D, 0xB5));
    painter.fillRect(picture.rect(), gradient);
    // The step must be at least 1, or neither loop would end. The band is two rows high. With
    // squares of 8, the one at (0, 0) gives 0 + 0 and is white, (8, 0) gives 1 and keeps the
    // gradient, (8, 8) gives 2 and is white again.
    for (int x = 0; x < size.width(); x += square) {
        for (int y = 0; y < 2 * square; y += square) {
            if ((x / square + y / square) % 2 == 0)
                painter.fillRect(x, y, square, square, Qt::white);
        }
    }
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect().adjusted(0, 2 * square, 0, 0), Qt::AlignCenter | Qt::TextWordWrap, title);
    return picture;
}

// The picture of the splash screen and the about window, with the
// application title.
QPixmap ProductPicture(QSize size, int titlePointSize) {
    QFont font;
    font.setPointSize(titlePointSize);
    font.setBold(true);
    return ProductPicture(size, 8, font, GetApplicationTitle());
}

// The text with its first "%d" (or "%s") replaced by the number; "%%" gives
// "%". A translation with more or other placeholders cannot do harm: they
// stay as written or get nothing.
QString FormatCount(const QString &format, int count) {
    // With a count of 12, "%d of %d, 100%%" becomes "12 of , 100%": the first placeholder takes
    // the number, the second gets nothing. A single "%" at the very end is compared with a null
    // character and so stays as it is.
    QString result;
    bool used = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        const QChar next = i + 1 < format.size() ? format[i + 1] : QChar();
        if (c == u'%' && (next == u'd' || next == u's')) {
            if (!used)
                result += QString::number(count);
            used = true;
            ++i;
        } else if (c == u'%' && next == u'%') {
            result += u'%';
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// Places the window's centre on the reference window's centre, or on the
// screen's when there is no reference.
void CenterOver(QWidget *window, const QWidget *reference) {
    // Uses the window's current width and height, so the size has to be set before the call. With
    // neither a reference nor a screen the window stays where it is.
    QPoint center;
    if (reference)
        center = reference->frameGeometry().center();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        center = screen->availableGeometry().center();
    else
        return;
    window->move(center - QPoint(window->width() / 2, window->height() / 2));
}

// Centres a form over the main window: a child window within the MDI area,
// a free-standing one over the main window itself.
void CenterOverMainWindow(TGUI_BaseFormDlg &form) {
    if (QMdiSubWindow *sub = form.SubWindow()) {
        if (const QWidget *area = sub->mdiArea() ? sub->mdiArea()->viewport() : nullptr) {
            // A child window's position counts from the top left of the area. In an area 1000
            // wide, a window of 540 goes to x = 230; in one of 400 the result would be -70, and
            // the lower limit of 0 keeps its left and top edges in view.
            sub->move(std::max(0, (area->width() - sub->width()) / 2),
                      std::max(0, (area->height() - sub->height()) / 2));
        }
        // A child window is never placed in screen coordinates, even when it has no area to be
        // centred in.
        return;
    }
    CenterOver(&form, form.Environment().MainWindow);
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text = {}) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton *MakeButton(QWidget *parent, const char *name, int textId) {
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    SetTextId(button, textId);
    return button;
}

} // namespace

// ---- The program's icon -----------------------------------------------------

QIcon ProgramIcon() {
    QIcon icon;
    for (const int side : ProgramIconSizes) {
        QFont font;
        font.setBold(true);
        // Letter and band scale with the side: 32 gives a font of 12 pixels and squares of 4. The
        // lower limits matter for small sides: without the 1, a side below 8 would give squares of
        // 0 and an endless loop in ProductPicture.
        font.setPixelSize(std::max(6, side * 3 / 8));
        icon.addPixmap(ProductPicture(QSize(side, side), std::max(1, side / 8), font, QStringLiteral("Q")));
    }
    return icon;
}

// ---- TDoneFlag --------------------------------------------------------------

void TDoneFlag::Set() {
    // The flag is stored as well as the loop ended, so that a Set before Wait is not lost: Wait
    // then returns at once.
    m_done = true;
    if (m_loop)
        m_loop->quit();
}

void TDoneFlag::Wait() {
    // A second Wait while the first still runs returns at once and starts no loop inside the
    // other.
    if (m_done || m_loop)
        return;
    QEventLoop loop;
    m_loop = &loop;
    // Also ends when the application quits, so that shut-down is never held
    // up by a window nobody answers.
    loop.exec();
    // The loop lives on this stack frame; a later Set must not reach it through the pointer.
    m_loop = nullptr;
}

// ---- Splash screen ----------------------------------------------------------

TGUI_SplashScreenDlg::TGUI_SplashScreenDlg()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TGUI_SplashScreenDlg"));
    // The size has to be fixed before the picture is made, because the picture takes its measures
    // from size().
    setFixedSize(FormWidth, FormHeight);

    constexpr int barHeight = 8;
    constexpr int textHeight = 20;
    // Created first, so that the text and the bar, which are later siblings, are painted above the
    // picture.
    imgSplash = MakeLabel(this, "imgSplash");
    imgSplash->setGeometry(0, 0, FormWidth, FormHeight);
    imgSplash->setPixmap(ProductPicture(size(), 22));

    lActionText = MakeLabel(this, "lActionText");
    lActionText->setGeometry(0, FormHeight - barHeight - textHeight - 4, FormWidth, textHeight);
    lActionText->setAlignment(Qt::AlignCenter);
    QPalette white = lActionText->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lActionText->setPalette(white);

    pbStartup = new QProgressBar(this);
    pbStartup->setObjectName(QStringLiteral("pbStartup"));
    pbStartup->setGeometry(0, FormHeight - barHeight, FormWidth, barHeight);
    pbStartup->setTextVisible(false);
    pbStartup->setRange(0, TFlow_SplashScreen::StepCount);
    pbStartup->setValue(0);
}

// Refuses any close, also one by the user, until Finish has set MayClose.
void TGUI_SplashScreenDlg::closeEvent(QCloseEvent *event) {
    if (MayClose)
        event->accept();
    else
        event->ignore();
}

TFlow_SplashScreen::TFlow_SplashScreen(TDelayFunction delay)
    : m_form(std::make_unique<TGUI_SplashScreenDlg>()), m_delay(std::move(delay)) {
    // Step calls the delay without testing it, so an empty function is replaced here.
    if (!m_delay)
        m_delay = [](uint32_t ms) { DelayWithMessages(ms); };
    CenterOver(m_form.get(), nullptr);
}

TFlow_SplashScreen::~TFlow_SplashScreen() = default;

void TFlow_SplashScreen::ShowStart() {
    // Undoes what Finish and earlier steps left behind, so the same splash screen can be shown
    // again from zero.
    m_form->MayClose = false;
    m_form->pbStartup->setRange(0, StepCount);
    m_form->pbStartup->setValue(0);
    m_form->show();
    m_form->raise();
}

void TFlow_SplashScreen::SetActionText(const QString &text) {
    m_form->lActionText->setText(QStringLiteral("... ") + text + QStringLiteral(" ..."));
    // Paints at once. A plain update would wait for the event loop, which may not run while a
    // start-up step is busy.
    m_form->lActionText->repaint();
}

void TFlow_SplashScreen::Step() {
    QProgressBar *bar = m_form->pbStartup;
    // Steps beyond the maximum do nothing and cost no pause, so more calls than StepCount are
    // harmless.
    if (bar->value() >= bar->maximum())
        return;
    bar->setValue(bar->value() + 1);
    bar->repaint();
    m_delay(StepPauseMs);
}

void TFlow_SplashScreen::Finish() {
    // Has to be set before close, or closeEvent would ignore the request and the window would
    // stay.
    m_form->MayClose = true;
    m_form->close();
}

// ---- Close confirmation -----------------------------------------------------

TGUI_CloseConfirmationDlg::TGUI_CloseConfirmationDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_CloseConfirmationDlg"));
    SetTextId(this, TextId(0x17A2));

    imgPicture = MakeLabel(this, "imgPicture");
    imgPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    imgPicture->setAlignment(Qt::AlignTop);
    lMessage = MakeLabel(this, "lMessage");
    SetTextId(lMessage, TextId(0x17A3));
    lMessage->setWordWrap(true);
    btnOk = MakeButton(this, "btnOk", TextId(0x65));
    btnCancel = MakeButton(this, "btnCancel", TextId(0x66));
    // The Enter key then cancels, so that the program is not ended by a hasty key press.
    btnCancel->setDefault(true);

    auto *message = new QHBoxLayout;
    message->addWidget(imgPicture);
    message->addWidget(lMessage, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(message, 1);
    layout->addLayout(buttons);

    SetFormStyle(fsStayOnTop);
    SetBorder(bsSingle);
    resize(400, 150);
    FormCreate();
}

// Each way of closing the window passes here and counts as Cancel through the controller's
// callback. Answer hides the form instead of closing it, so an answer by button does not come back
// through this handler.
void TGUI_CloseConfirmationDlg::closeEvent(QCloseEvent *event) {
    TGUI_BaseFormDlg::closeEvent(event);
    if (OnCloseRequest)
        OnCloseRequest();
}

// A reject closes the window like its close button, so that the controller
// hears of it.
void TGUI_CloseConfirmationDlg::reject() {
    close();
}

TFlow_CloseConfirmation::TFlow_CloseConfirmation(const TDialogEnvironment &env) {
    m_form.reset(new TGUI_CloseConfirmationDlg(env));
    CenterOver(m_form.get(), env.MainWindow);
    m_form->OnCloseRequest = [this] { Answer(ResultCancel); };
    // The form is the context of both connections, so they end with it. They still call into this
    // controller, which therefore has to live as long as the form can be clicked.
    QObject::connect(m_form->btnOk, &QPushButton::clicked, m_form.get(), [this] { Answer(ResultOk); });
    QObject::connect(m_form->btnCancel, &QPushButton::clicked, m_form.get(), [this] { Answer(ResultCancel); });
}

TFlow_CloseConfirmation::~TFlow_CloseConfirmation() {
    // Taken away first, so that a close while the form is being destroyed does not call into a
    // controller that is itself going.
    if (m_form)
        m_form->OnCloseRequest = nullptr;
}

int TFlow_CloseConfirmation::Ask() {
    // Clears the answer of an earlier question, so Ask can be used repeatedly. Cancel is the
    // starting value because the wait can also end without an answer, when the application quits.
    m_done.Reset();
    m_result = ResultCancel;
    // The main window takes no input meanwhile, so that its close cannot be
    // asked for a second time while the first question is open.
    m_form->SetModalState(true);
    m_form->ShowForm();
    m_form->btnCancel->setFocus();
    m_done.Wait();
    m_form->SetModalState(false);
    return m_result;
}

void TFlow_CloseConfirmation::Answer(int result) {
    // The first answer counts. Later ones, such as a close that follows a click on OK, cannot
    // change the result.
    if (m_done.Done())
        return;
    m_result = result;
    // This only asks the loop to end. Control goes back to Wait after this handler has returned,
    // so the form is already hidden when Ask continues.
    m_done.Set();
    m_form->hide();
}

// ---- About window -----------------------------------------------------------

TGUI_AboutDlg::TGUI_AboutDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_AboutDlg"));

    imgBackground = MakeLabel(this, "imgBackground");
    imgBackground->setPixmap(ProductPicture(QSize(150, 260), 14));
    lTitle = MakeLabel(this, "lTitle");
    QFont titleFont = lTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 3);
    lTitle->setFont(titleFont);

    auto *facts = new QGridLayout;
    int row = 0;
    // Creates a caption and its value, stores them in the two fields passed by reference and puts
    // them side by side in the next grid row. The order of the calls below is therefore the order
    // on screen.
    auto addPair = [&](QLabel *&caption, const char *captionName, const QString &captionText, QLabel *&value,
                       const char *valueName) {
        caption = MakeLabel(this, captionName, captionText);
        value = MakeLabel(this, valueName);
        // Lets the user mark and copy a value, for example a version number.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts->addWidget(caption, row, 0);
        facts->addWidget(value, row, 1);
        ++row;
    };
    addPair(lQORVersionCaption, "lQORVersionCaption", QStringLiteral("QOR Version:"), lQORVersion, "lQORVersion");
    addPair(lDeveloperCaption, "lDeveloperCaption", QStringLiteral("Company:"), lDeveloper, "lDeveloper");
    addPair(lProductCaption, "lProductCaption", QStringLiteral("Product:"), lProduct, "lProduct");
    addPair(lCopyrightCaption, "lCopyrightCaption", QStringLiteral("Copyright:"), lCopyright, "lCopyright");
    addPair(lDBVersionCaption, "lDBVersionCaption", QStringLiteral("Database Version:"), lDBVersion, "lDBVersion");
    addPair(lIniVersionCaption, "lIniVersionCaption", QStringLiteral("Configuration Version:"), lIniVersion,
            "lIniVersion");
    facts->setColumnStretch(1, 1);

    btnClose = MakeButton(this, "btnClose", TextId(0x6B));
    btnClose->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *right = new QVBoxLayout;
    right->addWidget(lTitle);
    right->addSpacing(8);
    right->addLayout(facts);
    right->addStretch(1);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(imgBackground);
    layout->addLayout(right, 1);

    SetBorder(bsSingle);
    resize(540, 300);
    FormCreate();
}

void TGUI_AboutDlg::closeEvent(QCloseEvent *event) {
    TGUI_BaseFormDlg::closeEvent(event);
    if (OnCloseRequest)
        OnCloseRequest();
}

// Goes through closeEvent like the close button. A window merely hidden would never set the flag
// WaitClosed waits for.
void TGUI_AboutDlg::reject() {
    close();
}

QString ShortDateText(const QDate &date) {
    // Day and month are padded to two digits and the year to four: 5 March 2024 gives
    // "05.03.2024". An invalid date has zero in all three parts and gives "00.00.0000".
    return QString::asprintf("%02d.%02d.%04d", date.day(), date.month(), date.year());
}

QString AboutProgramVersionText(const QString &fileVersion, const QString &exeDate) {
    // Both values go in with one arg call, so a "%2" inside the file version would not be taken
    // for a placeholder.
    return QStringLiteral("v%1  [ %2 ]").arg(fileVersion, exeDate);
}

QString AboutDatabaseVersionText(TNexus_ServerEngine *engine) {
    // The about window can also open without a database; the version is then shown as unknown.
    if (!engine || !engine->IsOpen())
        return UnknownVersion;
    try {
        // The guard gives the query back to the pool however this ends.
        TQueryGuard query(*engine);
        // The highest key comes first, so the first row is the latest entry and no other is read.
        query->SetSQL(QStringLiteral(R"(SELECT * FROM "db_update" ORDER BY "key" DESC)"));
        query->Open();
        // Stays empty when the table has no rows. That differs from a failed query, which gives
        // the unknown version.
        QString text;
        if (!query->Eof()) {
            text = QStringLiteral("v%1  [ %2 ]")
                       .arg(query->FieldInt(QStringLiteral("version")))
                       .arg(ShortDateText(query->FieldDateTime(QStringLiteral("update")).date()));
        }
        query->Close();
        return text;
    } catch (const std::exception &) {
        // A failed query costs only this one line of the window; the exception does not reach the
        // constructor that asks for the text.
        return UnknownVersion;
    }
}

QString AboutConfigurationVersionText(const QString &programFolder, const QDate &today) {
    const TIniFile journal(FolderWithSlash(programFolder) + QStringLiteral("Config/Update/FileUpdate.ini"));
    const QString section = QStringLiteral("Version");
    // Missing entries are not an error: the number falls back to 0 and the date to today, so an
    // empty journal gives "v0" with the current date.
    const int number = journal.ReadInteger(section, QStringLiteral("Number"), 0);
    const QString dateText = journal.ReadString(section, QStringLiteral("Date"), QString()).trimmed();

    QDate date = today;
    if (!dateText.isEmpty()) {
        // The journal writes "dd.mm.yyyy hh:nn:ss"; only the date counts.
        static const QRegularExpression datePart(QStringLiteral(R"(^(\d{1,2})\.(\d{1,2})\.(\d{4})(\s|$))"));
        // "5.3.2024 10:00:00" is captured as day 5, month 3 and year 2024 and shown as
        // "05.03.2024". "2024-03-05" does not match, and "31.02.2024" matches but is no real date;
        // both end as the unknown version. The year must be followed by white space or the end, so
        // a fifth digit is refused too.
        const QRegularExpressionMatch match = datePart.match(dateText);
        date = match.hasMatch() ? QDate(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt())
                                : QDate();
        if (!date.isValid())
            return UnknownVersion;
    }
    return QStringLiteral("v%1  [ %2 ]").arg(number).arg(ShortDateText(date));
}

TFlow_About::TFlow_About(const TDialogEnvironment &env, const TCore_System &system, TNexus_ServerEngine *engine) {
    m_form.reset(new TGUI_AboutDlg(env));
    TGUI_AboutDlg *form = m_form.get();
    form->SetCaptionKey(TextId(0x1005), HelpIndex);
    CenterOverMainWindow(*form);

    TInfGetVersion version;
    version.ReadFile(system.GetExecutablePath());
    form->lQORVersion->setText(AboutProgramVersionText(system.GetFileVersion(), system.GetExeDate()));
    form->lDBVersion->setText(AboutDatabaseVersionText(engine));
    form->lIniVersion->setText(AboutConfigurationVersionText(system.GetProgramFolder(), QDate::currentDate()));
    form->lDeveloper->setText(version.CompanyName);
    form->lTitle->setText(version.FileDescription);
    form->lCopyright->setText(version.LegalCopyright);
    form->lProduct->setText(GetApplicationTitle());
    // A fact the executable does not carry is left out rather than shown as
    // a caption without a value.
    for (const auto &[caption, value] : {std::pair{form->lDeveloperCaption, form->lDeveloper},
                                         std::pair{form->lProductCaption, form->lProduct},
                                         std::pair{form->lCopyrightCaption, form->lCopyright}}) {
        // Caption and value are switched together. The test trims first, so a text of blanks
        // counts as missing.
        const bool known = !value->text().trimmed().isEmpty();
        caption->setVisible(known);
        value->setVisible(known);
    }

    // The flag is never reset in this class: once the window has been closed, WaitClosed returns
    // at once.
    form->OnCloseRequest = [this] { m_done.Set(); };
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [form] { form->CloseForm(); });
}

TFlow_About::~TFlow_About() {
    if (m_form)
        m_form->OnCloseRequest = nullptr;
}

void TFlow_About::Show() {
    m_form->ShowForm();
}

void TFlow_About::WaitClosed() {
    if (m_done.Done())
        return;
    // Waiting for a window that is not on screen would hang, as nobody could close it, so it is
    // shown first.
    if (!m_form->FormWindow()->isVisible())
        Show();
    m_done.Wait();
}

// ---- Release history --------------------------------------------------------

TGUI_ReleaseHistoryDlg::TGUI_ReleaseHistoryDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_ReleaseHistoryDlg"));

    tbTools = new QToolBar(this);
    tbTools->setObjectName(QStringLiteral("tbTools"));
    btnClose = MakeButton(tbTools, "btnClose", TextId(0x6B));
    tbTools->addWidget(btnClose);
    auto *spacer = new QWidget(tbTools);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbTools->addWidget(spacer);
    aProgress = new QProgressBar(tbTools);
    aProgress->setObjectName(QStringLiteral("aProgress"));
    aProgress->setTextVisible(false);
    aProgress->setFixedWidth(160);
    aProgress->setRange(0, 1);  // still; a range of 0 to 0 animates it
    tbTools->addWidget(aProgress);

    pnlHeader1 = new QGroupBox(this);
    pnlHeader1->setObjectName(QStringLiteral("pnlHeader1"));
    cxHistoryTable = ReadOnlyGrid(Named(new QTableView(pnlHeader1), "cxHistoryTable"));
    // The table is the model's parent and deletes it. The model starts without rows but with its
    // columns, so the header is there before any ticket is loaded.
    cxHistoryModel = new QStandardItemModel(0, ColumnCount, cxHistoryTable);
    cxHistoryTable->setModel(cxHistoryModel);
    cxHistoryTable->horizontalHeader()->setSectionResizeMode(colTitle, QHeaderView::Stretch);
    SetColumnTextIds(cxHistoryTable, {TextId(0x4460), TextId(0x4465), TextId(0x4461), TextId(0x4462),
                                      TextId(0x4463), TextId(0x4464)});
    (new QVBoxLayout(pnlHeader1))->addWidget(cxHistoryTable);

    pnlHeader2 = new QGroupBox(this);
    pnlHeader2->setObjectName(QStringLiteral("pnlHeader2"));
    SetTextId(pnlHeader2, TextId(0x445E));
    mDescription = new QPlainTextEdit(pnlHeader2);
    mDescription->setObjectName(QStringLiteral("mDescription"));
    mDescription->setReadOnly(true);
    (new QVBoxLayout(pnlHeader2))->addWidget(mDescription);

    pnlHeader3 = new QGroupBox(this);
    pnlHeader3->setObjectName(QStringLiteral("pnlHeader3"));
    SetTextId(pnlHeader3, TextId(0x445F));
    pnlTicketLink = new QWidget(pnlHeader3);
    pnlTicketLink->setObjectName(QStringLiteral("pnlTicketLink"));
    lLink = MakeLabel(pnlTicketLink, "lLink");
    lLink->setTextFormat(Qt::RichText);
    lLink->setOpenExternalLinks(true);
    (new QHBoxLayout(pnlTicketLink))->addWidget(lLink);
    // Hidden until FillGrid has at least one ticket; before that there is no address to show.
    pnlTicketLink->hide();
    (new QVBoxLayout(pnlHeader3))->addWidget(pnlTicketLink);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tbTools);
    layout->addWidget(pnlHeader1, 3);
    layout->addWidget(pnlHeader2, 2);
    layout->addWidget(pnlHeader3);

    resize(820, 560);
    FormCreate();
}

void TGUI_ReleaseHistoryDlg::closeEvent(QCloseEvent *event) {
    TGUI_BaseFormDlg::closeEvent(event);
    if (OnCloseRequest)
        OnCloseRequest();
}

void TGUI_ReleaseHistoryDlg::reject() {
    close();
}

TFlow_ReleaseHistory::TFlow_ReleaseHistory(const TDialogEnvironment &env, TReleaseHistorySources sources,
                                           ITimerFactory &timers)
    : TFlow_EventHandle(env), m_sources(std::move(sources)) {
    m_form.reset(new TGUI_ReleaseHistoryDlg(env));
    TGUI_ReleaseHistoryDlg *form = m_form.get();
    form->SetCaptionKey(TextId(0x27), HelpIndex);
    // Fills in a default, so that LoadTickets can call ShowError without testing it.
    if (!m_sources.ShowError) {
        m_sources.ShowError = [](TGUI_BaseFormDlg *owner, const QString &text) {
            ShowMessageBoxOnForm(*owner, text, mkError, mbOk);
        };
    }
    // The callback holds this controller, which is why the destructor drops the timer before
    // anything else.
    m_timer = timers.CreateSingleShot([this] { LoadTickets(); });

    form->OnCloseRequest = [this] { CloseRequested(); };
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [form] { form->CloseForm(); });
    // A view gets its selection model with setModel, which the form's constructor has already
    // called. FillGrid empties and refills that same model; replacing it would leave this
    // connection on the old selection model.
    QObject::connect(form->cxHistoryTable->selectionModel(), &QItemSelectionModel::currentRowChanged, form,
                     [this](const QModelIndex &current) { ShowTicket(current.row()); });
}

TFlow_ReleaseHistory::~TFlow_ReleaseHistory() {
    m_timer.reset();
    if (m_form)
        m_form->OnCloseRequest = nullptr;
    // The load was announced but never started, so nobody else would take the busy cursor back.
    if (m_loadPending)
        SetScreenCursorBusy(0);
}

void TFlow_ReleaseHistory::Show() {
    m_shown = true;
    m_form->ShowForm();
    // No ticket is loaded at the first call, so the title starts with a count of 0; LoadTickets
    // sets it again.
    ShowHeader();
    SetScreenCursorBusy(1);
    m_loadPending = true;
    // The load starts from the timer and not from here, so that the window can appear before the
    // request begins. m_loadPending marks the time in between.
    m_timer->Start(LoadDelayMs);
}

void TFlow_ReleaseHistory::WaitClosed() {
    if (m_done.Done())
        return;
    // Without this the wait could not end, as a window never shown is never closed.
    if (!m_shown)
        Show();
    m_done.Wait();
}

// The header's text holds a count and is put together in code, so it has to be built again from
// the current text.
void TFlow_ReleaseHistory::Refresh() {
    if (m_form)
        ShowHeader();
}

// A number such as "12&x=1" becomes "12%26x%3D1" and cannot add a second parameter to the address.
QString TFlow_ReleaseHistory::TicketLink(const TReleaseTicket &ticket) const {
    // The number comes from the service: encoded, so that it stays a value
    // of the address whatever it holds.
    return m_sources.ServiceAddress + QStringLiteral("?seq=") +
           QString::fromLatin1(QUrl::toPercentEncoding(ticket.SeqNumber));
}

void TFlow_ReleaseHistory::LoadTickets() {
    // CloseRequested clears the mark, so a timer call that still arrives after the close starts no
    // request.
    if (!m_loadPending || !m_form)
        return;
    m_loadPending = false;
    TGUI_ReleaseHistoryDlg *form = m_form.get();
    SetScreenCursorBusy(1);
    form->aProgress->setRange(0, 0);

    // The service may take its time (up to the connection's time-outs): the
    // request runs on a thread of its own while the window keeps painting
    // and can be closed, which cancels it.
    std::optional<TReleaseTicketList> tickets;
    // Without a loader the tickets stay unset, which is handled below like a failed load.
    if (m_sources.LoadReleaseHistory) {
        QEventLoop loop;
        m_loading = true;
        std::thread worker([this, &tickets, &loop] {
            try {
                tickets = m_sources.LoadReleaseHistory();
            } catch (const std::exception &) {
                // An exception that left the thread function would end the program; here it
                // becomes an unset result, which leads to the error message.
                tickets.reset();
            }
            // Queued, so that the quit runs in the main thread and is not lost when the load
            // finishes before exec has started: it then waits in the event queue until the loop
            // takes it.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        // The worker writes to tickets and posts to loop, both local to this call, so it must have
        // ended before they go. After the join the result can be read without a lock.
        worker.join();
        m_loading = false;
    }
    if (!m_form)
        return;
    // Closed while loading: the result is dropped and no error is shown, since a cancelled request
    // is no failure to report.
    if (m_done.Done()) {
        SetScreenCursorBusy(0);
        return;
    }
    if (tickets) {
        // Replaced only after a successful load, so a failed one keeps the tickets already there.
        m_tickets = *tickets;
        FillGrid();
    }
    ShowHeader();

    SetScreenCursorBusy(0);
    form->aProgress->setRange(0, 1);
    // Comes last, so that the cursor and the progress bar are at rest while the message is open.
    if (!tickets)
        m_sources.ShowError(form, form->GetText(TextId(0x445C)));
}

void TFlow_ReleaseHistory::FillGrid() {
    TGUI_ReleaseHistoryDlg *form = m_form.get();
    QStandardItemModel *model = form->cxHistoryModel;
    model->removeRows(0, model->rowCount());
    const QColor colors[2] = {ColorOfValue(m_sources.RowColor1), ColorOfValue(m_sources.RowColor2)};
    for (const TReleaseTicket &ticket : std::as_const(m_tickets)) {
        // The list starts with null pointers, and the loop over the row uses each of them, so a
        // new column also needs its item here.
        QList<QStandardItem *> row(TGUI_ReleaseHistoryDlg::ColumnCount);
        row[TGUI_ReleaseHistoryDlg::colKey] = new QStandardItem;
        // Stored as data and not as text, so that the value keeps its own type in the model.
        row[TGUI_ReleaseHistoryDlg::colKey]->setData(ticket.PrimaryKey, Qt::DisplayRole);
        row[TGUI_ReleaseHistoryDlg::colVersion] = new QStandardItem(ticket.Tag);
        row[TGUI_ReleaseHistoryDlg::colTitle] = new QStandardItem(ticket.Title);
        row[TGUI_ReleaseHistoryDlg::colStatus] = new QStandardItem(ticket.Status);
        row[TGUI_ReleaseHistoryDlg::colPriority] = new QStandardItem(ticket.Priority);
        row[TGUI_ReleaseHistoryDlg::colType] = new QStandardItem(ticket.Type);
        // Alternate row colours; the selection paints over them.
        const QColor &background = colors[model->rowCount() % 2];
        for (QStandardItem *item : row)
            item->setBackground(background);
        // The model takes over the items and deletes them, here with removeRows or at its own end.
        model->appendRow(row);
    }
    if (!m_tickets.isEmpty()) {
        // Changing the current row leads to ShowTicket(0), so m_tickets has to be filled before
        // the selection is set.
        form->cxHistoryTable->setCurrentIndex(model->index(0, 0));
        form->cxHistoryTable->selectRow(0);
        form->cxHistoryTable->setFocus();
        form->pnlTicketLink->show();
    }
}

void TFlow_ReleaseHistory::ShowHeader() {
    const QString format = QStringLiteral(" ") + m_form->GetText(TextId(0x445D)) + QStringLiteral(" ");
    m_form->pnlHeader1->setTitle(FormatCount(format, int(m_tickets.size())));
}

void TFlow_ReleaseHistory::ShowTicket(int row) {
    // An invalid index has row -1, as when the grid loses its current row; the description and
    // link then stay as they are.
    if (row < 0 || row >= m_tickets.size())
        return;
    const TReleaseTicket &ticket = m_tickets.at(row);
    TGUI_ReleaseHistoryDlg *form = m_form.get();
    form->mDescription->setPlainText(ticket.Description);

    // The address goes into HTML, both as an attribute and as text, so characters such as "&" and
    // quotes are escaped after the percent encoding.
    const QString link = TicketLink(ticket).toHtmlEscaped();
    QFont font = form->lLink->font();
    font.setPointSize(8);
    form->lLink->setFont(font);
    QPalette red = form->lLink->palette();
    red.setColor(QPalette::WindowText, ColorOfValue(255));
    red.setColor(QPalette::Link, ColorOfValue(255));
    form->lLink->setPalette(red);
    // One arg call fills both places marked %1 and does not search the inserted text again, so a
    // "%26" within the link stays whole.
    form->lLink->setText(QStringLiteral("<a href=\"%1\" style=\"color:#FF0000\">%1</a>").arg(link));
}

void TFlow_ReleaseHistory::CloseRequested() {
    // Closed before the tickets were asked for: they never will be, and the
    // busy cursor of the waiting time goes.
    m_timer->Stop();
    // The load runs on the worker while LoadTickets sits in its loop. Cancelling lets it return
    // early; LoadTickets then joins the thread, finds the flag set and takes the busy cursor back
    // itself.
    if (m_loading && m_sources.CancelLoad)
        m_sources.CancelLoad();
    // Never true during a load, because LoadTickets clears the mark before it starts the worker.
    // The cursor is therefore given back either here or there.
    if (m_loadPending) {
        m_loadPending = false;
        SetScreenCursorBusy(0);
    }
    m_done.Set();
}
