// The game screen of a session on the service's own stream platform: one web view with the game
// page, which reaches the player through "mychannel". The rest of the player drives the page
// through the three calls below; the main window reports the session's statistics through the
// Nubilo part.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "stats.h"

class MyWebEngineView;
class QResizeEvent;

// The dark of the player's window and its loading page. The game page shows it until it paints:
// a page's own default, white, would flash over the game area as the game starts.
constexpr QRgb kGameAreaBackground = 0x04091C;

namespace Ui {
class ZoruWidget;
}

class ZoruWidget : public QWidget, public Nubilo {
    Q_OBJECT

public:
    explicit ZoruWidget(QWidget* parent);
    ~ZoruWidget() override;

    // New picture settings for the page, with a toast telling the outcome; `flag` is not used.
    void ChangeGameQualitySetting(int quality, int fps, int video_level, bool flag);
    // The mouse sensitivity in tenths (10 = 1.0); the toast only with show_toast.
    void SetMouseSensitivity(int value, bool show_toast);
    // Runs a script in the page; its result reaches the callback later, on the GUI thread.
    void RunJavaScript(QString script, const std::function<void(const QVariant&)>& callback);

    MyWebEngineView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Ui::ZoruWidget* ui_;
    MyWebEngineView* view_ = nullptr;
};
