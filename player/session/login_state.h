// What the login found out about the account, read by the account service, the start-information
// fetch and the main window's quit path; the login dialog sets it.
#pragma once

// False once the real-name reply reports a minor; read by the quit path and the minors' poll.
extern bool g_is_adult;

// Called by the start-information fetch; there is no daemon tray icon in this system.
void ChangeDaemonTrayIcon();
