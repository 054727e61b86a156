// The console's item-modification page (<body data-console="item">): save a change of one
// player's items, send the chosen logs one by one, set a log's state; and the page of mail to all
// players of a server (data-console="mailall"), which goes out at once and so asks first, naming
// the server it reaches.
(function (global) {
  'use strict';
  var el = Admin.el;
  var C = global.Console;

  var STATES = { 1: '已发送', 2: '已保存', 3: '发送失败' };
  function stateText(v) { return STATES[v] !== undefined ? STATES[v] : v; }

  function formWithServer(select, fields) {
    var f = C.formGrid(fields);
    f.node.insertBefore(select, f.node.firstChild);
    f.node.insertBefore(el('label', { for: select.id, text: '区服' }), select);
    return f;
  }

  // ---- item modification -----------------------------------------------------------------------

  var ITEM_COLUMNS = [
    { key: 'userid', label: '玩家UID' }, { key: 'servername', label: '区服' },
    { key: 'modifyMode', label: '修改模式' }, { key: 'param', label: '道具参数' },
    { key: 'updateuser', label: '操作人' }, { key: 'updatetime', label: '时间' },
    { key: 'state', label: '状态', format: stateText }
  ];

  function itemPage(root) {
    root.appendChild(el('h2', { text: '道具修改' }));
    var server = C.serverSelect('item-server', function (s) { return s.id; });
    var f = formWithServer(server, [
      { key: 'userid', label: '玩家UID' },
      { key: 'modifyMode', label: '修改模式', hint: '整数，由游戏服定义' },
      { key: 'param', label: '道具参数', hint: '如 16#5000' }
    ]);
    var save = el('button', { type: 'button', class: 'btn primary', id: 'btn-save-item', text: '保存修改' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, save)]));

    var bar = el('div', { class: 'filter-bar' }, [
      el('button', { type: 'button', class: 'btn accent', id: 'btn-send', text: '发送选中' }),
      el('button', { type: 'button', class: 'btn', id: 'btn-refresh', text: '刷新' })
    ]);
    root.appendChild(el('h3', { text: '道具修改记录' }));
    root.appendChild(bar);
    var t = C.table('item-grid', ITEM_COLUMNS, true);
    root.appendChild(t.node);
    var pager = new C.Pager('item-pager', load);
    root.appendChild(pager.node);

    save.addEventListener('click', function () {
      var v = f.read();
      v.cmdStr = 'modifyitem';
      v.serverid = server.value;
      Admin.call('/system/gm/savemodifyitemlog', v).then(function (r) { C.say(r); if (r.code === 0) load(); });
    });

    // One log per request: the chosen logs go one after another and the first failure stops the
    // rest, as the mail page's send does.
    var sending = false;
    var rows = {};
    bar.querySelector('#btn-send').addEventListener('click', function () {
      var ids = C.checked(t);
      if (!ids.length) { Admin.toast('请先选择记录', 'error'); return; }
      if (sending) return;
      C.askResend(rows, ids, '条记录').then(function () { send(ids); });
    });
    function send(ids) {
      if (sending) return;
      sending = true;
      var last = null;
      ids.reduce(function (chain, id) {
        return chain.then(function (ok) {
          if (!ok) return false;
          return Admin.call('/system/gm/sendmodifyitem', { dataId: id }).then(function (r) { last = r; return r.code === 0; });
        });
      }, Promise.resolve(true)).then(function () {
        sending = false;
        C.say(last);
        load();
      });
    }
    bar.querySelector('#btn-refresh').addEventListener('click', function () { load(); });

    function changeState(row) {
      C.logStateDialog('field-itemstate', STATES, row, '/system/gm/updatemodifyitem', load);
    }

    function load() {
      return Admin.call('/system/gm/getsendmodifyitemlist', { page: pager.page, rows: pager.rows }).then(function (r) {
        if (r.code !== 0) { C.say(r, '加载失败'); return; }
        var data = r.data || {};
        rows = C.byId(data.rows || []);
        C.fill(t, ITEM_COLUMNS, data.rows || [], true, [{ label: '修改状态', run: changeState }]);
        pager.render(data.total || 0);
      });
    }
    load();
  }

  // ---- mail to all players -----------------------------------------------------------------------

  // A log written by the direct send keeps state 0, which says nothing about the outcome; the
  // other states belong to all-player mail saved on the mail page and sent from there.
  var ALL_STATES = { 0: '直接发送', 1: '已发送', 2: '已保存', 3: '发送失败' };
  var ALL_COLUMNS = [
    { key: 'servername', label: '区服' }, { key: 'param', label: '参数' },
    { key: 'title', label: '标题' }, { key: 'content', label: '内容' },
    { key: 'updateuser', label: '操作人' }, { key: 'updatetime', label: '时间' },
    { key: 'state', label: '状态', format: function (v) { return ALL_STATES[v] !== undefined ? ALL_STATES[v] : v; } }
  ];

  function mailAllPage(root) {
    root.appendChild(el('h2', { text: '全服邮件' }));
    var server = C.serverSelect('mailall-server', function (s) { return s.id; });
    var f = formWithServer(server, [
      { key: 'param', label: '参数', hint: '附件，如 1001,10' },
      { key: 'title', label: '标题' }, { key: 'content', label: '内容', type: 'textarea' }
    ]);
    var send = el('button', { type: 'button', class: 'btn primary', id: 'btn-send-all', text: '发送全服邮件' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, send)]));

    root.appendChild(el('h3', { text: '全服邮件记录' }));
    var bar = el('div', { class: 'filter-bar' }, [el('button', { type: 'button', class: 'btn', id: 'btn-refresh', text: '刷新' })]);
    root.appendChild(bar);
    var t = C.table('mailall-grid', ALL_COLUMNS, false, true);
    root.appendChild(t.node);
    var pager = new C.Pager('mailall-pager', load);
    root.appendChild(pager.node);
    bar.querySelector('#btn-refresh').addEventListener('click', function () { load(); });

    send.addEventListener('click', function () {
      var v = f.read();
      v.serverid = server.value;
      // Nothing to confirm without a server: the server's own check answers.
      if (v.serverid === '') {
        Admin.call('/system/gm/sendmailall', v).then(function (r) { C.say(r); });
        return;
      }
      // The server as its picker shows it: a long name cut, with its number beside it.
      var named = C.chosenShort(server);
      C.confirmSend('确认发送给「' + named.text + '」的全部玩家',
        [['区服', named], ['参数', v.param], ['标题', v.title], ['内容', v.content]], '确定发送', function () {
          return Admin.call('/system/gm/sendmailall', v).then(function (r) { C.say(r); load(); });
        });
    });

    function load() {
      return Admin.call('/system/gm/getsendmailalllist', { page: pager.page, rows: pager.rows }).then(function (r) {
        if (r.code !== 0) { C.say(r, '加载失败'); return; }
        var data = r.data || {};
        C.fill(t, ALL_COLUMNS, data.rows || [], false, null);
        pager.render(data.total || 0);
      });
    }
    load();
  }

  C.pages.item = itemPage;
  C.pages.mailall = mailAllPage;
})(window);
