// Run in the game platform's authorisation page inside a pop-up dialog: the page is laid out for
// a full browser window, so it is fitted to the dialog's width.
(function () {
    'use strict';
    var root = document.documentElement;
    if (root.dataset.nubiloDialog) return;
    root.dataset.nubiloDialog = '1';
    root.style.overflowX = 'hidden';
    if (document.body) document.body.style.minWidth = '0';
})();
