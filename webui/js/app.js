// The pages of the web UI, chosen by the address fragment: #/error, #/wiki?wikiCode=...,
// #/advice?gameId=... (the feedback page the player and the launcher open). Every page offers its
// own close control: the windows that show them (the wiki window, the untitled pop-ups) have none.
(function () {
    'use strict';

    function element(tag, className, text) {
        var node = document.createElement(tag);
        if (className) node.className = className;
        if (text !== undefined) node.textContent = text;
        return node;
    }

    // Closes the page's window through the bridge, as the window's own close button would.
    function closeControl(view, id) {
        var close = element('button', 'button page-close', '关闭');
        close.id = id;
        close.type = 'button';
        close.addEventListener('click', function() { window.nubiloCall('close'); });
        view.appendChild(close);
        return close;
    }

    function parseRoute() {
        var hash = window.location.hash.replace(/^#/, '');
        var query = '';
        var at = hash.indexOf('?');
        if (at >= 0) {
            query = hash.slice(at + 1);
            hash = hash.slice(0, at);
        }
        return { path: hash || '/', params: new URLSearchParams(query) };
    }

    var pages = {
        '/error': function (view) {
            view.appendChild(element('h1', 'title', '页面加载失败'));
            view.appendChild(element('p', 'text', '网络连接异常，请检查网络后重试。'));
            var retry = element('button', 'button', '重试');
            retry.id = 'retry';
            retry.addEventListener('click', function () {
                window.history.back();
            });
            view.appendChild(retry);
            closeControl(view, 'error-close');
        },
        '/wiki': function (view, params) {
            var code = params.get('wikiCode') || '';
            view.appendChild(element('h1', 'title', 'Wiki中心'));
            var entry = element('p', 'text', code ? '帮助条目：' + code : '请选择帮助条目。');
            entry.id = 'wiki-code';
            view.appendChild(entry);
            closeControl(view, 'wiki-close');
        },
        '/advice': function (view, params) {
            var gameId = params.get('gameId') || '';
            view.appendChild(element('h1', 'title', '意见反馈'));
            view.appendChild(element('p', 'text', gameId ? '游戏编号：' + gameId : '请告诉我们您的意见和建议。'));
            view.appendChild(element('p', 'text', '欢迎通过客服告诉我们您的意见和建议，感谢您的支持。'));
            // The page has no service of its own to send to: it only closes its window.
            closeControl(view, 'advice-close');
        }
    };

    function render() {
        var route = parseRoute();
        var view = document.getElementById('view');
        view.textContent = '';
        view.dataset.route = route.path;
        var page = pages[route.path];
        if (page) {
            page(view, route.params);
        } else {
            view.appendChild(element('p', 'text', '页面不存在'));
            closeControl(view, 'missing-close');
        }
    }

    window.addEventListener('hashchange', render);
    render();
})();
