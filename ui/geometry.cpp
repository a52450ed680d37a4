// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/geometry.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <cmath>

namespace pairsift {

// Asks the style to size contents of zero width, so the width that comes back is the button's own
// share.
int ButtonChrome(const QPushButton* w) {
    QStyleOptionButton opt;
    opt.initFrom(w);
    opt.features = QStyleOptionButton::None;
    // Without text the style adds no minimum width of its own: only margins and frame remain.
    const QSize contents(0, w->fontMetrics().height());
    return w->style()->sizeFromContents(QStyle::CT_PushButton, &opt, contents, w).width();
}

// Unlike ButtonChrome, this passes the caption, since a style may leave a gap beside the indicator
// only where there is text.
int IndicatorChrome(const QAbstractButton* w, QStyle::ContentsType type) {
    QStyleOptionButton opt;
    opt.initFrom(w);
    opt.text = w->text();
    const QSize contents(0, w->fontMetrics().height());
    return w->style()->sizeFromContents(type, &opt, contents, w).width();
}

int FrameChrome(const QGroupBox* w) {
    QStyleOptionGroupBox opt;
    opt.initFrom(w);
    opt.text = w->title();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // One space wide rather than zero, so the result carries that space on top of what the style
    // adds.
    const QSize contents(w->fontMetrics().horizontalAdvance(QLatin1Char(' ')),
                         w->fontMetrics().height());
    return w->style()->sizeFromContents(QStyle::CT_GroupBox, &opt, contents, w).width();
}

// The DPI is read once, here; at 96 DPI a pixel is 15 twips. The widget is not owned and must
// still exist when FitCaptions reads its font.
TwipsLayout::TwipsLayout(const QWidget* w) : widget_(w) {
    const QScreen* screen = w->screen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    pixelsPerTwip_ = dpi / 1440.0;
}

// Call this before placing controls, since Px, Rect and Size use the factor it leaves. At 96 DPI,
// 1200 twips are 80 pixels; a caption needing 90 ends at 112 %, where 89.6 rounds to 90. If
// nothing fits by 400 %, the factor stays 4.
void TwipsLayout::FitCaptions(const std::vector<Fit>& fits) {
    const QFontMetrics fm(widget_->font());
    for (int percent = 100; percent <= 400; ++percent) {
        // Set before the test because Px reads it.
        factor_ = percent / 100.0;
        bool fitsAll = true;
        for (const Fit& f : fits) {
            // Access-key markers take no room on screen.
            QString shown = f.text;
            shown.remove(QLatin1Char('&'));
            const int needW = fm.horizontalAdvance(shown) + f.chromePixels;
            const int needH = fm.height();
            if (needW > Px(f.widthTwips) || needH > Px(f.heightTwips)) {
                fitsAll = false;
                break;
            }
        }
        if (fitsAll) return;
    }
}

int TwipsLayout::Px(int twips) const {
    return static_cast<int>(std::lround(twips * pixelsPerTwip_ * factor_));
}

// Each value is rounded by itself, so edges can differ by a pixel: at 15 twips per pixel, Px(22) +
// Px(22) is 2 but Px(44) is 3.
QRect TwipsLayout::Rect(int left, int top, int width, int height) const {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

QSize TwipsLayout::Size(int width, int height) const {
    return QSize(Px(width), Px(height));
}

}  // namespace pairsift
