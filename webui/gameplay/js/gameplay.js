// The game page: where the stream would show, it reports the stream's state through the bridge
// and takes the player's settings. The player calls changeGameSetting, setMouseSensitivity and
// stopGame; each answers "success" (window.gameplay.answer sets another answer) and is recorded
// in window.gameplay.calls. Once the game runs, a quality sample goes out every second.
(function () {
    'use strict';

    var kMembershipOpened = 2;
    var kPlayTimeBought = 3;

    var gameplay = {
        answer: 'success',
        calls: [],
        running: false,
        timer: 0
    };
    window.gameplay = gameplay;

    function show(id, text) {
        var node = document.getElementById(id);
        if (node) node.textContent = text;
    }

    function record(name, value) {
        gameplay.calls.push({ name: name, value: value });
        return gameplay.answer;
    }

    function sendQuality() {
        window.nubiloCall('notify_game_status', 'QOS',
            JSON.stringify({ networkDelay: 0.032, framePerSecondReal: 60 }));
    }

    function stopReports() {
        if (gameplay.timer) window.clearInterval(gameplay.timer);
        gameplay.timer = 0;
    }

    window.changeGameSetting = function (setting) {
        show('game-setting', '画质：' + JSON.stringify(setting));
        return record('changeGameSetting', setting);
    };

    window.setMouseSensitivity = function (value) {
        show('game-setting', '鼠标灵敏度：' + value);
        return record('setMouseSensitivity', value);
    };

    window.stopGame = function () {
        gameplay.running = false;
        stopReports();
        show('game-state', '游戏已结束');
        return record('stopGame', null);
    };

    // The session's own user, so the account notices are meant for it.
    function sessionUid() {
        return window.nubiloCall('get_game_arguments').then(function (text) {
            try {
                var args = JSON.parse(text || '{}');
                return args.uid === undefined ? '0' : String(args.uid);
            } catch (e) {
                return '0';
            }
        });
    }

    function notifyAccount(event) {
        return sessionUid().then(function (uid) {
            return window.nubiloCall('notify', event, JSON.stringify({ uid: uid, duration: 1800 }));
        });
    }

    var actions = {
        'report-running': function () {
            gameplay.running = true;
            show('game-state', '游戏运行中');
            window.nubiloCall('notify_game_status', '2001', '{}');
            stopReports();
            gameplay.timer = window.setInterval(sendQuality, 1000);
        },
        'report-failure': function () {
            window.nubiloCall('notify_game_status', '2009', JSON.stringify({ code: 2009, msg: '画面连接失败' }));
        },
        'report-error': function () {
            window.nubiloCall('notify_game_error', '1001', JSON.stringify({ code: 1001, msg: '云游戏错误' }));
        },
        'notify-member': function () { notifyAccount(kMembershipOpened); },
        'notify-time': function () { notifyAccount(kPlayTimeBought); },
        'request-quit': function () { window.nubiloCall('request_quit', true, false); },
        'switch-full-screen': function () { window.nubiloCall('switch_fullscreen'); }
    };

    Object.keys(actions).forEach(function (id) {
        var button = document.getElementById(id);
        if (button) button.addEventListener('click', actions[id]);
    });
})();
