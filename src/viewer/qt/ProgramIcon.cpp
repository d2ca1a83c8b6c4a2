#include "ProgramIcon.h"

#include <QDir>
#include <QImageReader>
#include <QString>

// The resources live in a static library, so they are registered by hand.
static void InitIconResources() {
    Q_INIT_RESOURCE(olven_icons);
}

namespace olven::viewer::qt {

QIcon ProgramIcon() {
    InitIconResources();
    // The build renders the sizes it is told to; each file is one of them.
    const QDir Rendered(QStringLiteral(":/icons"));
    QIcon Icon;
    for (const QString& Name : Rendered.entryList(QDir::Files))
        Icon.addFile(Rendered.filePath(Name), QImageReader(Rendered.filePath(Name)).size());
    return Icon;
}

} // namespace olven::viewer::qt
