// The message box's one-click error report: the system information from an outside program, the
// tails of the player's and the cloud provider's logs, one multipart upload, and its result
// shown over the box. One upload runs at a time in the process; each reply reaches only the box
// and the upload it belongs to.
#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "child_process.h"
#include "config.h"
#include "download.h"
#include "log.h"
#include "msgbox.h"
#include "report.h"
#include "text.h"
#include "ui_msgbox.h"

QStringList MsgBox::system_info_command_override;
int MsgBox::system_info_timeout_ms = 10000;

namespace {

constexpr const char* kReportBoundary = "-----AsyncPostErrorLogsToServer";
constexpr qint64 kLogTail = 1048576;
constexpr const char* kCrlf = "\r\n";

// Numbers the uploads of all boxes in the process. It is raised before use, so the first upload is
// 1 and a box's initial 0 matches no upload.
uint64_t g_upload_count = 0;

// A fixed program by absolute path with fixed arguments: nothing from outside reaches it.
QStringList SystemInfoCommand() {
    if (!MsgBox::system_info_command_override.isEmpty()) return MsgBox::system_info_command_override;
#ifdef Q_OS_MACOS
    return {"/usr/sbin/system_profiler", "SPSoftwareDataType", "SPHardwareDataType"};
#else
    return {"/usr/bin/uname", "-a"};
#endif
}

// Without a NUL, indexOf gives -1 and the whole output is kept.
std::string UpToNul(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return std::string(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

// The empty line after Content-Type ends the part's header; content must follow directly. `name`
// and `file` go in unescaped, so they must hold no quote or line break.
void AppendPartHeader(std::string& body, const std::string& boundary, const char* name, const char* file,
                      const char* type) {
    body += "--" + boundary + kCrlf;
    body += std::string("Content-Disposition: form-data; name=\"") + name + "\"; filename=\"" + file + "\"" + kCrlf;
    body += std::string("Content-Type: ") + type + kCrlf + kCrlf;
}

// std::string::copy writes no terminator. The zeroed buffer and the limit of one byte less than
// its size supply it, so the path handed on always ends.
std::string ExecutableRelative(const std::string& relative) {
    char path[4096] = {};
    relative.copy(path, sizeof path - 1);
    zoru::AddPathUtf8(path, sizeof path);
    return path;
}

// `date` already carries its leading dash and the .log ending, so it is appended as it is. Only
// platform 1 has a log per day here.
std::string ProviderLog(int platform, const std::string& date) {
    switch (platform) {
        case 1:
            return ExecutableRelative("log/cloudplayer" + date);
        case 2:
            return ExecutableRelative("log/lumora_PC.log");
        default:
            return ExecutableRelative("log/zoru.log");
    }
}

// The codes are not the platform numbers: 0 is sent as 3, 1 as 2 and 2 as 4.
const char* ErrorType(int platform) {
    switch (platform) {
        case 0:
            return "3";
        case 1:
            return "2";
        case 2:
            return "4";
        default:
            return "2";
    }
}

// Logs the reply as the service's answer and tells whether the report was taken.
bool ReadReply(bool success, const std::string& text) {
    if (!success) {
        zoru::Log(zoru::error, "一键上报服务器返回错误信息：{}", text);
        return false;
    }
    zoru::Log(zoru::debug, "接收到的信息长度：{}", text.size());
    zoru::LogReply(zoru::debug, "{}", text);
    zoru::Log(zoru::debug, "-----MsgBox::AsyncPostErrorLogToServerCallback-----end with message-----");
    bool uploaded = false;
    QJsonParseError error{};
    QJsonDocument reply;
    // The service's answer is a few bytes; a large one is not read into a document.
    if (text.size() > zoru::kMaxParsedBytes)
        error.error = QJsonParseError::DocumentTooLarge;
    else
        reply = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !reply.isObject()) {
        // Valid JSON that is no object, such as an array, arrives here without a parse error, so
        // it needs a text of its own.
        zoru::Log(zoru::error, "{}", error.error != QJsonParseError::NoError
                                         ? error.errorString().toStdString()
                                         : std::string("reply is not an object"));
    } else if (reply.object().value("returnCode").toString() == "000000") {
        uploaded = true;
    } else {
        zoru::Log(zoru::error, "上传失败");
    }
    zoru::Log(zoru::debug, "-----MsgBox::AsyncPostErrorLogToServerCallback-----end-----");
    return uploaded;
}

}  // namespace

std::function<MsgBox::ReportTarget()>& MsgBox::ReportHook() {
    static std::function<ReportTarget()> hook;
    return hook;
}

// The constructor connects the report button only if a hook is set by then, so the hook has to be
// set before a box that offers the report is built.
void MsgBox::SetReportHook(std::function<ReportTarget()> hook) {
    ReportHook() = std::move(hook);
}

// Covers the box and starts the system information program. Its finish, its failure to start or
// the timeout leads to OnSystemInfoDone, which builds and sends the report.
void MsgBox::OnReportClicked() {
    SetMaskLayer(true);
    ShowAndResetReportToast(true);
    ui_->btnReport->setEnabled(false);
    if (reporting) return;  // another box's upload runs
    // Marks this box as the owner of the process-wide flag. The destructor clears `reporting` only
    // for the owner; otherwise closing the box in mid-upload would block every later report.
    upload_started_here_ = true;
    reporting = true;
    upload_number_ = ++g_upload_count;

    // On a second try the assignment below destroys the previous process. Its last signals must
    // not count as the end of the new one.
    if (system_info_) system_info_->disconnect(this);
    system_info_ = std::make_shared<QProcess>();
    zoru::KeepOnlyStandardDescriptors(*system_info_);
    // Cleared before start(), since a failure may be signalled from within that call and
    // OnSystemInfoDone ignores it while this is true.
    system_info_done_ = false;
    connect(system_info_.get(), &QProcess::finished, this, &MsgBox::OnSystemInfoDone, Qt::DirectConnection);
    connect(system_info_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start brings no finished signal. After a crash finished still comes, and
        // the timer covers a process that hangs.
        if (error != QProcess::FailedToStart) return;
        zoru::Log(zoru::error, "系统信息程序无法启动：{}", system_info_->program().toStdString());
        OnSystemInfoDone();
    });
    // One timer serves all tries of this box. Its handler reads system_info_ when it fires, so it
    // acts on the current process.
    if (!system_info_timer_) {
        system_info_timer_ = new QTimer(this);
        system_info_timer_->setSingleShot(true);
        connect(system_info_timer_, &QTimer::timeout, this, [this] {
            zoru::Log(zoru::error, "系统信息程序超时：{}", system_info_->program().toStdString());
            // Whatever it printed goes out; the kill ends it, and its finish is not awaited.
            const std::shared_ptr<QProcess> hung = system_info_;
            // The output is taken before the kill, and the done flag set here makes the finished
            // signal that follows the kill do nothing. `hung` keeps the process alive until then.
            OnSystemInfoDone();
            hung->kill();
        });
    }
    const QStringList command = SystemInfoCommand();
    // Armed before the process starts, so that a start failing at once finds the timer running and
    // stops it.
    system_info_timer_->start(system_info_timeout_ms);
    system_info_->start(command.first(), command.mid(1), QIODevice::ReadWrite);
}

