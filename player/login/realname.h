// The two real-name prompts of the login flow: `realname` asks for the real-name check,
// `rerealname` tells a minor when play is allowed. Their action button only emits a signal; the
// login dialog decides what follows and closes them.
#pragma once

#include <QDialog>

namespace Ui {
class realname;
class rerealname;
}  // namespace Ui

class realname : public QDialog {
    Q_OBJECT

public:
    explicit realname(QWidget* parent = nullptr);
    ~realname() override;

signals:
    void DoProcessRealName();

private slots:
    void on_btnClose_clicked();
    void on_pbn_detial_clicked();
    void on_pbn_realname_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::realname* ui;
};

class rerealname : public QDialog {
    Q_OBJECT

public:
    explicit rerealname(QWidget* parent = nullptr);
    ~rerealname() override;

signals:
    void DoProcessReRealName();

private slots:
    void on_pbn_rerealname_clicked();
    void on_btnClose_clicked();
    void on_pbn_detial_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::rerealname* ui;
};
