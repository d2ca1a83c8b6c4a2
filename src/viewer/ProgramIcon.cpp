#include "ProgramIcon.h"

#include <QString>

// The resources live in a static library, so they are registered by hand.
static void InitIconResources() {
    Q_INIT_RESOURCE(olven_icons);
}

namespace olven::viewer {

QIcon ProgramIcon() {
    InitIconResources();
    QIcon Icon;
    for (const int Size : {16, 32, 48, 64, 128, 256})
        Icon.addFile(QStringLiteral(":/icons/%1x%1.png").arg(Size), QSize(Size, Size));
    return Icon;
}

} // namespace olven::viewer