// Several signals can end the wait, but the first one wins: the flag lets a single upload go out
// per click.
void MsgBox::OnSystemInfoDone() {
    if (system_info_done_) return;
    system_info_done_ = true;
    if (system_info_timer_) system_info_timer_->stop();
    AsyncPostErrorLogToServer();
}

// Builds the toast's labels on first use and keeps them for later tries. OnReportReplied changes
// these labels without creating them, so this has to run first.
void MsgBox::ShowAndResetReportToast(bool show) {
    if (!toast_icon_) {
        toast_icon_ = new QLabel(this);
        toast_icon_->resize(53, 40);
        // An empty format leaves it to QMovie to detect the image type where no apng plug-in is
        // present.
        const bool animated = QMovie::supportedFormats().contains("apng");
        toast_movie_ = new QMovie(":/res/image/rocket.png", animated ? "apng" : QByteArray(), this);
        toast_movie_->setScaledSize(QSize(53, 40));
        toast_text_ = new QLabel(this);
        QFont font("Microsoft YaHei");
        font.setPointSize(15);
        font.setWeight(QFont::Bold);
        font.setItalic(false);
        toast_text_->setFont(font);
        toast_text_->setScaledContents(true);
        toast_text_->setStyleSheet("color: #444444;font-size: 15px;");
        toast_text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (!show) {
        toast_icon_->hide();
        toast_text_->hide();
        return;
    }
    toast_icon_->setMovie(toast_movie_);
    toast_movie_->start();
    toast_icon_->setStyleSheet(QString());
    toast_text_->setText("上传中...");
    const int iw = toast_icon_->width();
    const int ih = toast_icon_->height();
    const int tw = toast_text_->width();
    const int th = toast_text_->height();
    // Centres icon, a gap of 10 and text as one group. With a box width of 400, an icon of 53 and
    // a text of 100, the icon starts at 118 and the text at 181, which is 118 + 53 + 10.
    toast_icon_->move((width() - iw - tw - 10) / 2, (height() - ih) / 2);
    toast_text_->move((width() + iw - tw + 10) / 2, (height() - th) / 2);
    toast_icon_->show();
    toast_text_->show();
    // The mask covers the whole box, so the toast has to lie above it.
    toast_icon_->raise();
    toast_text_->raise();
}

void MsgBox::LoadFileDataToString(std::string& out, const char* path) {
    // A missing log still adds its line end, so the part stays well formed and the report goes out
    // without it.
    if (!path) {
        out += kCrlf;
        return;
    }
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        zoru::Log(zoru::error, "文件打开失败：{}", path);
        out += kCrlf;
        return;
    }
    const qint64 size = file.size();
    // A file of 3000000 bytes is read from offset 1951424; one shorter than the limit is read from
    // its start.
    file.seek(size < kLogTail ? 0 : size - kLogTail);
    // Read straight into the output: the body is built on the GUI thread.
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(std::min(size, kLogTail)));
    // read() gives -1 on an error, which counts as nothing read.
    const qint64 got = std::max<qint64>(file.read(out.data() + start, static_cast<qint64>(out.size() - start)), 0);
    const char* nul = static_cast<const char*>(std::memchr(out.data() + start, '\0', static_cast<size_t>(got)));
    // Cuts at the NUL or at what was really read, keeping what `out` held before. With 200 bytes
    // before and a NUL 50 bytes into the tail, 250 remain.
    out.resize(nul ? static_cast<size_t>(nul - out.data()) : start + static_cast<size_t>(got));
    out += kCrlf;
}

