// Connects the page to the native side ("mychannel") and receives its events.
(function () {
    'use strict';

    // Resolves to the bridge object, or to null where the page runs without one (a browser, or
    // a page the client does not trust).
    window.nubiloBridge = new Promise(function (resolve) {
        if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
            resolve(null);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            resolve(channel.objects.mychannel || null);
        });
    });

    // Calls a bridge slot and resolves to its result (undefined without a bridge).
    window.nubiloCall = function (slot) {
        var args = Array.prototype.slice.call(arguments, 1);
        return window.nubiloBridge.then(function (bridge) {
            if (!bridge || typeof bridge[slot] !== 'function') return undefined;
            return new Promise(function (resolve) {
                bridge[slot].apply(bridge, args.concat([resolve]));
            });
        });
    };

    // The last events the native side sent, newest last.
    window.nubiloEvents = [];
    var kKeptEvents = 200;

    // Called by the native side for every broadcast: eventCallBack(name, data).
    window.eventCallBack = function (event, data) {
        window.nubiloEvents.push({ event: event, data: data });
        if (window.nubiloEvents.length > kKeptEvents) window.nubiloEvents.shift();
        window.dispatchEvent(new CustomEvent('nubilo-event', { detail: { event: event, data: data } }));
    };

    // The main window dims its page while another window is open over it.
    window.showShadow = function () {
        var shadow = document.getElementById('shadow');
        if (shadow) shadow.hidden = false;
    };
    window.hideShadow = function () {
        var shadow = document.getElementById('shadow');
        if (shadow) shadow.hidden = true;
    };
})();
