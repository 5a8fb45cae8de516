#include "panel_pages.h"

#include "h5widget.h"
#include "mainwindow.h"
#include "panel_host.h"
#include "remainingtimewidget.h"
#include "window_system.h"

void FillPanelPages(PanelHost& host) {
    host.open_page_window = [](const PanelHost::PageWindow& page, std::function<void()> closed) -> QWidget* {
        const PanelHost& host = GetPanelHost();
        QWidget* parent = host.window ? host.window() : nullptr;
        auto* window = new H5Widget(page.title, page.url, page.id, parent, page.first_url);
        if (!page.title_content.isEmpty()) window->SetTitleContent(page.title_content);
        if (page.widget_type != -1) window->SetWidgetType(page.widget_type);
        if (page.width > 0 && page.height > 0) window->resize(page.width, page.height);
        if (closed) QObject::connect(window, &H5Widget::CloseSignal, window, closed);
        // With a first address the window shows itself once the second page has loaded.
        if (page.first_url.isEmpty()) widgets::ShowActive(window);
        return window;
    };
    // The main window's countdown panel; tests may have put their own in its place.
    if (!MainWindow::make_remaining_time_widget)
        MainWindow::make_remaining_time_widget = [](QWidget* parent) -> QWidget* { return new RemainingTimeWidget(parent); };
    if (!MainWindow::set_remaining_time)
        MainWindow::set_remaining_time = [](QWidget* panel, unsigned int seconds) {
            if (auto* countdown = qobject_cast<RemainingTimeWidget*>(panel))
                countdown->SetRemainingTime(static_cast<int>(seconds));
        };
}
