/*
 * Keeps the single PanelHost, created on first use and shared by reference.
 */
#include "panel_host.h"

PanelHost& GetPanelHost() {
    static PanelHost host;
    return host;
}
