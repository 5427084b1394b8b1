/*
 * Draws a black chart with a yellow scale and shows it in a small modal window. The controller
 * builds the form, gives the chart its maximum and ties the Close button to the form; Execute then
 * blocks until the window closes. Painting goes through one static routine that gets the size,
 * maximum and font as arguments, so it depends on no widget state. The maximum changes only the
 * label texts, not the position of the lines.
 */
#include "gui/admin/NoiseLevel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// ---- TNoiseChart ------------------------------------------------------------

TNoiseChart::TNoiseChart(QWidget *parent) : QWidget(parent) {
    // Qt no longer clears the background before a paint event, so Paint must cover the whole area
    // itself; its black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TNoiseChart::SetMaximum(int maximum) {
    m_maximum = maximum;
    update();
}

void TNoiseChart::Paint(QPainter &painter, int width, int height, int maximum, const QFont &font) {
    // Paired with restore at the end, so the caller's painter gets its pen, font and render hints
    // back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.fillRect(0, 0, width, height, Qt::black);

    const QColor yellow = QColor::fromRgb(ScaleColor);
    QPen pen(yellow);
    pen.setWidth(0);  // one pixel at any scale
    painter.setPen(pen);
    painter.drawLine(AxisX, 7, AxisX, height - 7);
    const int left = AxisX - 3;
    const int right = width - 1;
    const int span = height - 20;
    // With a height of 200 the span is 180 and the lines lie at y 10, 190, 55, 145 and 100.
    for (const int y : {10, height - 10, span / 4 + 10, 3 * span / 4 + 10, height / 2})
        painter.drawLine(left, y, right, y);

    painter.setFont(font);
    const int fontSize = font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
    // The rectangle is as tall as the whole chart, so only its top decides where a label sits.
    const auto label = [&](int top, const QString &text) {
        painter.drawText(QRect(5, top, AxisX - 5, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    };
    label(10 - fontSize, QString::number(maximum));
    // Integer division: a maximum of 100 gives 50, an odd one is rounded down.
    label(height / 2 - fontSize, QString::number(maximum / 2));
    label(height - fontSize - 10, QStringLiteral("0"));
    painter.restore();
}

void TNoiseChart::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    Paint(painter, width(), height(), m_maximum, font());
}

// ---- TGUI_NoiseLevelDlg -----------------------------------------------------

TGUI_NoiseLevelDlg::TGUI_NoiseLevelDlg(const TDialogEnvironment &env, QWidget *owner) : TGUI_BaseFormDlg(env, owner) {
    pbNoiseChart = Named(new TNoiseChart(this), "pbNoiseChart");
    pbNoiseChart->setMinimumSize(360, 200);
    btnClose = Named(new QPushButton(this), "btnClose", TextId(0x6B));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pbNoiseChart, 1);
    layout->addLayout(buttons);
    resize(420, 280);

    SetFormStyle(fsStayOnTop);
    // A fixed border; the dialog border also centres the view on its owner.
    SetBorder(bsDialog);
    FormCreate();
}

// ---- TFlow_NoiseLevel -------------------------------------------------------

TFlow_NoiseLevel::TFlow_NoiseLevel(const TDialogEnvironment &env, QWidget *owner) : TFlow_Base(env) {
    m_form.reset(new TGUI_NoiseLevelDlg(env, owner));
    m_form->SetCaptionKey(CaptionTextId, HelpIndex);
    m_form->pbNoiseChart->SetMaximum(ScaleMaximum);
    TGUI_NoiseLevelDlg *form = m_form.get();
    // The form is also the context object, so the connection ends with it and the captured pointer
    // is not used after that.
    QObject::connect(m_form->btnClose, &QPushButton::clicked, form, [form] { form->CloseForm(); });
}

TFlow_NoiseLevel::~TFlow_NoiseLevel() = default;

void TFlow_NoiseLevel::Execute() {
    if (m_form)
        m_form->exec();
}