std::string MsgBox::ErrorReportBody(const char* player_log, const char* provider_log,
                                    const std::string& system_info, std::string& boundary) {
    // The logs are read straight into the body with the fixed boundary; only when some content
    // holds its delimiter line is the body put together again with another one.
    struct Part {
        const char* name;
        const char* file;
        const char* type;
        // Offsets rather than pointers, since `body` may move its storage while it grows.
        size_t begin = 0;
        size_t end = 0;
    };
    Part parts[] = {{"zivaDuraDeduru", "1.txt", "application/octet-stream"},
                    {"platform", "2.txt", "application/octet-stream"},
                    {"sysinfo", "3.txt", "text/plain"}};
    std::string body;
    // Room for both tails, the system information and the headers, so the large body is not copied
    // as it grows.
    body.reserve(2 * static_cast<size_t>(kLogTail) + system_info.size() + 1024);
    boundary = kReportBoundary;
    for (Part& part : parts) {
        AppendPartHeader(body, boundary, part.name, part.file, part.type);
        part.begin = body.size();
        if (&part == &parts[0]) {
            LoadFileDataToString(body, player_log);
        } else if (&part == &parts[1]) {
            LoadFileDataToString(body, provider_log);
        } else {
            body += system_info;
            body += kCrlf;
        }
        // The range includes the closing CRLF, which also puts the next delimiter at the start of
        // a line.
        part.end = body.size();
    }
    body += "\r\n--" + boundary + "--\r\n";

    // Only the contents are searched, as the headers hold the delimiter by design. A match in
    // mid-line counts too, which costs no more than a rebuild.
    const std::string delimiter = "--" + boundary;
    const std::string_view whole(body);
    bool clash = false;
    for (const Part& part : parts) {
        const std::string_view content = whole.substr(part.begin, part.end - part.begin);
        clash = clash || content.find(delimiter) != std::string_view::npos;
    }
    if (!clash) return body;

    std::string contents;
    // The line break keeps the end of one part and the start of the next from running together
    // into text neither holds.
    for (const Part& part : parts) contents.append(whole.substr(part.begin, part.end - part.begin)).append("\n");
    boundary = dl::detail::BoundaryFor(kReportBoundary, contents);
    std::string again;
    again.reserve(body.size() + 64);
    // `whole` and the offsets refer to the first body, so that one must stay unchanged while the
    // second is put together.
    for (const Part& part : parts) {
        AppendPartHeader(again, boundary, part.name, part.file, part.type);
        again.append(whole.substr(part.begin, part.end - part.begin));
    }
    again += "\r\n--" + boundary + "--\r\n";
    return again;
}

