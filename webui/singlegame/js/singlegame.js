// The single-game edition's platform pages, drawn over the view for their own routes (the error
// and wiki pages belong to app.js):
//   #/accredit?gameType=cube|steam&gameName=...               binding an outside account
//   #/accredit?gameType=...&action=activeGame&gameId=...&gameName=...   activating a Steam game
//   #/buyGame?gameId=...&gameType=...                          buying the game
//   #/personinfo[?gameType=cube|steam&gameId=...]               the user's own information
//   #/mailbox                                                   the user's messages
// Each page reports through the bridge's notify and closes itself; the player reads the answers
// once the window has closed. Query values arrive percent-encoded.
(function () {
    'use strict';

    var kBindingRemoved = 4;
    var kGameBought = 5;
    var kPlatformBound = 6;
    var kSteamActivated = 7;
    var kPlatformNames = { cube: '方块', steam: 'Steam' };

    function node(tag, className, text) {
        var made = document.createElement(tag);
        made.className = className || '';
        if (text !== undefined) made.textContent = text;
        return made;
    }

    function currentRoute() {
        var hash = window.location.hash.replace(/^#/, '');
        var at = hash.indexOf('?');
        return {
            path: at >= 0 ? hash.slice(0, at) : hash,
            params: new URLSearchParams(at >= 0 ? hash.slice(at + 1) : '')
        };
    }

    // The signed-in user as the player knows it ("0" for a guest or without a bridge).
    function currentUid() {
        return window.nubiloCall('get_game_arguments').then(function (text) {
            try {
                var args = JSON.parse(text || '{}');
                return args.uid === undefined || args.uid === '' ? '0' : String(args.uid);
            } catch (e) {
                return '0';
            }
        });
    }

    // Reports one event to the player, then closes the window.
    function reportAndClose(page, event, fields) {
        page.status.textContent = '正在提交…';
        return currentUid().then(function (uid) {
            fields.uid = uid;
            return window.nubiloCall('notify', event, JSON.stringify(fields));
        }).then(function () {
            page.status.textContent = '已完成';
            return window.nubiloCall('close');
        });
    }

    function closeWindow() {
        return window.nubiloCall('close');
    }

    // A panel with a heading, a line of text, room for fields, a status line and the buttons.
    function panel(view, heading, text) {
        var box = node('section', 'sg-panel');
        box.appendChild(node('h1', 'sg-title', heading));
        var line = node('p', 'sg-text', text);
        line.id = 'sg-text';
        box.appendChild(line);
        var fields = node('div', 'sg-fields');
        box.appendChild(fields);
        var status = node('p', 'sg-status', '');
        status.id = 'sg-status';
        box.appendChild(status);
        var buttons = node('div', 'sg-buttons');
        box.appendChild(buttons);
        view.appendChild(box);
        return { fields: fields, status: status, buttons: buttons };
    }

    function button(page, id, caption, primary, action) {
        var made = node('button', primary ? 'sg-button sg-primary' : 'sg-button', caption);
        made.id = id;
        made.type = 'button';
        made.addEventListener('click', action);
        page.buttons.appendChild(made);
        return made;
    }

    function input(page, id, label, type) {
        var row = node('label', 'sg-field');
        row.appendChild(node('span', 'sg-label', label));
        var field = node('input', 'sg-input');
        field.id = id;
        field.type = type;
        field.autocomplete = 'off';
        row.appendChild(field);
        page.fields.appendChild(row);
        return field;
    }

    // The Steam account form: the account is kept for the current user under "<uid>/quenn"
    // (the player scrambles it when it stores it).
    function steamForm(page, caption, onStored) {
        var name = input(page, 'steam-name', 'Steam账号', 'text');
        var password = input(page, 'steam-password', '密码', 'password');
        var serial = input(page, 'steam-serial', '令牌序列号（选填）', 'text');
        button(page, 'submit', caption, true, function () {
            if (!name.value || !password.value) {
                page.status.textContent = '请输入Steam账号和密码';
                return;
            }
            var account = JSON.stringify({ name: name.value, password: password.value, serial_id: serial.value });
            currentUid().then(function (uid) {
                return window.nubiloCall('set_private_str', uid + '/quenn', account);
            }).then(onStored);
        });
    }

    function renderAccredit(view, params) {
        var type = params.get('gameType') || '';
        var gameName = params.get('gameName') || '';
        var platform = kPlatformNames[type] || type;
        var activating = params.get('action') === 'activeGame';
        var page;
        if (activating) {
            page = panel(view, '激活游戏', type === 'steam'
                ? '登录Steam账号，激活《' + gameName + '》后即可开始游玩。'
                : '《' + gameName + '》无需激活。');
            if (type === 'steam') {
                steamForm(page, '激活', function () {
                    return reportAndClose(page, kSteamActivated, { gameType: type, gameId: params.get('gameId') || '' });
                });
            }
        } else {
            page = panel(view, '绑定' + platform + '账号', '绑定' + platform + '账号后即可游玩《' + gameName + '》。');
            var bound = function () { return reportAndClose(page, kPlatformBound, { gameType: type }); };
            if (type === 'steam') {
                steamForm(page, '绑定', bound);
            } else {
                button(page, 'submit', '授权绑定', true, bound);
            }
            button(page, 'unbind', '解除绑定', false, function () {
                var forget = type === 'steam'
                    ? currentUid().then(function (uid) {
                        return window.nubiloCall('set_private_str', uid + '/quenn', '');
                    })
                    : Promise.resolve();
                forget.then(function () { return reportAndClose(page, kBindingRemoved, { gameType: type }); });
            });
        }
        button(page, 'cancel', '取消', false, closeWindow);
    }

    function renderBuyGame(view, params) {
        var type = params.get('gameType') || '';
        var gameId = params.get('gameId') || '';
        var page = panel(view, '购买游戏', '在' + (kPlatformNames[type] || type) + '购买本游戏后即可开始游玩。');
        button(page, 'submit', '购买', true, function () {
            reportAndClose(page, kGameBought, { gameType: type, gameId: gameId });
        });
        button(page, 'cancel', '取消', false, closeWindow);
    }

    function renderPersonInfo(view, params) {
        var type = params.get('gameType') || '';
        var page = panel(view, '用户信息', type
            ? '本游戏使用' + (kPlatformNames[type] || type) + '账号。'
            : '您的账号信息。');
        currentUid().then(function (uid) {
            page.appendChild(node('p', 'sg-text', '用户ID：' + uid));
        });
        button(page, 'cancel', '关闭', false, closeWindow);
    }

    function renderMailbox(view) {
        var page = panel(view, '站内信', '暂无新消息。');
        button(page, 'cancel', '关闭', false, closeWindow);
    }

    var routes = {
        '/accredit': renderAccredit,
        '/buyGame': renderBuyGame,
        '/personinfo': renderPersonInfo,
        '/mailbox': renderMailbox
    };

    function render() {
        var route = currentRoute();
        var page = routes[route.path];
        var view = document.getElementById('view');
        if (!view) return;
        view.classList.toggle('singlegame', !!page);
        if (!page) return;
        view.textContent = '';
        view.dataset.route = route.path;
        page(view, route.params);
    }

    window.addEventListener('hashchange', render);
    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', render);
    } else {
        render();
    }
})();
