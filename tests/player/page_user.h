// A test's stand-in for the user of a page window (`Browser`) that the code under test opens.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser.h"

namespace nubilo::test {

// Separates a page script's closing step from the step whose answer is compared.
inline const QString kThen = QStringLiteral("\n--then--\n");

// Plays the user on the shipped page once it has loaded: runs the script, keeps its result and
// lets the page close its own window (after a while the test closes it, so nothing hangs).
class PageUser : public QObject {
public:
    explicit PageUser(QString script) : script_(std::move(script)) { qApp->installEventFilter(this); }
    ~PageUser() override { qApp->removeEventFilter(this); }

    QString result;
    bool timed_out = false;
    bool ran = false;  // the script was started

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* page = qobject_cast<Browser*>(watched);
        if (!page || event->type() != QEvent::Show) return false;
        QPointer<Browser> alive(page);
        connect(page->view(), &QWebEngineView::loadFinished, this, [this, alive](bool) {
            if (!alive || ran) return;
            ran = true;
            // A step that closes the page runs after the answer came back: a page closing while
            // its script's answer is under way loses the answer.
            const QStringList steps = script_.split(kThen);
            alive->view()->page()->runJavaScript(steps.first(), [this, alive, steps](const QVariant& value) {
                result = value.toString();
                if (alive && steps.size() > 1) alive->view()->page()->runJavaScript(steps.last());
            });
        });
        QTimer::singleShot(15000, this, [this, alive] {
            if (!alive) return;
            timed_out = true;
            alive->close();
        });
        return false;
    }

private:
    QString script_;
};

}  // namespace nubilo::test
