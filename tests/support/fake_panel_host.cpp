/*
 * Fills the shared PanelHost table with callbacks that answer from this object's members and write
 * down what the panel asks for. A test sets the members, lets the panel code run and then compares
 * the recorded calls as text. Requests that finish later, such as binding, buying or closing a
 * page, are completed by flags or by the test itself. The table points into this object while it
 * lives and is reset when it goes.
 */
#include "fake_panel_host.h"

namespace nubilo::test {

namespace {

QString Bool(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// Members are initialised in declaration order, so `window` must be declared before `mouse_lock`
// for the shortcut to get its parent. Destruction then runs in reverse and removes the shortcut
// before the window that would otherwise delete it too.
FakePanelHost::FakePanelHost()
    : window(std::make_unique<FakePanelWindow>()), mouse_lock(std::make_unique<QShortcut>(window.get())) {
    window->resize(1000, 600);
    PanelHost& host = GetPanelHost();
    host.window = [this] { return static_cast<QWidget*>(window.get()); };
    host.cloud_platform = [this] { return cloud_platform; };
    // The written return type hands out the member itself; a deduced one would return a copy.
    host.record = [this]() -> const zoru::GameArgumentsRecord& { return record; };
    // Without a game page nothing is recorded. With one, the values 3, 60, 2 and true read
    // "ChangeGameQualitySetting(3,60,2,true)".
    host.change_game_quality_setting = [this](int quality, int fps, int video_level, bool flag) {
        if (has_game_page)
            Record(QString("ChangeGameQualitySetting(%1,%2,%3,%4)").arg(quality).arg(fps).arg(video_level).arg(Bool(flag)));
    };
    host.set_mouse_sensitivity = [this](int value, bool toast) {
        if (has_game_page) Record(QString("SetMouseSensitivity(%1,%2)").arg(value).arg(Bool(toast)));
    };
    host.mouse_lock_shortcut = [this] { return mouse_lock.get(); };
    host.afk_start = [this] { return afk_start; };
    // Writes the member that `afk_start` reads, so the panel gets back what it set and a test can
    // preset or inspect it.
    host.set_afk_start = [this](int64_t start) { afk_start = start; };
    host.afk_duration = [this] { return afk_duration; };
    host.set_afk_duration = [this](int duration) { afk_duration = duration; };
    host.remaining_seconds = [this] { return remaining_seconds; };
    host.insufficient_time = [this] { return insufficient_time; };
    host.game_started = [this] { return game_started; };
    host.set_close_game = [this](bool close) { close_game = close; };
    host.clear_guest = [this] { guest = false; };
    host.request_quit = [this](bool confirm, bool update) {
        Record(QString("RequestQuit(%1,%2)").arg(Bool(confirm), Bool(update)));
    };
    host.show_wiki = [this](const std::string& code) { Record(QString("ShowWiki(%1)").arg(QString::fromStdString(code))); };
    host.show_wiki2 = [this](const std::string& url, int width, int height, const QString& title) {
        // One pass: an address's escapes ("%3D") are no place markers.
        Record(QString("ShowWiki2(%1,%2,%3,%4)")
                   .arg(QString::fromStdString(url), QString::number(width), QString::number(height), title));
    };
    host.set_toast_label_style = [this](const QString& text, int type) {
        Record(QString("SetToastLabelStyle(%1,%2)").arg(text).arg(type));
    };
    host.show_latency = [this](bool show) { Record(QString("ShowLatency(%1)").arg(Bool(show))); };
    host.set_title_tips = [this](const std::string& text) {
        Record(QString("set_title_tips(%1)").arg(QString::fromStdString(text)));
    };
    host.adjust_prompt_pos = [this] { Record("AdjustPromptPos()"); };
    host.update_afk_ui = [this](bool checked) { Record(QString("UpdateAfkUi(%1)").arg(Bool(checked))); };
    host.show_remaining_time_widget = [this](bool show, unsigned seconds) {
        Record(QString("ShowRemainingTimeWidget(%1,%2)").arg(Bool(show)).arg(seconds));
    };
    // Only noted, so tests do not spend the time.
    host.sleep = [this](int ms) { Record(QString("sleep(%1)").arg(ms)); };
    host.is_fangkuai_game = [this] { return fangkuai_game; };
    host.is_try_play = [this] { return try_play; };
    host.is_fangkuai_binded = [this] { return fangkuai_binded; };
    // The call is recorded first, then `done` runs before this returns, so anything `done` records
    // comes after it. With `bind_succeeds` false, `done` is dropped.
    host.bind_platform = [this](QWidget*, int platform, std::function<void()> done) {
        Record(QString("BindPlatform(%1)").arg(platform));
        if (bind_succeeds && done) done();
    };
    host.buy_game = [this](QWidget*, int platform, std::function<void()> done) {
        Record(QString("BuyGame(%1)").arg(platform));
        if (buy_succeeds && done) done();
    };
    host.on_login = [this] { Record("OnLogin()"); };
    host.set_quitting = [this] { Record("SetQuitting()"); };
    host.open_page_window = [this](const PanelHost::PageWindow& page, std::function<void()> closed) -> QWidget* {
        Record(QString("PageWindow(%1)").arg(page.title));
        // Both lists grow together, so one index names a page and its closing callback.
        pages.append(page);
        page_closed.push_back(std::move(closed));
        return nullptr;
    };
}

void FakePanelHost::RunPageClosed(int index) {
    // A copy: what runs may open another window.
    const std::function<void()> closed = page_closed.at(index);
    if (closed) closed();
}

FakePanelHost::~FakePanelHost() {
    // The callbacks hold `this`, so they must not outlive the object.
    GetPanelHost() = PanelHost();
}

// Empties the list as it reads it, so each check sees only the calls since the last one.
QStringList FakePanelHost::Take() {
    QStringList taken = calls;
    calls.clear();
    return taken;
}

}  // namespace nubilo::test
