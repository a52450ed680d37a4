#include "ui/geometry.h"

#include <QFontMetrics>
#include <QScreen>
#include <cmath>

namespace pairsift {

TwipsLayout::TwipsLayout(const QWidget* w) : widget_(w) {
    const QScreen* screen = w->screen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    pixelsPerTwip_ = dpi / 1440.0;
}

void TwipsLayout::FitCaptions(const std::vector<Fit>& fits) {
    const QFontMetrics fm(widget_->font());
    for (int percent = 100; percent <= 400; ++percent) {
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

QRect TwipsLayout::Rect(int left, int top, int width, int height) const {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

QSize TwipsLayout::Size(int width, int height) const {
    return QSize(Px(width), Px(height));
}

}  // namespace pairsift
