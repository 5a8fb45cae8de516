// The one modal message box of both programs: title, content, up to three buttons, an icon, an
// attention line, a "do not remind again" check box and a wiki link.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

namespace Ui {
class MsgBox;
}

class MsgBox : public QDialog {
    Q_OBJECT

public:
    enum MsgBoxIconType { MsgBoxIcon_Attention = 0, MsgBoxIcon_Complete = 1, MsgBoxIcon_None = 2 };

    explicit MsgBox(QString content = QString(), QWidget* parent = nullptr);
    ~MsgBox() override;

    void SetContent(QString content);
    void SetTitle(QString title);
    void SetTitleAndContentText(QString title, QString content);
    void SetCustomButton(QString ok, QString cancel);
    void SetReportButton(bool on);
    void SetCloseDoneCode(int code);
    void SetCancelDoneCode(int code);
    void SetIconType(MsgBoxIconType type);
    void SetWikiCode(std::string code);
    void ShowAttentionInfo();
    void ShowQuestionaireCheckBox();
    void SwapButtonsStyle();
    void SetMaskLayer(bool on);

    // What a click on the wiki link does; a program that leaves it empty gets no click handling.
    static void SetWikiHandler(std::function<void(const std::string&)> handler);

    int questionaire_id = 0;

    // An error-report upload of any box is running.
    static bool reporting;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void on_checkbox_questionaire_stateChanged(int state);

private:
    void OnWikiClicked();

    Ui::MsgBox* ui_;
    bool upload_started_here_ = false;  // this box started the running upload
    QWidget* mask_layer_ = nullptr;
    int title_height_ = 50;
    int close_code_ = 0;
    int cancel_code_ = 0;
    std::string wiki_code_;
    bool wiki_on_ = false;
    MsgBoxIconType icon_type_ = MsgBoxIcon_None;
};
