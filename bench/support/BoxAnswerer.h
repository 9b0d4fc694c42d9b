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
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                lastText_ = box->text();
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
            }
        return false;
    }
    // The text of the last box answered, to tell why a run went wrong.
    const QString& lastText() const { return lastText_; }

private:
    QString lastText_;
};

} // namespace bench
