// The panels' pop-up page windows: the player's H5Widget over the main window.
#pragma once

struct PanelHost;

void FillPanelPages(PanelHost& host);
