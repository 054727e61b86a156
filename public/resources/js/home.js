// The home page: the operator's own menu tree on the left, the chosen page in the frame on the
// right, the change of password and the sign-out.
(function () {
  'use strict';
  var el = Admin.el;
  var base = Admin.basePath();
  Admin.rememberBase(base);
  var frame = document.getElementById('main-frame');
  frame.src = base + '/welcome';

  if (!Admin.token()) { Admin.toLogin(); return; }

  // A menu's url as a path of this server, or null: no scheme ("javascript:", "https:"), no "//host",
  // no backslash (read as "/"), no blank or control character (a tab or line break inside a url is
  // dropped, which can make "//" of "/\t/"). A url stored without its leading "/" gets one.
  function localPath(url) {
    if (/[\\\u0000-\u0020\u007f]/.test(url)) return null;
    if (url.charAt(0) !== '/') {
      if (/^[a-z][a-z0-9+.-]*:/i.test(url)) return null;
      url = '/' + url;
    }
    return url.charAt(1) === '/' ? null : url;
  }

  function open(menu, link) {
    if (!menu.url) return;
    var url = localPath(menu.url);
    if (url === null) { Admin.toast('菜单地址无效：只能是本站的路径', 'error'); return; }
    // Static pages (".html" under /system/) live at the server root, not under the prefix.
    var isStatic = /^\/system\/.*\.html$/.test(url);
    frame.src = isStatic ? url : base + url;
    Array.prototype.forEach.call(document.querySelectorAll('#menu a.active'), function (a) { a.classList.remove('active'); });
    link.classList.add('active');
  }

  function renderNodes(nodes) {
    var ul = el('ul', { class: 'menu-list' });
    nodes.forEach(function (n) {
      var m = n.menu;
      var li = el('li', { class: 'menu-item level-' + (m.level || 1) });
      if (n.children.length) {
        // A long name is cut to one line by the style sheet; the whole name is its tooltip.
        var head = el('a', { href: '#', class: 'menu-group', text: m.name, title: m.name, 'data-menu-id': m.id });
        var sub = renderNodes(n.children);
        head.addEventListener('click', function (ev) {
          ev.preventDefault();
          if (m.url) open(m, head);
          sub.hidden = !sub.hidden;
          li.classList.toggle('collapsed', sub.hidden);
        });
        li.appendChild(head);
        li.appendChild(sub);
      } else {
        var link = el('a', { href: '#', text: m.name, title: m.name, 'data-menu-id': m.id });
        link.addEventListener('click', function (ev) { ev.preventDefault(); open(m, link); });
        li.appendChild(link);
      }
      ul.appendChild(li);
    });
    return ul;
  }

  var nav = document.getElementById('menu');
  Admin.call('/system/user/menu').then(function (r) {
    Admin.clear(nav);
    if (r.code !== 0) { nav.appendChild(el('p', { class: 'muted', text: r.msg || '菜单加载失败' })); return; }
    var tree = Admin.menuTree(r.data || []);
    if (!tree.length) { nav.appendChild(el('p', { class: 'muted', text: '没有可用的菜单' })); return; }
    nav.appendChild(renderNodes(tree));
  });

  Admin.call('/system/user/info').then(function (r) {
    if (r.code === 0 && r.data) {
      document.getElementById('current-user').textContent = r.data.realName || r.data.username || '';
    }
  });

  document.getElementById('btn-logout').addEventListener('click', function () {
    Admin.call('/user/logout', {}, { keepOn401: true }).then(function () {
      Admin.clearToken();
      window.location.href = base + '/';
    });
  });

  document.getElementById('btn-password').addEventListener('click', function () {
    var oldP = el('input', { type: 'password', id: 'pw-old', autocomplete: 'current-password' });
    var newP = el('input', { type: 'password', id: 'pw-new', autocomplete: 'new-password' });
    var again = el('input', { type: 'password', id: 'pw-again', autocomplete: 'new-password' });
    var msg = el('p', { class: 'form-msg', role: 'alert' });
    var body = el('div', { class: 'form-grid' }, [
      el('label', { for: 'pw-old', text: '原密码' }), oldP,
      el('label', { for: 'pw-new', text: '新密码' }), newP,
      el('label', { for: 'pw-again', text: '确认新密码' }), again, msg
    ]);
    Admin.dialog('修改密码', body, [{
      label: '保存', primary: true, onClick: function () {
        msg.textContent = '';
        if (!oldP.value || !newP.value) { msg.textContent = '请填写原密码和新密码'; return false; }
        if (newP.value !== again.value) { msg.textContent = '两次输入的新密码不一致'; return false; }
        return Admin.call('/system/user/password', { password: oldP.value, newPassword: newP.value }).then(function (r) {
          // The other sessions end; this one goes on with the token handed back, when there is one.
          if (r.code === 0 && r.data && r.data.token) Admin.setToken(r.data.token);
          if (r.code === 0) { Admin.toast('密码已修改', 'info'); return true; }
          msg.textContent = r.msg || '修改失败';
          return false;
        });
      }
    }]);
    oldP.focus();
  });
})();
