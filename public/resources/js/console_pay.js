// The console's payment pages: payments sent to a game server with their log
// (<body data-console="pay">), and a player's recharge record (data-console="rechargeinfo").
(function (global) {
  'use strict';
  var el = Admin.el;
  var C = global.Console;

  // ---- payments ------------------------------------------------------------------------------

  var PAY_COLUMNS = [
    { key: 'servername', label: '区服' }, { key: 'userid', label: '玩家UID' },
    { key: 'payid', label: '充值ID' }, { key: 'cmd', label: '命令' },
    { key: 'updateuser', label: '操作人' }, { key: 'updatetime', label: '时间' }
  ];

  function payPage(root) {
    root.appendChild(el('h2', { text: '充值管理' }));
    var server = C.serverSelect('pay-server', function (s) { return s.id; });
    var f = C.formWithServer(server, '区服', [
      { key: 'userid', label: '玩家UID' },
      { key: 'payid', label: '充值ID', hint: '游戏服定义的充值档位' }
    ]);
    var send = el('button', { type: 'button', class: 'btn primary', id: 'btn-pay', text: '发送充值' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, send)]));

    var load = C.logList(root, { title: '充值记录', id: 'pay', columns: PAY_COLUMNS, path: '/system/gm/getpayloglist' });

    send.addEventListener('click', function () {
      var v = f.read();
      C.confirmSend('确认充值', [['区服', C.chosen(server)], ['玩家UID', v.userid], ['充值ID', v.payid]], '确定充值', function () {
        return Admin.call('/system/gm/pay', { serverid: server.value, userid: v.userid, payid: v.payid })
          .then(function (r) { C.say(r); load(); });
      });
    });
  }

  // ---- a player's recharge record -------------------------------------------------------------

  // The record's values are the game's and shown under the game's own names.
  var RECHARGE_COLUMNS = [
    { key: 'userid', label: '玩家UID' }, { key: 'servername', label: '游戏服ID' },
    { key: 'saveAmt', label: 'saveAmt' }, { key: 'soulCrystalAmt', label: 'soulCrystalAmt' },
    { key: 'monthSaveAmt', label: 'monthSaveAmt' }, { key: 'smonthSaveAmt', label: 'smonthSaveAmt' },
    { key: 'isFirst', label: 'isFirst' }, { key: 'isDayFirst', label: 'isDayFirst' },
    { key: 'createTime', label: '创建时间' }
  ];

  function rechargePage(root) {
    root.appendChild(el('h2', { text: '充值信息' }));
    var server = C.serverSelect('recharge-server', function (s) { return s.serverid; });
    var f = C.formWithServer(server, '区服', [{ key: 'userid', label: '玩家UID' }]);
    var search = el('button', { type: 'button', class: 'btn primary', id: 'btn-recharge', text: '查询' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, search)]));
    var t = C.table('recharge-grid', RECHARGE_COLUMNS, false, true);
    root.appendChild(t.node);
    C.fill(t, RECHARGE_COLUMNS, [], false, null);

    search.addEventListener('click', function () {
      Admin.call('/system/gm/getrechargeinfolist', { serverid: server.value, userid: f.read().userid }).then(function (r) {
        if (r.code !== 0) { C.say(r); C.fill(t, RECHARGE_COLUMNS, [], false, null); return; }
        C.fill(t, RECHARGE_COLUMNS, (r.data && r.data.rows) || [], false, null);
      });
    });
  }

  C.pages.pay = payPage;
  C.pages.rechargeinfo = rechargePage;
})(window);
