// The game page of the local stand-in: it waits until the session's cloud instance is ready (the
// stand-in says so), then draws a simulated stream and reports it as the real stream would: status
// "2001" once and, each second that frames are drawn, a quality sample with their rate. The player
// calls changeGameSetting, setMouseSensitivity and stopGame; each answers "success"
// (window.gameplay.answer sets another answer) and is recorded in window.gameplay.calls. It asks
// isGameRunning once the game is entered, as a report sent while it still queued was not taken.
(function () {
    'use strict';

    var kReadyUrl = 'ws://127.0.0.1:8089/gameplay/ready';
    var kReadyRetryMs = 1000;
    var kQualityMs = 1000;
    var kMembershipOpened = 2;
    var kPlayTimeBought = 3;

    var gameplay = {
        answer: 'success',
        calls: [],
        ready: false,
        running: false,
        frames: 0,
        poll: 0,
        socket: null,
        frame: 0,
        // The quality sample being counted: when it began and the frames drawn since.
        sampleStart: 0,
        sampleFrames: 0,
        // The quality samples sent and the last rate in them.
        samples: 0,
        fps: 0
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

    function gameArguments() {
        return window.nubiloCall('get_game_arguments').then(function (text) {
            try {
                return JSON.parse(text || '{}') || {};
            } catch (e) {
                return {};
            }
        });
    }

    // --- the simulated stream ---------------------------------------------------------------

    var canvas = document.getElementById('stream');
    var context = canvas ? canvas.getContext('2d') : null;

    function draw(now) {
        if (!gameplay.running || !context) return;
        var width = canvas.clientWidth;
        var height = canvas.clientHeight;
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
        }
        gameplay.frames += 1;
        var t = now / 1000;
        var gradient = context.createLinearGradient(0, 0, width, height);
        gradient.addColorStop(0, 'hsl(' + Math.round(t * 20 % 360) + ', 55%, 22%)');
        gradient.addColorStop(1, 'hsl(' + Math.round((t * 20 + 120) % 360) + ', 55%, 12%)');
        context.fillStyle = gradient;
        context.fillRect(0, 0, width, height);
        var x = width / 2 + Math.cos(t * 1.3) * width * 0.3;
        var y = height / 2 + Math.sin(t * 1.7) * height * 0.3;
        context.fillStyle = '#f2c14e';
        context.beginPath();
        context.arc(x, y, Math.max(12, Math.min(width, height) * 0.05), 0, Math.PI * 2);
        context.fill();
        context.fillStyle = '#ffffff';
        context.font = '16px monospace';
        context.fillText('帧 ' + gameplay.frames, 16, 28);
        countFrame(now);
        gameplay.frame = window.requestAnimationFrame(draw);
    }

    // Samples come from drawn frames: a page that is not shown (behind the player's queue and
    // countdown pages) draws none and so does not call the player each second. A gap between frames
    // longer than two samples (the page was hidden) starts the count afresh.
    function countFrame(now) {
        var elapsed = now - gameplay.sampleStart;
        if (!gameplay.sampleStart || elapsed > 2 * kQualityMs) {
            gameplay.sampleStart = now;
            gameplay.sampleFrames = 0;
            return;
        }
        gameplay.sampleFrames += 1;
        if (elapsed < kQualityMs) return;
        sendQuality(Math.round(gameplay.sampleFrames * 1000 / elapsed));
        gameplay.sampleStart = now;
        gameplay.sampleFrames = 0;
    }

    function sendQuality(fps) {
        gameplay.samples += 1;
        gameplay.fps = fps;
        window.nubiloCall('notify_game_status', 'QOS',
            JSON.stringify({ networkDelay: 0.032, framePerSecondReal: fps }));
    }

    function startStream() {
        if (gameplay.running) return;
        gameplay.running = true;
        show('game-state', '游戏运行中');
        document.getElementById('view').hidden = true;
        if (canvas) canvas.hidden = false;
        gameplay.sampleStart = 0;
        gameplay.frame = window.requestAnimationFrame(draw);
        window.nubiloCall('notify_game_status', '2001', '{}');
    }

    function stopStream() {
        gameplay.running = false;
        if (gameplay.poll) window.clearTimeout(gameplay.poll);
        if (gameplay.socket) gameplay.socket.close();
        if (gameplay.frame) window.cancelAnimationFrame(gameplay.frame);
        gameplay.poll = gameplay.frame = 0;
    }

    // --- waiting for the instance ---------------------------------------------------------------

    // The stand-in's socket says once the instance is up: an idle socket costs nothing while the
    // session waits through its queues. A socket that closes without the answer (the stand-in
    // restarted or refused it) is opened again a second later. The page draws nothing meanwhile.
    function waitForInstance(args) {
        var query = '?uid=' + encodeURIComponent(String(args.uid)) +
            '&gameId=' + encodeURIComponent(String(args.game_id)) +
            '&sessionId=' + encodeURIComponent(String(args.session_id || ''));
        function listen() {
            gameplay.poll = 0;
            var answered = false;
            var socket = new WebSocket(kReadyUrl + query);
            gameplay.socket = socket;
            socket.onmessage = function (event) {
                var reply = null;
                try {
                    reply = JSON.parse(event.data);
                } catch (e) {
                    reply = null;
                }
                if (gameplay.stopped || !reply || reply.returnCode !== '000000' || !reply.resultData ||
                    reply.resultData.ready !== true) return;
                answered = true;
                gameplay.ready = true;
                startStream();
            };
            socket.onclose = function () {
                if (gameplay.socket === socket) gameplay.socket = null;
                if (!answered && !gameplay.stopped) gameplay.poll = window.setTimeout(listen, kReadyRetryMs);
            };
        }
        listen();
    }

    gameArguments().then(function (args) {
        if (args.game_name) show('game-title', args.game_name);
        // Without a session (a page opened on its own) there is no instance to wait for.
        if (args.uid === undefined || !args.game_id) return;
        waitForInstance(args);
    });

    // --- what the player calls --------------------------------------------------------------

    window.changeGameSetting = function (setting) {
        show('game-setting', '画质：' + JSON.stringify(setting));
        return record('changeGameSetting', setting);
    };

    window.setMouseSensitivity = function (value) {
        show('game-setting', '鼠标灵敏度：' + value);
        return record('setMouseSensitivity', value);
    };

    window.isGameRunning = function () {
        return gameplay.running;
    };

    window.stopGame = function () {
        gameplay.stopped = true;
        stopStream();
        if (canvas) canvas.hidden = true;
        document.getElementById('view').hidden = false;
        show('game-state', '游戏已结束');
        return record('stopGame', null);
    };

    // The session's own user, so the account notices are meant for it.
    function notifyAccount(event) {
        return gameArguments().then(function (args) {
            var uid = args.uid === undefined ? '0' : String(args.uid);
            return window.nubiloCall('notify', event, JSON.stringify({ uid: uid, duration: 1800 }));
        });
    }

    var actions = {
        'notify-member': function () { notifyAccount(kMembershipOpened); },
        'notify-time': function () { notifyAccount(kPlayTimeBought); },
        'request-quit': function () { window.nubiloCall('request_quit', false, false); },
        'switch-full-screen': function () { window.nubiloCall('switch_fullscreen'); }
    };

    Object.keys(actions).forEach(function (id) {
        var button = document.getElementById(id);
        if (button) button.addEventListener('click', actions[id]);
    });
})();
