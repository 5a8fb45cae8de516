// The local login page (#/login) and the real-name certificate page (#/certificate), drawn over
// the view for their own routes. The login page stores the signed-in user with save_data
// ("userInfo") and closes its window; closing without a login leaves the user as it was.
(function () {
    'use strict';

    function node(tag, className, text) {
        var made = document.createElement(tag);
        made.className = className || '';
        if (text !== undefined) made.textContent = text;
        return made;
    }

    function field(box, id, label, value) {
        var row = node('label', 'sg-field');
        row.appendChild(node('span', 'sg-label', label));
        var input = node('input', 'sg-input');
        input.id = id;
        input.type = 'text';
        input.autocomplete = 'off';
        input.value = value || '';
        row.appendChild(input);
        box.appendChild(row);
        return input;
    }

    function button(box, id, caption, action) {
        var made = node('button', 'button', caption);
        made.id = id;
        made.type = 'button';
        made.addEventListener('click', action);
        box.appendChild(made);
        return made;
    }

    function renderLogin(view) {
        var box = node('section', 'sg-panel');
        box.appendChild(node('h1', 'title', '登录'));
        var account = field(box, 'account', '账号', '10086');
        var nickname = field(box, 'nickname', '昵称', '小云');
        var status = node('p', 'text', '');
        status.id = 'status';
        box.appendChild(status);
        button(box, 'login', '登录', function () {
            if (!/^[0-9]+$/.test(account.value)) {
                status.textContent = '请输入数字账号';
                return;
            }
            var user = JSON.stringify({ userId: account.value, nickname: nickname.value });
            window.nubiloCall('save_data', 'userInfo', user).then(function () {
                return window.nubiloCall('close');
            });
        });
        button(box, 'cancel', '取消', function () { window.nubiloCall('close'); });
        view.appendChild(box);
    }

    function renderCertificate(view) {
        var box = node('section', 'sg-panel');
        box.appendChild(node('h1', 'title', '实名认证'));
        box.appendChild(node('p', 'text', '根据国家规定，游戏用户需完成实名认证。'));
        field(box, 'real-name', '姓名', '');
        field(box, 'id-number', '身份证号', '');
        button(box, 'submit', '提交', function () { window.nubiloCall('close'); });
        view.appendChild(box);
    }

    var routes = { '/login': renderLogin, '/certificate': renderCertificate };

    function render() {
        var hash = window.location.hash.replace(/^#/, '');
        var at = hash.indexOf('?');
        var path = at >= 0 ? hash.slice(0, at) : hash;
        var page = routes[path];
        var view = document.getElementById('view');
        if (!view || !page) return;
        view.textContent = '';
        view.dataset.route = path;
        page(view);
    }

    window.addEventListener('hashchange', render);
    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', render);
    } else {
        render();
    }
})();
