// The store: the home page (#/newhome, #/home) with the service's game catalogue, and the offline
// home (#/offlineMy). It also defines every function the launcher runs in its main page; each call
// is recorded in window.storeCalls, newest last.
(function () {
    'use strict';

    var kApiBase = { test: 'http://127.0.0.1:8089', production: 'https://api.nubilo.example:8089' };
    var kCatalogPath = '/store/gameList';
    var kStartInfoPath = '/store/startInfo';
    var kKeptCalls = 200;
    var storeRoutes = { '/newhome': renderHome, '/home': renderHome, '/offlineMy': renderOffline };

    window.storeCalls = [];

    function record(name, args) {
        window.storeCalls.push({ name: name, args: Array.prototype.slice.call(args) });
        if (window.storeCalls.length > kKeptCalls) window.storeCalls.shift();
    }

    function element(tag, className, text) {
        var node = document.createElement(tag);
        if (className) node.className = className;
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function call(slot) {
        return window.nubiloCall ? window.nubiloCall.apply(null, arguments) : Promise.resolve(undefined);
    }

    function hasSlot(slot) {
        return (window.nubiloBridge || Promise.resolve(null)).then(function (bridge) {
            return !!bridge && typeof bridge[slot] === 'function';
        });
    }

    function toast(text) {
        var node = document.getElementById('store-toast');
        if (!node) return;
        node.textContent = text;
        node.hidden = false;
        clearTimeout(toast.timer);
        toast.timer = setTimeout(function () { node.hidden = true; }, 3000);
    }

    // ---- Pages ----

    function header(view) {
        var bar = element('header', 'store-bar');
        bar.appendChild(element('div', 'store-brand', 'Zoruplay'));
        var user = element('div', 'store-user', '游客');
        user.id = 'store-user';
        bar.appendChild(user);
        // The launcher's own dialogs, where the bridge offers them.
        var tools = element('div', 'store-tool-buttons');
        [['show_settings', '设置'], ['repair', '修复']].forEach(function (b) {
            var button = element('button', 'store-tool-button', b[1]);
            button.dataset.slot = b[0];
            button.hidden = true;
            hasSlot(b[0]).then(function (present) { button.hidden = !present; });
            button.addEventListener('click', function () { call(b[0]); });
            tools.appendChild(button);
        });
        bar.appendChild(tools);
        var buttons = element('div', 'store-window-buttons');
        [['minimize', '—', '最小化'], ['close', '✕', '关闭']].forEach(function (b) {
            var button = element('button', 'store-window-button', b[1]);
            button.title = b[2];
            button.hidden = true;
            hasSlot(b[0]).then(function (present) { button.hidden = !present; });
            button.addEventListener('click', function () { call(b[0]); });
            buttons.appendChild(button);
        });
        bar.appendChild(buttons);
        view.appendChild(bar);
        // Its own line: a result that grows pushes nothing of the header aside.
        view.appendChild(speedTest());
        var notice = element('div', 'store-notice');
        notice.id = 'store-notice';
        notice.hidden = true;
        view.appendChild(notice);
        var note = element('div', 'store-toast');
        note.id = 'store-toast';
        note.hidden = true;
        view.appendChild(note);
    }

    // The network speed test, where the launcher offers it; the launcher answers about five
    // seconds later through testSpeedResult.
    function speedTest() {
        var box = element('div', 'store-speed');
        box.hidden = true;
        var button = element('button', 'store-speed-button', '网络测速');
        button.id = 'store-speed-button';
        var result = element('span', 'store-speed-result');
        result.id = 'store-speed-result';
        button.addEventListener('click', function () {
            button.disabled = true;
            result.textContent = '正在测速…';
            var bar = document.getElementById('store-play-bar');
            var gameId = Number((bar && bar.dataset.gameId) || 0);
            signedInUser().then(function (uid) {
                return call('test_speed', uid, '', gameId, '1', '');
            });
        });
        box.appendChild(button);
        box.appendChild(result);
        hasSlot('test_speed').then(function (present) { box.hidden = !present; });
        return box;
    }

    function showSpeedResult(text) {
        var button = document.getElementById('store-speed-button');
        if (button) button.disabled = false;
        var result = document.getElementById('store-speed-result');
        if (!result) return;
        var info = parse(text);
        if (!info) {
            result.textContent = '测速结果无法读取';
            return;
        }
        var figures = '带宽 ' + info.bandWidth + ' Mbps · 延迟 ' + info.latency + ' ms · 丢包 ' +
            Math.round(Number(info.lossRate) * 100) + '%';
        result.textContent = (info.result ? '' : '测速未完成 · ') + figures;
        result.classList.toggle('failed', !info.result);
    }

    function gameCard(game) {
        var card = element('button', 'store-card');
        card.dataset.gameId = String(game.gameId);
        var art = element('div', 'store-card-art', (game.gameName || '?').slice(0, 1));
        art.style.setProperty('--hue', String((Number(game.gameId) * 47) % 360));
        card.appendChild(art);
        card.appendChild(element('div', 'store-card-name', game.gameName || ''));
        card.appendChild(element('div', 'store-card-english', game.english || ''));
        card.appendChild(element('div', 'store-card-text', game.description || ''));
        card.addEventListener('click', function () { openGame(game); });
        return card;
    }

    // A click selects a game; the play bar starts it where the bridge can.
    function openGame(game) {
        call('log', 2, '选择游戏：' + game.gameId);
        var cards = document.querySelectorAll('.store-card');
        Array.prototype.forEach.call(cards, function (card) {
            card.classList.toggle('selected', card.dataset.gameId === String(game.gameId));
        });
        var bar = document.getElementById('store-play-bar');
        if (!bar) return;
        bar.dataset.gameId = String(game.gameId);
        document.getElementById('store-play-name').textContent = game.gameName || '';
        hasSlot('start_game2').then(function (present) { bar.hidden = !present; });
    }

    // The body is read piece by piece up to a bound: an answer that never ends, or a huge one, is
    // dropped once it passes the bound instead of being gathered here until the time limit, which
    // keeps the page's renderer busy and the window blank meanwhile.
    var kMaxReplyBytes = 4 * 1024 * 1024;

    function readBody(response, controller) {
        if (!response.body || !response.body.getReader) return response.text();
        var reader = response.body.getReader();
        var parts = [];
        var size = 0;
        function next() {
            return reader.read().then(function(part) {
                if (part.done) {
                    var all = new Uint8Array(size);
                    var at = 0;
                    parts.forEach(function(p) {
                        all.set(p, at);
                        at += p.byteLength;
                    });
                    return new TextDecoder().decode(all);
                }
                size += part.value.byteLength;
                if (size > kMaxReplyBytes) {
                    controller.abort();
                    throw new Error('too large');
                }
                parts.push(part.value);
                return next();
            });
        }
        return next();
    }

    // A service that accepts and never answers must not leave the page waiting: each request has a
    // time limit (a test may shorten it through window.storeRequestLimitMs), the body included.
    function fetchWithLimit(url) {
        var limit = Number(window.storeRequestLimitMs) || 10000;
        var controller = new AbortController();
        var timer = setTimeout(function () { controller.abort(); }, limit);
        return fetch(url, {signal: controller.signal})
            .then(function(response) {
                return readBody(response, controller).then(function(text) {
                    clearTimeout(timer);
                    var reply = null;
                    try {
                        reply = JSON.parse(text);
                    } catch (e) {
                        reply = null;
                    }
                    return {ok: response.ok, status: response.status, reply: reply};
                });
            })
            .catch(function(error) {
                clearTimeout(timer);
                throw new Error(error.name === 'AbortError' ? 'timeout' : error.message);
            });
    }

    function apiBase() {
        return call('is_test').then(function (test) { return test ? kApiBase.test : kApiBase.production; });
    }

    // The id of the user signed in on this machine, "0" for a guest.
    function signedInUser() {
        return call('get_data', 'userInfo').then(function (value) {
            var info = parse(value);
            return info && info.userId !== undefined ? String(info.userId) : '0';
        });
    }

    // The service gives the signed-in user's start information for the game (a guest's without a
    // sign-in); the launcher takes it from there.
    function playGame(gameId) {
        var button = document.getElementById('store-play');
        if (button) {
            button.disabled = true;
            button.classList.add('busy');
            button.setAttribute('aria-busy', 'true');
            button.textContent = '正在开始…';
        }
        Promise.all([apiBase(), signedInUser()]).then(function (found) {
            return fetchWithLimit(found[0] + kStartInfoPath + '?gameId=' + encodeURIComponent(gameId) +
                                  '&userId=' + encodeURIComponent(found[1]));
        }).then(function (response) {
            if (!response.ok) throw new Error('HTTP ' + response.status);
            return response.reply;
        }).then(function (reply) {
            if (!reply || reply.returnCode !== '000000') throw new Error((reply && reply.message) || 'returnCode');
            call('log', 2, '开始游戏：' + gameId);
            return call('start_game2', JSON.stringify(reply.resultData), '');
        }).catch(function (error) {
            toast('无法开始游戏，请稍后重试。');
            call('log', 3, '开始游戏失败：' + error.message);
        }).then(function () {
            if (!button) return;
            button.disabled = false;
            button.classList.remove('busy');
            button.removeAttribute('aria-busy');
            button.textContent = '开始游戏';
        });
    }

    function playBar() {
        var bar = element('div', 'store-play-bar');
        bar.id = 'store-play-bar';
        bar.hidden = true;
        var name = element('span', 'store-play-name');
        name.id = 'store-play-name';
        bar.appendChild(name);
        var button = element('button', 'button store-play', '开始游戏');
        button.id = 'store-play';
        button.addEventListener('click', function () { playGame(bar.dataset.gameId); });
        bar.appendChild(button);
        return bar;
    }

    // Programs on the user's own disk, where the launcher offers the file dialog, beside the folder
    // downloaded games go to. The list lives as long as the page.
    var localGameList = [];

    function localGames() {
        var box = element('section', 'store-local');
        box.id = 'store-local';
        box.hidden = true;
        var bar = element('div', 'store-local-bar');
        bar.appendChild(element('h2', 'store-local-title', '本地游戏'));
        var button = element('button', 'button store-local-add', '添加本地游戏');
        button.id = 'store-local-add';
        button.addEventListener('click', function () {
            call('get_open_filename', '添加本地游戏', '程序 (*.app *.exe);;所有文件 (*)').then(function (text) {
                var game = parse(text);
                if (!game || !game.startPath) return;
                localGameList = localGameList.filter(function (g) { return g.startPath !== game.startPath; });
                localGameList.push(game);
                showLocalGames();
                call('log', 2, '添加本地游戏：' + game.startPath);
            });
        });
        bar.appendChild(button);
        box.appendChild(bar);
        var folder = element('div', 'store-local-folder');
        folder.id = 'store-local-folder';
        box.appendChild(folder);
        var list = element('ul', 'store-local-list');
        list.id = 'store-local-list';
        box.appendChild(list);
        hasSlot('get_open_filename').then(function (present) {
            box.hidden = !present;
            if (present) showLocalGames();
        });
        hasSlot('get_download_game_path').then(function (present) {
            if (!present) return;
            call('get_download_game_path').then(function (path) {
                folder.textContent = '游戏目录：' + (path || '');
            });
        });
        return box;
    }

    function showLocalGames() {
        var list = document.getElementById('store-local-list');
        if (!list) return;
        list.textContent = '';
        if (!localGameList.length) list.appendChild(element('li', 'store-local-empty', '尚未添加本地游戏'));
        localGameList.forEach(function (game) {
            var item = element('li', 'store-local-item');
            item.appendChild(element('span', 'store-local-name', game.gameName || ''));
            item.appendChild(element('span', 'store-local-path', game.startPath));
            list.appendChild(item);
        });
    }

    // Outside the client there is no bridge and no service to ask.
    function loadCatalog() {
        return (window.nubiloBridge || Promise.resolve(null)).then(function (bridge) {
            if (!bridge) throw new Error('no bridge');
            return call('is_test');
        }).then(function (test) {
            var base = test ? kApiBase.test : kApiBase.production;
            return fetchWithLimit(base + kCatalogPath);
        }).then(function (response) {
            if (!response.ok) throw new Error('HTTP ' + response.status);
            return response.reply;
        }).then(function (reply) {
            if (!reply || reply.returnCode !== '000000') throw new Error((reply && reply.message) || 'returnCode');
            var list = reply.resultData && reply.resultData.list;
            return Array.isArray(list) ? list : [];
        });
    }

    function renderHome(view) {
        header(view);
        var main = element('section', 'store-main');
        main.appendChild(element('h1', 'store-title', '全部游戏'));
        var grid = element('div', 'store-grid');
        grid.id = 'store-grid';
        main.appendChild(grid);
        main.appendChild(playBar());
        main.appendChild(localGames());
        view.appendChild(main);
        fillGrid(grid);
    }

    function fillGrid(grid) {
        grid.textContent = '';
        grid.dataset.state = 'loading';
        grid.appendChild(element('p', 'store-status', '正在加载游戏列表…'));
        loadCatalog().then(function (games) {
            grid.textContent = '';
            games.forEach(function (game) { grid.appendChild(gameCard(game)); });
            if (!games.length) grid.appendChild(element('p', 'store-status', '暂无游戏'));
            grid.dataset.state = 'loaded';
            call('log', 2, '游戏列表：' + games.length);
        }).catch(function (error) {
            grid.textContent = '';
            var text = error.message === 'no bridge' ? '请在客户端中打开商店。' : '游戏列表加载失败，请稍后重试。';
            grid.appendChild(element('p', 'store-status', text));
            if (error.message !== 'no bridge') {
                var retry = element('button', 'button store-retry', '重试');
                retry.id = 'store-retry';
                retry.addEventListener('click', function () { fillGrid(grid); });
                grid.appendChild(retry);
            }
            grid.dataset.state = 'failed';
            call('log', 3, '游戏列表加载失败：' + error.message);
        });
    }

    function renderOffline(view) {
        header(view);
        var main = element('section', 'store-main store-offline');
        main.appendChild(element('h1', 'store-title', '离线模式'));
        main.appendChild(element('p', 'store-status', '当前无法连接服务，可在恢复网络后返回商店。'));
        var back = element('button', 'button', '返回商店');
        back.addEventListener('click', function () { window.location.hash = '#/newhome'; });
        main.appendChild(back);
        view.appendChild(main);
    }

    function route() {
        var hash = window.location.hash.replace(/^#/, '');
        var at = hash.indexOf('?');
        return at >= 0 ? hash.slice(0, at) : hash;
    }

    // The other pages belong to app.js; the store draws over its view for its own routes.
    function render() {
        var page = storeRoutes[route()];
        var view = document.getElementById('view');
        if (!page || !view) return;
        view.textContent = '';
        view.className = 'store';
        view.dataset.route = route();
        page(view);
    }

    window.addEventListener('hashchange', function () {
        var view = document.getElementById('view');
        if (view && !storeRoutes[route()]) view.className = '';
        render();
    });
    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', render);
    } else {
        render();
    }

    // ---- Functions the launcher runs ----

    function wrap(name, action) {
        var before = window[name];
        window[name] = function () {
            record(name, arguments);
            if (typeof before === 'function') before.apply(this, arguments);
            return action ? action.apply(this, arguments) : undefined;
        };
    }

    function parse(text) {
        try {
            return typeof text === 'string' ? JSON.parse(text) : text;
        } catch (e) {
            return null;
        }
    }

    wrap('showShadow');
    wrap('hideShadow');
    // The launcher waits for this answer before it ends.
    wrap('on_app_exit', function () { return true; });
    wrap('notifyWindowStateChanged', function (maximized) {
        document.body.classList.toggle('maximized', !!maximized);
    });
    wrap('show_update_info', function (text) {
        var notice = document.getElementById('store-notice');
        if (!notice) return;
        notice.textContent = '更新内容：' + String(text);
        notice.hidden = false;
    });
    wrap('logIn', function (value) {
        var info = parse(value);
        var user = document.getElementById('store-user');
        if (user) user.textContent = (info && (info.nickname || info.userId)) || '已登录';
    });
    wrap('logOut', function () {
        var user = document.getElementById('store-user');
        if (user) user.textContent = '游客';
    });
    wrap('gameClosedTotally', function () { toast('游戏已结束'); });
    wrap('openWaitModal', function (text) {
        var wait = parse(text);
        if (wait) toast('排队中：前方' + wait.account_num + '人');
    });
    wrap('notifyAccountQueueNum', function (number) {
        if (Number(number) > 0) toast('排队中：前方' + number + '人');
    });
    [
        'openGameState', 'openDownloadModal', 'notifyMemberState', 'notifyAddPlayTime', 'urlCallback',
        'openLatestGame', 'openGameDetail', 'notifyRemoveAllGame', 'closeGame', 'websocketMsg',
        'outsideBuyGame', 'testSpeedResult', 'scanLocalAddress', 'updateDownloadStatus',
        'getDownloadInfo', 'downloadDone', 'eventCallBack'
    ].forEach(function (name) { wrap(name); });
    // The speed-test entry shows each result it receives.
    var recordSpeedResult = window.testSpeedResult;
    window.testSpeedResult = function (text) {
        recordSpeedResult.apply(this, arguments);
        showSpeedResult(text);
    };
})();
