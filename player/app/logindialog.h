// The login dialog's process-wide state and its login-state notice to the service. The dialog's
// window comes with its own change; start-up and the bridges already use these members.
#pragma once

#include <string>

class LoginDialog {
public:
    // False once the real-name reply reports a minor; read by the quit path and the minors' poll.
    static bool is_adult;
    // True while a dialog exists; late replies test it.
    static bool is_instanced;
    // Set by the page bridges when a page saves a guest user record.
    static bool guest_login;

    // Called by the start-information fetch; there is no daemon tray icon in this system.
    static void ChangeDaemonTrayIcon();
    // Tells the service the session's login state ("1" direct start, "3" session ended after a
    // login dialog). Blocks until the request has ended; a failure is only logged.
    static void NotifyServerLoginState(const std::string& op_type);
};
