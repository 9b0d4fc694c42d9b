#include "gui/widgets/FolderIcon.h"

// The resources live in a static library, where nothing else would pull
// them into the program. Q_INIT_RESOURCE must be used outside any
// namespace, anonymous ones included.
static void loadResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(laczib);
        return true;
    }();
    (void)loaded;
}

QIcon folderIcon()
{
    loadResources();
    QIcon icon;
    for (int px : {20, 25, 30, 40, 60}) {
        const QSize size(px, px);
        icon.addFile(QStringLiteral(":/laczib/folder/folder-%1.png").arg(px), size, QIcon::Normal);
        icon.addFile(QStringLiteral(":/laczib/folder/folder-greyed-%1.png").arg(px), size, QIcon::Disabled);
    }
    return icon;
}
