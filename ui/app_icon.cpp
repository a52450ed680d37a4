// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app_icon.h"

#include <QString>
#include <mutex>

// The resources live in the static pairsift_ui library, where nothing else refers to them, so the
// linker would drop them from the program; naming their initialiser here keeps them. It has to be
// at global scope: the macro declares the initialiser in the enclosing namespace.
static void InitIconResources() {
    Q_INIT_RESOURCE(pairsift);
}

namespace pairsift {

QIcon AppIcon() {
    static std::once_flag once;
    std::call_once(once, InitIconResources);

    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/pairsift/pairsift-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace pairsift
