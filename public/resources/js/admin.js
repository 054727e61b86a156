// Shared helpers of the operator pages: where the server's prefix is, the sign-in token, JSON calls
// and small DOM builders. Plain browser JavaScript, no build step.
(function (global) {
  'use strict';

  var TOKEN_KEY = 'opsdesk.token';
  var NAME_KEY = 'opsdesk.username';

  // Pages are bound under the configured prefix; it is whatever stands before the page's own path.
  var BASE_KEY = 'opsdesk.base';

  function basePath() {
    var p = global.location.pathname;
    // Static console pages are served from the server root, outside the prefix: they take the
    // prefix the home page saw.
    if (/^\/system\/.*\.html$/.test(p)) {
      try { return global.localStorage.getItem(BASE_KEY) || ''; } catch (e) { return ''; }
    }
    var i = p.indexOf('/system/');
    if (i >= 0) return p.slice(0, i);
    var tails = ['/admin/welcome.html', '/main.html', '/welcome', '/login'];
    for (var k = 0; k < tails.length; k++) {
      if (p.slice(-tails[k].length) === tails[k]) return p.slice(0, p.length - tails[k].length);
    }
    return p.replace(/\/+$/, '');
  }

  function rememberBase(base) {
    try { global.localStorage.setItem(BASE_KEY, base); } catch (e) { /* private mode: default prefix */ }
  }

  function token() {
    try { return global.localStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return ''; }
  }
  function setToken(t, username) {
    global.localStorage.setItem(TOKEN_KEY, t);
    if (username !== undefined) global.localStorage.setItem(NAME_KEY, username);
  }
  function clearToken() {
    global.localStorage.removeItem(TOKEN_KEY);
    global.localStorage.removeItem(NAME_KEY);
  }

  function toLogin() {
    var w = global.top || global;
    w.location.href = basePath() + '/';
  }

  // One call of the JSON API: the values go as an urlencoded form, the token as a bearer header.
  // Resolves with the parsed answer (the envelope, or a bare grid page); a missing or expired sign-in
  // sends the whole window back to the sign-in page.
  function call(path, values, opts) {
    opts = opts || {};
    var body = new URLSearchParams();
    if (values) {
      Object.keys(values).forEach(function (k) {
        var v = values[k];
        if (v === undefined || v === null) return;
        body.append(k, String(v));
      });
    }
    var headers = { 'Content-Type': 'application/x-www-form-urlencoded;charset=UTF-8' };
    var t = token();
    if (t && !opts.noToken) headers['Authorization'] = 'Bearer ' + t;
    return fetch(basePath() + path, { method: 'POST', headers: headers, body: body, credentials: 'same-origin' })
      .then(function (r) { return r.text(); })
      .then(function (text) {
        if (text === '') return { code: 0, msg: '', data: '' , empty: true };
        var j;
        try { j = JSON.parse(text); } catch (e) { return { code: -99, msg: text, data: '' }; }
        if (j && j.code === -401 && !opts.keepOn401) { clearToken(); toLogin(); }
        return j;
      }, function (err) {
        return { code: -99, msg: '网络错误: ' + err, data: '' };
      });
  }

  // DOM builder: el('div', {class: 'x', onclick: f}, [children or text]). Text always goes in as
  // text, never as markup.
  function el(tag, attrs, children) {
    var e = document.createElement(tag);
    if (attrs) {
      Object.keys(attrs).forEach(function (k) {
        var v = attrs[k];
        if (v === undefined || v === null || v === false) return;
        if (k.slice(0, 2) === 'on' && typeof v === 'function') e.addEventListener(k.slice(2), v);
        else if (k === 'class') e.className = v;
        else if (k === 'text') e.textContent = v;
        else if (k === 'value') e.value = v;
        else if (k === 'checked') e.checked = !!v;
        else e.setAttribute(k, v === true ? '' : String(v));
      });
    }
    (Array.isArray(children) ? children : children === undefined ? [] : [children]).forEach(function (c) {
      if (c === null || c === undefined || c === false) return;
      e.appendChild(typeof c === 'string' || typeof c === 'number' ? document.createTextNode(String(c)) : c);
    });
    return e;
  }

  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  // A short message at the top of the page.
  function toast(text, kind) {
    var box = document.getElementById('toast');
    if (!box) { box = el('div', { id: 'toast' }); document.body.appendChild(box); }
    var item = el('div', { class: 'toast-item ' + (kind || 'info'), role: 'status', text: text });
    box.appendChild(item);
    setTimeout(function () { if (item.parentNode) item.parentNode.removeChild(item); }, kind === 'error' ? 6000 : 3000);
  }

  // A modal dialog with a body and buttons; resolves when closed. buttons: [{label, primary, onClick}]
  // where onClick may return a promise of true to close.
  function dialog(title, body, buttons) {
    var overlay = el('div', { class: 'modal-overlay' });
    var close = function () { if (overlay.parentNode) overlay.parentNode.removeChild(overlay); };
    var foot = el('div', { class: 'modal-foot' });
    (buttons || []).forEach(function (b) {
      foot.appendChild(el('button', {
        type: 'button', class: b.primary ? 'btn primary' : 'btn', text: b.label,
        onclick: function () {
          var r = b.onClick ? b.onClick() : true;
          Promise.resolve(r).then(function (ok) { if (ok) close(); });
        }
      }));
    });
    foot.appendChild(el('button', { type: 'button', class: 'btn', text: '取消', onclick: close }));
    var box = el('div', { class: 'modal', role: 'dialog', 'aria-label': title }, [
      el('div', { class: 'modal-head' }, [el('span', { text: title }),
        el('button', { type: 'button', class: 'modal-x', 'aria-label': '关闭', text: '×', onclick: close })]),
      el('div', { class: 'modal-body' }, body),
      foot
    ]);
    overlay.appendChild(box);
    document.body.appendChild(overlay);
    return { close: close, node: box };
  }

  // Menus as a tree: [{menu, children}], each level ordered by sort ascending, then id descending.
  // A menu whose parent is not in the list stands at the top. Duplicates (one menu granted by two
  // roles) are kept once.
  function menuTree(list) {
    var byId = {};
    var nodes = [];
    (list || []).forEach(function (m) {
      if (byId[m.id]) return;
      byId[m.id] = { menu: m, children: [] };
      nodes.push(byId[m.id]);
    });
    var roots = [];
    nodes.forEach(function (n) {
      var p = byId[n.menu.parentId];
      if (n.menu.parentId && p && p !== n) p.children.push(n); else roots.push(n);
    });
    var order = function (a, b) { return (a.menu.sort - b.menu.sort) || (b.menu.id - a.menu.id); };
    var sortAll = function (arr) { arr.sort(order); arr.forEach(function (n) { sortAll(n.children); }); };
    sortAll(roots);
    return roots;
  }

  global.Admin = {
    basePath: basePath, rememberBase: rememberBase, token: token, setToken: setToken, clearToken: clearToken, toLogin: toLogin,
    call: call, el: el, clear: clear, toast: toast, dialog: dialog, menuTree: menuTree
  };
})(window);
