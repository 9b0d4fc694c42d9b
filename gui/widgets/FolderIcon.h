#pragma once
// The open yellow folder of the browse button, normal and greyed (disabled),
// drawn for 20 x 20 at 1, 1.25, 1.5, 2 and 3 device pixels per pixel, so it
// stays sharp on a screen of high density.
#include <QIcon>
#include <QImage>

QIcon folderIcon();

// The folder drawn px device pixels square, greyed for the disabled button.
QImage folderImage(int px, bool greyed);
