/*
 * Asks the X server about windows, and sends requests concerning them, over xcb connections
 * separate from the program's own. Each public free function opens a connection through Connect,
 * returns its "no" value when there is none, and leaves freeing replies and disconnecting to smart
 * pointers. ManagerProbe instead keeps one connection and one small window for its lifetime,
 * because the question it sends and the answer it looks for in a later call must concern the same
 * window.
 */
#include "x_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace nubilo::test {

namespace {

// xcb returns replies and errors in malloc'ed memory that the caller must free. A failed request
// gives a null reply, for which unique_ptr does not call the deleter.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// xcb reports a failed connection as an object in an error state, which still has to be
// disconnected. Here it becomes an empty pointer, so callers have one thing to test. The null
// display name means the one in DISPLAY.
Connection Connect() {
    Connection connection(xcb_connect(nullptr, nullptr));
    if (connection && xcb_connection_has_error(connection.get())) connection.reset();
    return connection;
}

// The window's ancestor that is a child of the root (its frame under a window manager) and the
// root; none when the window is gone.
bool TopOf(xcb_connection_t* c, xcb_window_t window, xcb_window_t& top, xcb_window_t& root) {
    // Climbs one parent per round trip. For window 7 in frame 5 on the root, the first query gives
    // parent 5 and the second, on 5, gives the root, so `top` is 5. For a window directly on the
    // root the first query ends the climb and `top` is the window itself.
    for (xcb_window_t at = window;;) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr));
        if (!tree) return false;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            top = at;
            root = tree->root;
            return true;
        }
        at = tree->parent;
    }
}

// The root of the window's screen; none when the window is gone.
xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Creates the atom when the server does not have it yet (the 0 is only_if_exists), so
// XCB_ATOM_NONE here means that the request failed.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

// False also stands for "cannot tell": no connection, a window that is gone, or both windows
// inside the same top-level frame, where the two positions are equal.
bool DrawnAbove(unsigned long upper, unsigned long lower) {
    const Connection c = Connect();
    if (!c) return false;
    xcb_window_t up = 0, down = 0, root = 0;
    // The second call overwrites `root`, so the list read below is that of the screen of `lower`.
    // A window on another screen is not found there and gives false.
    if (!TopOf(c.get(), static_cast<xcb_window_t>(upper), up, root) ||
        !TopOf(c.get(), static_cast<xcb_window_t>(lower), down, root))
        return false;
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), root), nullptr));
    if (!tree) return false;
    // Bottom first.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // -1 marks a window not among the root's children, for instance one destroyed between the
    // queries. With children 3, 5, 9, `up` 9 is at 2 and `down` 5 at 1, so the answer is true.
    int up_at = -1, down_at = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (children[i] == up) up_at = i;
        if (children[i] == down) down_at = i;
    }
    return up_at >= 0 && down_at >= 0 && up_at > down_at;
}

bool Viewable(unsigned long window) {
    const Connection c = Connect();
    if (!c) return false;
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        c.get(), xcb_get_window_attributes(c.get(), static_cast<xcb_window_t>(window)), nullptr));
    // Viewable asks more than mapped: the ancestors must be mapped as well, so a mapped window in
    // an unmapped frame gives false.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

int WmState(unsigned long window) {
    const Connection c = Connect();
    if (!c) return kNoWmState;
    const char name[] = "WM_STATE";
    // Looked up without creating it (only_if_exists is 1): if the server has no such atom, no
    // window can carry the property.
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 1, std::strlen(name), name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return kNoWmState;
    // Offset and length count 32-bit units, so this reads at most two of them; only the first, the
    // state, is used.
    const Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
        c.get(),
        xcb_get_property(c.get(), 0, static_cast<xcb_window_t>(window), atom->atom, atom->atom, 0, 2),
        nullptr));
    // The value length is in bytes, so 4 is one 32-bit item. A window without the property answers
    // with format 0 and ends here too.
    if (!state || state->format != 32 || xcb_get_property_value_length(state.get()) < 4) return kNoWmState;
    return static_cast<int>(*static_cast<const uint32_t*>(xcb_get_property_value(state.get())));
}

bool OnRoot(unsigned long window) {
    const Connection c = Connect();
    if (!c) return false;
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), static_cast<xcb_window_t>(window)), nullptr));
    return tree && tree->parent == tree->root;
}

bool WithdrawFromOutside(unsigned long window) {
    const Connection c = Connect();
    if (!c) return false;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_window_t root = RootOf(c.get(), id);
    if (root == XCB_WINDOW_NONE) return false;
    // As a client withdraws its window (ICCCM 4.1.4): the unmap, and the same told to the root,
    // which a window manager takes as the end of the window whatever else it is doing with it.
    const xcb_void_cookie_t done = xcb_unmap_window_checked(c.get(), id);
    xcb_unmap_notify_event_t notice{};
    notice.response_type = XCB_UNMAP_NOTIFY;
    notice.event = root;
    notice.window = id;
    notice.from_configure = 0;
    xcb_send_event(c.get(), 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notice));
    // Waits until the server has handled the unmap. This also pushes out the event queued before
    // it, so both have left before the connection closes on return.
    const Reply<xcb_generic_error_t> error(xcb_request_check(c.get(), done));
    return !error;
}

