// A plain frameless web window; it loads no page by itself.
#pragma once

#include <QDialog>
#include <QHBoxLayout>

#include "mywebengineview.h"

namespace Ui {
class BrowserForm;
}

class BrowserForm : public QDialog {
    Q_OBJECT

public:
    explicit BrowserForm(QWidget* parent = nullptr);
    ~BrowserForm() override;

    MyWebEngineView* view() { return &view_; }

private:
    Ui::BrowserForm* ui_;
    QHBoxLayout layout_;
    MyWebEngineView view_;
};
