// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QString>
#include <QStyle>
#include <QWidget>
#include <vector>

class QAbstractButton;
class QGroupBox;
class QPushButton;

namespace pairsift {

// The room, in pixels, a control takes beside its caption as the platform's style draws it: the
// `chromePixels` of a TwipsLayout::Fit.
int ButtonChrome(const QPushButton* w);
int IndicatorChrome(const QAbstractButton* w, QStyle::ContentsType type);  // check box, option
int FrameChrome(const QGroupBox* w);

// Window layouts are given in twips (1440 per logical inch: 15 per pixel at 96 DPI). Each window is
// scaled by one factor, the smallest >= 1 with which every caption fits its control in the font the
// platform actually uses.
class TwipsLayout {
  public:
    // A control's caption and the room it has, in twips. `chrome` is the room, in pixels, the
    // control itself takes beside the text (a button's margins, a check box's indicator).
    struct Fit {
        QString text;
        int widthTwips;
        int heightTwips;
        int chromePixels;
    };

    explicit TwipsLayout(const QWidget* w);

    // Picks the smallest factor (>= 1) with which every caption of `fits` fits, in steps of 1 %.
    void FitCaptions(const std::vector<Fit>& fits);

    int Px(int twips) const;                                     // one length
    QRect Rect(int left, int top, int width, int height) const;  // a control's place
    QSize Size(int width, int height) const;

  private:
    const QWidget* widget_;
    double pixelsPerTwip_;
    double factor_ = 1.0;
};

}  // namespace pairsift
