#pragma once
// For the benchmarks that press the window's commands: accepts every message
// box as soon as it shows, so a notice costs its showing and no waiting.
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>

namespace bench {

class BoxAnswerer : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o))
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        return false;
    }
};

} // namespace bench
