// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <algorithm>

#include "tests/ui/modal_script.h"
#include "ui/app_icon.h"

namespace pairsift {

class TestAppIcon : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        QVERIFY2(testing::LeftOverWindows().isEmpty(),
                 qPrintable(testing::LeftOverWindows().join(QStringLiteral(", "))));
    }

    // Each size must come from its own drawn image, not be scaled from another, and must really
    // hold the picture: an icon whose resources were dropped at link time is empty, not an error.
    void eachSizeIsItsOwnImage_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32") << 32;
        QTest::newRow("48") << 48;
    }
    void eachSizeIsItsOwnImage() {
        QFETCH(int, size);
        const QIcon icon = AppIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));

        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Transparent corners, an opaque picture in the middle.
        QCOMPARE(qAlpha(image.pixel(size - 1, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }

    void onlyTheThreeSizes() {
        QList<QSize> sizes = AppIcon().availableSizes();
        std::sort(sizes.begin(), sizes.end(),
                  [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
    }
};

}  // namespace pairsift

QTEST_MAIN(pairsift::TestAppIcon)
#include "test_app_icon.moc"
