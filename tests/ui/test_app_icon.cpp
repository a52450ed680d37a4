// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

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
    // It is the very picture installed for the desktop's menu, so the two cannot drift apart.
    void eachSizeIsTheInstalledImage_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32") << 32;
        QTest::newRow("48") << 48;
    }
    void eachSizeIsTheInstalledImage() {
        QFETCH(int, size);
        const QIcon icon = AppIcon();
        QVERIFY(!icon.isNull());

        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Transparent corners, an opaque picture in the middle.
        QCOMPARE(qAlpha(image.pixel(size - 1, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);

        const QString sInstalled =
            QStringLiteral(PAIRSIFT_ICON_DIR "/%1x%1/apps/pairsift.png").arg(size);
        const QImage installed(sInstalled);
        QVERIFY2(!installed.isNull(), qPrintable(sInstalled));
        // Premultiplied, as a pixmap holds it: the colour of a see-through pixel does not count.
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
};

}  // namespace pairsift

QTEST_MAIN(pairsift::TestAppIcon)
#include "test_app_icon.moc"
