#pragma once
// The noise-level view of the decoder page: a small window with an empty
// scale (0, half and full of the maximum) on a black chart. No measured values
// are drawn; the view shows the same scale every time.
//
// The interface settings open it modally (TFlow_NoiseLevel::Execute) with
// their form as owner and free it when it returns.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"

#include <QWidget>

class QPainter;
class QPushButton;

// The chart: black, with the yellow scale.
class TNoiseChart : public QWidget {
public:
    // Scale colour ($00FFFF in the colour values of the configuration).
    static constexpr QRgb ScaleColor = 0xFFFFFF00;
    // x of the vertical axis; horizontal lines start 3 pixels left of it.
    static constexpr int AxisX = 30;

    explicit TNoiseChart(QWidget *parent = nullptr);

    int Maximum() const { return m_maximum; }
    void SetMaximum(int maximum);

    // Draws the chart into a width × height area from (0, 0): black fill; a
    // vertical axis at x 30 from y 7 to height - 7; horizontal lines from x
    // 27 to the right edge at y 10, height - 10, (height - 20) / 4 + 10,
    // 3 × (height - 20) / 4 + 10 and height / 2 (integer divisions); the
    // labels at x 5 with their tops at 10 - font size (the maximum),
    // height / 2 - font size (half of it) and height - font size - 10 ("0").
    // The font size is the font's point size (its pixel size when it has
    // no point size).
    static void Paint(QPainter &painter, int width, int height, int maximum, const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maximum = 100;
};

class TGUI_NoiseLevelDlg : public TGUI_BaseFormDlg {
public:
    // owner: the form it is opened from; it is centred on it.
    TGUI_NoiseLevelDlg(const TDialogEnvironment &env, QWidget *owner);

    TNoiseChart *pbNoiseChart;
    QPushButton *btnClose;
};

// The controller of the view; no dialog id of its own.
class TFlow_NoiseLevel : public TFlow_Base {
public:
    // Caption text and help index of the view.
    static constexpr int CaptionTextId = TextId(0x3ACA);
    static constexpr int HelpIndex = 10;
    static constexpr int ScaleMaximum = 100;

    TFlow_NoiseLevel(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_NoiseLevel() override;

    // Shows the view and returns when it was closed (Close, Escape or the
    // window's close box).
    void Execute();

    TGUI_NoiseLevelDlg *Form() const { return m_form.get(); }

private:
    TOwnedForm<TGUI_NoiseLevelDlg> m_form;
};
