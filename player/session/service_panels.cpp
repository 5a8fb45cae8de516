// The account service's side of the panel host: the calls the in-session panels make on it.
#include <QPointer>

#include "panel_host.h"
#include "service.h"

void Service::FillPanelHost() {
    // Each lambda captures a QPointer, which becomes null when the Service is destroyed. A panel
    // that calls in after that gets false, an empty optional or no action instead of reaching a
    // dead object.
    const QPointer<Service> service(this);
    PanelHost& host = GetPanelHost();
    host.is_fangkuai_game = [service] { return service && service->IsFangkuaiGame(); };
    host.is_try_play = [service] { return service && service->IsTryPlay(); };
    host.is_fangkuai_binded = [service] { return service ? service->IsFangkuaiBinded() : std::nullopt; };
    host.bind_platform = [service](QWidget* parent, int platform, std::function<void()> done) {
        // The cast does no range check, so the panel must pass a GamePlatform value. With the
        // service gone, done is dropped without being called.
        if (service) service->BindPlatform(parent, GamePlatform(platform), std::move(done));
    };
    host.buy_game = [service](QWidget* parent, int platform, std::function<void()> done) {
        if (service) service->BuyGame(parent, GamePlatform(platform), std::move(done));
    };
    host.on_login = [service] {
        if (service) service->OnLogin();
    };
    host.set_quitting = [service] {
        if (service) service->SetQuitting();
    };
}