void MsgBox::AsyncPostErrorLogToServer() {
    const std::string date = QDate::currentDate().toString("-yyyy-MM-dd.log").toStdString();
    // Asked when the report is built, not when the button is clicked. Without a hook the report
    // names game 0 and platform 0.
    const ReportTarget target = ReportHook() ? ReportHook()() : ReportTarget{};
    // The player's own day log in the data folder: that is where this program writes it.
    const std::string player_log = zoru::GetDataPath() + "/log/player" + date;
    const std::string provider_log = ProviderLog(target.cloud_platform, date);
    // After a timeout the process is still running, and this takes what it has printed so far.
    // Without a process the part stays empty.
    const std::string system_info = system_info_ ? UpToNul(system_info_->readAllStandardOutput()) : std::string();

    std::string boundary;
    std::string body = ErrorReportBody(player_log.c_str(), provider_log.c_str(), system_info, boundary);
    zoru::Log(zoru::debug, "一键上报body size：{}", body.size());

    DownloadRequest request;
    request.url = DL_GetApiBaseUrl() + "/user/uploadGameErrorLog";
    request.method = POST;
    // The boundary must be the one ErrorReportBody handed back, which may differ from the fixed
    // one; with another the receiver could not split the body.
    request.headers = {{"gameId", std::to_string(target.game_id)},
                       {"errorType", ErrorType(target.cloud_platform)},
                       {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.timeout = 30;
    request.body = std::move(body);
    request.log_level = zoru::debug;
    request.retry_count = 1;
    // The box may be closed before the reply comes, so the handlers hold a guarded pointer. The
    // number is copied because a later try changes the member.
    const QPointer<MsgBox> box(this);
    const uint64_t number = upload_number_;
    request.on_success = [box, number](std::string reply) {
        // Read before the box is checked, so the answer is logged even when the box is gone.
        const bool uploaded = ReadReply(true, reply);
        if (box) box->OnReportReplied(number, uploaded);
    };
    request.on_failure = [box, number](std::string error) {
        const bool uploaded = ReadReply(false, error);
        if (box) box->OnReportReplied(number, uploaded);
    };
    DL_Request(std::move(request));
}

// Has no number of its own, so the result is taken as that of this box's latest upload.
void MsgBox::AsyncPostErrorLogToServerCallback(bool success, std::string text) {
    OnReportReplied(upload_number_, ReadReply(success, text));
}

void MsgBox::OnReportReplied(uint64_t number, bool uploaded) {
    // Past this test the toast exists, since upload_started_here_ is set only after
    // OnReportClicked has shown it. A second reply to the same upload stops here too.
    if (!reporting || !upload_started_here_ || number != upload_number_) return;
    reporting = false;
    upload_started_here_ = false;
    SetMaskLayer(false);
    // The movie is taken off the label so that the result picture from the style sheet shows in
    // its place.
    toast_icon_->setMovie(nullptr);
    if (uploaded) {
        ui_->btnReport->hide();
        toast_icon_->setStyleSheet("image: url(:/res/image/completeico.png);");
        toast_text_->setText("上报成功！");
    } else {
        // The button works again after a failure; the next click starts a new upload under a new
        // number.
        ui_->btnReport->setEnabled(true);
        ui_->btnReport->setText("再次申报");
        toast_icon_->setStyleSheet("image: url(:/res/image/errorico.png);");
        toast_text_->setText("上传失败！");
    }
    toast_text_->adjustSize();
    // With the mask gone, the content text would show through behind the toast.
    ui_->label_content->hide();
}