unsigned long LargestManagedWindowOf(long long pid) {
    const Connection c = Connect();
    if (!c) return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    // Reads a property of 32-bit items, at most 4096 of them. A failed request, a missing property
    // or another type or format gives an empty list, so the loops and checks below need no error
    // case of their own.
    const auto values = [&](xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c.get(), xcb_get_property(c.get(), 0, window, property, type, 0, 4096), nullptr));
        std::vector<uint32_t> found;
        if (!reply || reply->format != 32) return found;
        const auto* at = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 12 bytes are 3 items.
        found.assign(at, at + xcb_get_property_value_length(reply.get()) / 4);
        return found;
    };
    const xcb_atom_t pid_atom = Atom(c.get(), "_NET_WM_PID");
    unsigned long largest = 0;
    uint32_t largest_area = 0;
    for (const uint32_t window : values(root, Atom(c.get(), "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const std::vector<uint32_t> owner = values(window, pid_atom, XCB_ATOM_CARDINAL);
        // A window that publishes no process id is passed over, as its owner cannot be told.
        if (owner.empty() || owner.front() != static_cast<uint32_t>(pid)) continue;
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr));
        // Width and height are 16-bit and would be multiplied as int; the cast keeps 65535 x 65535
        // in range. Since only a larger area replaces the best one, the first of two equal windows
        // wins.
        if (geometry && uint32_t(geometry->width) * geometry->height > largest_area) {
            largest_area = uint32_t(geometry->width) * geometry->height;
            largest = window;
        }
    }
    return largest;
}

bool MinimiseFromOutside(unsigned long window, MinimiseRequest request) {
    const Connection c = Connect();
    if (!c) return false;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_window_t root = RootOf(c.get(), id);
    if (root == XCB_WINDOW_NONE) return false;
    // Zeroed at the start, so the data fields not set below are sent as 0. The window to minimise
    // is only named in the message; the event itself goes to the root, where a window manager
    // listens.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    if (request == MinimiseRequest::WmChangeState) {
        constexpr uint32_t kIconic = 3;
        message.type = Atom(c.get(), "WM_CHANGE_STATE");
        message.data.data32[0] = kIconic;
    } else {
        constexpr uint32_t kAdd = 1;
        message.type = Atom(c.get(), "_NET_WM_STATE");
        message.data.data32[0] = kAdd;
        message.data.data32[1] = Atom(c.get(), "_NET_WM_STATE_HIDDEN");
        // Source 2: a pager or task bar, on the user's behalf.
        message.data.data32[3] = 2;
    }
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        c.get(), 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    // No error means that the server took the event, not that the window manager acted on it.
    const Reply<xcb_generic_error_t> error(xcb_request_check(c.get(), sent));
    return !error;
}

// Kept out of the header so that its users need no xcb types. Without a connection `c` stays empty
// and the ids stay NONE, which the destructor and Answered check for.
struct ManagerProbe::State {
    Connection c;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t request = XCB_ATOM_NONE;
    xcb_atom_t extents = XCB_ATOM_NONE;
};

ManagerProbe::ManagerProbe() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.c = Connect();
    if (!s.c) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s.c.get())).data;
    s.root = screen->root;
    s.window = xcb_generate_id(s.c.get());
    // Input-only, one pixel in size, placed off the screen and not mapped, so nothing shows. It
    // serves only as the window on which the manager sets its answer.
    xcb_create_window(s.c.get(), XCB_COPY_FROM_PARENT, s.window, s.root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    s.request = Atom(s.c.get(), "_NET_REQUEST_FRAME_EXTENTS");
    s.extents = Atom(s.c.get(), "_NET_FRAME_EXTENTS");
}

ManagerProbe::~ManagerProbe() {
    if (!state_->c) return;
    xcb_destroy_window(state_->c.get(), state_->window);
    xcb_flush(state_->c.get());
}

// Does not wait for the manager: it looks for an answer to an earlier question, asks again if one
// is due, and returns false. The caller has to keep calling it; the first call normally only sends
// the question.
bool ManagerProbe::Answered() {
    State& s = *state_;
    if (!s.c || s.request == XCB_ATOM_NONE || s.extents == XCB_ATOM_NONE) return false;
    const Reply<xcb_get_property_reply_t> set(xcb_get_property_reply(
        s.c.get(), xcb_get_property(s.c.get(), 0, s.window, s.extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Four 32-bit extents make 16 bytes. Only their presence counts; a manager without borders may
    // answer with zeros.
    if (set && set->format == 32 && xcb_get_property_value_length(set.get()) == 16) return true;
    const auto now = std::chrono::steady_clock::now();
    // Limits how often the question is sent however often this is called: calls at 0, 100 and 600
    // ms ask at 0 and 600.
    if (now - asked_ < std::chrono::milliseconds(500)) return false;
    asked_ = now;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = s.window;
    message.type = s.request;
    xcb_send_event(s.c.get(), 0, s.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // No reply is awaited here, so without the flush the question could stay in the output buffer
    // until the next call.
    xcb_flush(s.c.get());
    return false;
}

}  // namespace nubilo::test
