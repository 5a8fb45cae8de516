// The one modal message box of both programs: title, content, up to three buttons, an icon, an
// attention line, a "do not remind again" check box and a wiki link.
#pragma once

#include <QDialog>

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QMovie;
class QProcess;
class QTimer;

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

    // What the error report sends about the session. A program that sets no report hook offers
    // no report: the report button stays unconnected.
    struct ReportTarget {
        int32_t game_id = 0;
        int cloud_platform = 0;  // 0 own game page, 1 Haima, 2 VR
    };
    static void SetReportHook(std::function<ReportTarget()> hook);

    void ShowAndResetReportToast(bool show);
    void AsyncPostErrorLogToServer();
    void AsyncPostErrorLogToServerCallback(bool success, std::string text);
    // Appends the last 1 MiB of a file, up to its first NUL byte, and CRLF.
    static void LoadFileDataToString(std::string& out, const char* path);
    // The report's multipart body from the two logs and the system information; `boundary`
    // receives the boundary it uses.
    static std::string ErrorReportBody(const char* player_log, const char* provider_log,
                                       const std::string& system_info, std::string& boundary);

    // The system-information command (program by absolute path, then its arguments) and its time
    // limit; tests replace them.
    static QStringList system_info_command_override;
    static int system_info_timeout_ms;

    int questionaire_id = 0;

    // An error-report upload of any box is running.
    static bool reporting;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnReportClicked();
    void on_checkbox_questionaire_stateChanged(int state);

private:
    static std::function<ReportTarget()>& ReportHook();
    void OnWikiClicked();
    void OnSystemInfoDone();
    // The end of upload `number` of this box; a reply of another upload changes nothing.
    void OnReportReplied(uint64_t number, bool uploaded);

    Ui::MsgBox* ui_;
    std::shared_ptr<QProcess> system_info_;
    bool upload_started_here_ = false;  // this box started the running upload
    QWidget* mask_layer_ = nullptr;
    QLabel* toast_icon_ = nullptr;
    QMovie* toast_movie_ = nullptr;
    QLabel* toast_text_ = nullptr;
    QTimer* system_info_timer_ = nullptr;
    uint64_t upload_number_ = 0;  // this box's latest upload
    bool system_info_done_ = true;
    int title_height_ = 50;
    int close_code_ = 0;
    int cancel_code_ = 0;
    std::string wiki_code_;
    bool wiki_on_ = false;
    MsgBoxIconType icon_type_ = MsgBoxIcon_None;
};

// A one-button notice that does not wait: the caller (a bridge slot, a worker's report) returns at
// once, the user still cannot act past the box, and the box deletes itself when closed.
MsgBox* ShowNotice(const QString& text, QWidget* parent = nullptr);
// Shows the data folder's failed writes (writefail.h) in such a notice, on the GUI thread.
void InstallWriteFailureNotice();
