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

  // Texts are measured in characters as the database counts them (code points), not in UTF-16
  // units: a character outside the basic plane is one.
  function length(text) { return Array.from(String(text)).length; }

  // A text too long for where it is shown (one 10,000-character server name made a page
  // 140,000 px wide): the first max characters and an ellipsis as text, the whole text as title
  // (the tooltip); a text that fits as it is, without a title. Table cells hold CELL characters,
  // pickers' labels LABEL.
  var CELL = 40;
  var LABEL = 24;
  function short(text, max) {
    text = text === undefined || text === null ? '' : String(text);
    max = max || CELL;
    if (text.length <= max) return { text: text, title: null };
    var chars = Array.from(text);
    if (chars.length <= max) return { text: text, title: null };
    return { text: chars.slice(0, max).join('') + '…', title: text };
  }

  // An element (a table cell, a dialog's title) whose text is cut at CELL characters.
  function shortEl(tag, text, attrs) {
    var s = short(text);
    return el(tag, Object.assign({}, attrs, { text: s.text, title: s.title }));
  }

  // A picker's choice whose label is cut at LABEL characters.
  function option(value, label) {
    var s = short(label, LABEL);
    return el('option', { value: value, text: s.text, title: s.title });
  }

  // A record named in a question (a delete, a replace): its name cut at LABEL characters with its
  // id beside it, so that two records of one long name stay apart; title: the whole name and id,
  // or null when nothing was cut.
  function named(name, id) {
    var s = short(name, LABEL);
    var idText = id === undefined || id === null ? '' : '（' + id + '）';
    return { text: s.text + idText, title: s.title === null ? null : s.title + idText };
  }

  // Why value may not be stored in a column of max characters, naming the field by its label;
  // '' when it fits.
  function tooLong(label, value, max) {
    if (!max) return '';
    var n = length(value);
    return n > max ? label + '最多 ' + max + ' 个字符，现在是 ' + n + ' 个' : '';
  }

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
      el('div', { class: 'modal-head' }, [shortEl('span', title),
        el('button', { type: 'button', class: 'modal-x', 'aria-label': '关闭', text: '×', onclick: close })]),
      el('div', { class: 'modal-body' }, body),
      foot
    ]);
    overlay.appendChild(box);
    document.body.appendChild(overlay);
    return { close: close, node: box };
  }

  // ---- whether the operator may use this page ----

  // The access check's refusal of a call (also the answer of a save that would grant more than
  // the operator holds).
  function refused(r) { return r && r.code === -1 && r.msg === '没有权限'; }

  // The page a menu's url names, read as the server reads it: without its query or fragment; a
  // relative url lies under the prefix; the prefix before "/system/" is dropped; a url of another
  // site, or one with "." steps, names none (null).
  function pageOfMenu(url, base) {
    var u = String(url || '').split(/[?#]/)[0];
    if (u === '') return null;
    if (u.charAt(0) !== '/') {
      if (u.indexOf(':') >= 0) return null;
      u = '/' + u;
    }
    if (base && u.indexOf(base) === 0 && u.slice(base.length, base.length + 8) === '/system/') u = u.slice(base.length);
    return u.indexOf('/.') >= 0 ? null : u;
  }

  // Whether the signed-in operator was granted this page: an administrator every page, anyone
  // else the pages that its roles' menus name (the menus of its home page). The server decides
  // every call by the same rule; asking first lets a page that was not granted say so at once
  // instead of looking live while each of its calls is refused. Answers that say nothing clear
  // (a failed call) count as granted: the server still decides.
  function granted() {
    var base = basePath();
    var self = pageOfMenu(global.location.pathname, base);
    return call('/system/user/info').then(function (r) {
      if (refused(r)) return false;  // disabled since the sign-in
      if (r.code !== 0 || !r.data || r.data.userType === 1) return true;
      return call('/system/user/menu').then(function (m) {
        if (refused(m)) return false;
        if (m.code !== 0 || !Array.isArray(m.data)) return true;
        return m.data.some(function (menu) { return pageOfMenu(menu.url, base) === self; });
      });
    });
  }

  // In place of a page the operator was not granted: what happened and what to do about it.
  function refusedNotice(root) {
    clear(root);
    root.appendChild(el('section', { class: 'page-notice', id: 'page-refused', role: 'alert' }, [
      el('h2', { text: '没有权限' }),
      el('p', { text: '你的账号没有被授予“' + document.title + '”页面，这里不显示它的数据，也不能在这里操作。' }),
      el('p', { text: '需要使用时，请联系管理员在“角色管理”中为你的角色分配这个菜单。' })
    ]));
  }

  // Starts a page in root: without a sign-in the window goes to the sign-in page; a page that the
  // operator was not granted shows the notice; any other is built by build(root).
  function startPage(root, build) {
    if (!token()) { toLogin(); return; }
    granted().then(function (ok) {
      clear(root);
      if (ok) build(root); else refusedNotice(root);
    });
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
    call: call, el: el, clear: clear, toast: toast, dialog: dialog, menuTree: menuTree,
    length: length, short: short, shortEl: shortEl, option: option, named: named, LABEL: LABEL, tooLong: tooLong,
    startPage: startPage
  };
})(window);
