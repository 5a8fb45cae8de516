#include "window_system.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace widgets {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The display's connection when the programs run on X11; null elsewhere (Wayland, offscreen),
// where the window system holds and sizes its windows itself.
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Interned once on the program's connection (the watch looks several times a second); a name the
// server does not know yet (a manager's, before one ran) is asked again next time.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    static xcb_connection_t* interned_on = nullptr;
    static std::map<std::string, xcb_atom_t, std::less<>> interned;
    if (connection != interned_on) {
        interned.clear();
        interned_on = connection;
    }
    if (const auto known = interned.find(std::string_view(name)); known != interned.end())
        return known->second;
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    if (!reply || reply->atom == XCB_ATOM_NONE) return XCB_ATOM_NONE;
    interned.emplace(name, reply->atom);
    return reply->atom;
}

// The 32-bit values of a property; empty when it is not there (or the window is gone).
std::vector<uint32_t> Values(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                             xcb_atom_t type, uint32_t most) {
    if (property == XCB_ATOM_NONE) return {};
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t Root(xcb_connection_t* connection, const QWidget* window) {
    if (window->testAttribute(Qt::WA_WState_Created)) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(
            connection, xcb_query_tree(connection, static_cast<xcb_window_t>(window->winId())), nullptr));
        if (tree) return tree->root;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether the window's state, set by a window manager (ICCCM 4.1.3.1), is the iconic one.
bool IconicState(xcb_connection_t* connection, xcb_window_t id) {
    constexpr uint32_t kIconicState = 3;
    const xcb_atom_t wm_state = Atom(connection, "WM_STATE");
    const std::vector<uint32_t> state = Values(connection, id, wm_state, wm_state, 2);
    return !state.empty() && state.front() == kIconicState;
}

// Whether the window is mapped and viewable; a window that is gone is counted as viewable, so
// nothing maps it.
bool Viewable(xcb_connection_t* connection, xcb_window_t id) {
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
    return !attributes || attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether a window manager runs on the display: one holds the redirection of the root's children.
bool ManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    if (root == XCB_WINDOW_NONE) return false;
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    return attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
}

}  // namespace

bool Withdrawn(const QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created)) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (Viewable(connection, id)) return false;
    // Minimised by a window manager, it is unmapped and says so in its state; a state change
    // brings it back. Without a manager the program took a window it minimised off the display
    // itself (TakeOffDisplay), and a state change brings that back too.
    return !(window->isMinimized() &&
             (IconicState(connection, id) || !ManagerRuns(connection, Root(connection, window))));
}

bool Iconic(const QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created)) return false;
    // Off the display, and in the state a manager gives a window it minimised: a manager that ended
    // may have left that state on a window mapped since.
    const auto id = static_cast<xcb_window_t>(window->winId());
    return !Viewable(connection, id) && IconicState(connection, id);
}

void MapNextInNormalState(QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created)) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // WM_HINTS: flags, input, initial_state, then the icon and group fields (ICCCM 4.1.2.4).
    constexpr uint32_t kStateHint = 1u << 1;
    constexpr uint32_t kNormalState = 1;
    constexpr size_t kFields = 9;
    std::vector<uint32_t> hints = Values(connection, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, kFields);
    hints.resize(kFields, 0);
    if ((hints[0] & kStateHint) && hints[2] == kNormalState) return;
    hints[0] |= kStateHint;
    hints[2] = kNormalState;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        static_cast<uint32_t>(hints.size()), hints.data());
}

void AskToActivate(QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created)) {
        window->activateWindow();
        return;
    }
    const xcb_window_t root = Root(connection, window);
    const xcb_atom_t active = Atom(connection, "_NET_ACTIVE_WINDOW");
    if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return;
    // Source 1: the program asks for itself; no time of a user's action to give.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = active;
    event.data.data32[0] = 1;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

void MapAgain(QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created)) {
        window->hide();
        window->show();
        return;
    }
    MapNextInNormalState(window);
    // The window stays shown for the program; its map event tells it the window is back.
    xcb_map_window(connection, static_cast<xcb_window_t>(window->winId()));
    xcb_flush(connection);
}

bool MinimiseCarriedOut(const QWidget* window) {
    xcb_connection_t* connection = Connection();
    return !connection || ManagerRuns(connection, Root(connection, window));
}

void TakeOffDisplay(QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created) || MinimiseCarriedOut(window)) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!Viewable(connection, id)) return;
    xcb_unmap_window(connection, id);
    xcb_flush(connection);
}

bool FullScreenIsSized(const QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection) return true;
    const xcb_window_t root = Root(connection, window);
    // A running manager names its own window on the root, and that window names itself; one that
    // ended leaves the name of a window that is gone.
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> named = Values(connection, root, check, XCB_ATOM_WINDOW, 1);
    if (named.empty() || Values(connection, named.front(), check, XCB_ATOM_WINDOW, 1) != named) return false;
    const xcb_atom_t full_screen = Atom(connection, "_NET_WM_STATE_FULLSCREEN");
    if (full_screen == XCB_ATOM_NONE) return false;
    // The list of what the manager supports: a few hundred atoms at most.
    for (uint32_t supported :
         Values(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024))
        if (supported == full_screen) return true;
    return false;
}

}  // namespace widgets
