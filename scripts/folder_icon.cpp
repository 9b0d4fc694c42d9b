// Writes the folder of the browse button, normal and greyed, at every scale
// the button may need, as PNG files: the reference pictures the tests hold
// the drawing to (tests/fixtures/folder/). Rewrite them only when the design
// changes on purpose.
//
//   g++ -std=c++20 -fPIC -I. scripts/folder_icon.cpp gui/widgets/FolderIcon.cpp -o /tmp/folder_icon \
//       $(pkg-config --cflags --libs Qt6Gui) && /tmp/folder_icon tests/fixtures/folder
#include "gui/widgets/FolderIcon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tests/fixtures/folder");
    QDir().mkpath(dir);
    for (int px : {20, 25, 30, 40, 60}) {
        for (bool greyed : {false, true}) {
            const QString file = QStringLiteral("%1/folder%2-%3.png").arg(dir, greyed ? QStringLiteral("-greyed") : QString()).arg(px);
            if (!folderImage(px, greyed).save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
