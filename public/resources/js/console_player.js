// The console's player views: player lookup with item holdings, the item log with its audit, the
// chat cache and the online counts. Each page registers with console.js under its body's name.
(function (global) {
  'use strict';
  var el = Admin.el;
  var C = global.Console;

  // A picker of the game servers by their game server id; the empty choice is the default server.
  function serverPicker(id) {
    return C.serverSelect(id, function (s) { return s.serverid; }, '默认区服');
  }

  function field(label, input) { return [el('label', { for: input.id, text: label }), input]; }
  function textInput(id, hint) { return el('input', { id: id, type: 'text', autocomplete: 'off', placeholder: hint || '' }); }

  // ---- player lookup and item holdings --------------------------------------------------------

  // The two times come in the long form "2021-03-04 05:06:07.123 +0800 CST": shown as the same
  // instant in this page's local time, "2021-03-04 05:06:07"; the zero time (year 1) means no
  // time was stored, and a text of another form is shown as it came.
  function localTime(v) {
    var m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\.\d+)? ([-+])(\d{2})(\d{2})(?: \S+)?$/.exec(String(v));
    if (!m) return v;
    if (m[1] === '0001') return '';
    var offset = (m[7] === '-' ? -1 : 1) * (Number(m[8]) * 60 + Number(m[9]));
    var t = new Date(Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]) - offset * 60000);
    var two = function (n) { return (n < 10 ? '0' : '') + n; };
    return t.getFullYear() + '-' + two(t.getMonth() + 1) + '-' + two(t.getDate()) + ' ' +
      two(t.getHours()) + ':' + two(t.getMinutes()) + ':' + two(t.getSeconds());
  }

  var PROFILE = [
    { key: 'id', label: '玩家ID' }, { key: 'nickName', label: '昵称' }, { key: 'openId', label: '账号' },
    { key: 'level', label: '等级' }, { key: 'createTime', label: '创建时间', format: localTime },
    { key: 'loginTime', label: '最后登录', format: localTime }
  ];
  var HOLDING_COLUMNS = [
    { key: 'uid', label: '玩家ID' }, { key: 'vipLevel', label: 'VIP等级' },
    { key: 'itemId', label: '道具ID' }, { key: 'itemNum', label: '持有数量' }
  ];
  var LOOKUP_KEYS = [
    { value: 'uid', label: '昵称' }, { value: 'sdkuid', label: '玩家ID' }, { value: 'openid', label: '账号' }
  ];

  function playerPage(root) {
    root.appendChild(el('h2', { text: '玩家查询' }));
    var server = serverPicker('player-server');
    var by = el('select', { id: 'player-by' }, LOOKUP_KEYS.map(function (k) { return el('option', { value: k.value, text: k.label }); }));
    var value = textInput('player-value', '昵称、玩家ID或账号');
    var bar = el('form', { class: 'filter-bar', id: 'player-form' }, [].concat(
      field('区服', server), field('查询方式', by), value,
      [el('button', { type: 'submit', class: 'btn primary', id: 'btn-player', text: '查询' })]));
    root.appendChild(bar);
    var card = el('div', { class: 'profile-card', id: 'player-card', hidden: true });
    root.appendChild(card);

    bar.addEventListener('submit', function (ev) {
      ev.preventDefault();
      var v = { serverid: server.value };
      v[by.value] = value.value.trim();
      if (v[by.value] === '') { Admin.toast('请输入查询内容', 'error'); return; }
      Admin.call('/system/game/playerinfo', v).then(function (r) {
        Admin.clear(card);
        card.hidden = false;
        var row = r.code === 0 && r.data && Array.isArray(r.data.rows) ? r.data.rows[0] : null;
        if (!row) { card.appendChild(el('p', { class: 'muted', text: r.msg || '无角色信息' })); return; }
        var grid = el('div', { class: 'form-grid' });
        PROFILE.forEach(function (f) {
          grid.appendChild(el('span', { class: 'muted', text: f.label }));
          var v = row[f.key] === null || row[f.key] === undefined ? '' : f.format ? f.format(row[f.key]) : row[f.key];
          grid.appendChild(el('span', { 'data-key': f.key, title: f.format ? String(row[f.key]) : null, text: String(v) }));
        });
        card.appendChild(grid);
      });
    });

    root.appendChild(el('h3', { text: '道具持有' }));
    var uids = textInput('holding-uids', '玩家ID，多个用 # 分隔');
    var item = textInput('holding-item', '道具ID');
    var hbar = el('form', { class: 'filter-bar', id: 'holding-form' }, [].concat(
      field('玩家ID', uids), field('道具ID', item),
      [el('button', { type: 'submit', class: 'btn primary', id: 'btn-holding', text: '查询' })]));
    root.appendChild(hbar);
    var t = C.table('holding-grid', HOLDING_COLUMNS, false, true);
    root.appendChild(t.node);
    C.fill(t, HOLDING_COLUMNS, [], false, null);
    hbar.addEventListener('submit', function (ev) {
      ev.preventDefault();
      var v = { serverid: server.value, uid: uids.value.trim(), itemId: item.value.trim() };
      if (v.uid === '' || v.itemId === '') { Admin.toast('请输入玩家ID和道具ID', 'error'); return; }
      Admin.call('/system/game/getuseritemlist', v).then(function (r) {
        if (r.code !== 0) { C.say(r, '查询失败'); return; }
        C.fill(t, HOLDING_COLUMNS, (r.data && r.data.rows) || [], false, null);
      });
    });
  }

  // ---- the item log ---------------------------------------------------------------------------

  var CHANGE_KINDS = { 0: '获得', 1: '消耗' };
  function kindText(v) { return CHANGE_KINDS[v] !== undefined ? CHANGE_KINDS[v] : v; }
  // Audited rows carry texts: "0" the totals join the next change, "1" they do not.
  function auditText(v, row) {
    if (typeof row.state !== 'string') return '';
    return v === '1' ? '不衔接' : '衔接';
  }
  var ITEMLOG_COLUMNS = [
    { key: 'time', label: '时间' }, { key: 'uid', label: '玩家ID' }, { key: 'level', label: '等级' },
    { key: 'typenum', label: '类型', format: kindText }, { key: 'reasonid', label: '原因ID' },
    { key: 'reason', label: '原因' }, { key: 'itemid', label: '道具ID' }, { key: 'itemname', label: '道具' },
    { key: 'itemnum', label: '变化数量' }, { key: 'itemtotalnum', label: '变化后数量' },
    { key: 'totalnum', label: '下次变化前数量', format: function (v, row) { return typeof row.state === 'string' ? v : ''; } },
    { key: 'state', label: '核对', format: auditText }, { key: 'exitInfo', label: '附加信息' }
  ];

  function itemLogPage(root) {
    root.appendChild(el('h2', { text: '道具日志' }));
    var server = serverPicker('itemlog-server');
    var f = {
      uid: textInput('itemlog-uid', '玩家ID'),
      typenum: el('select', { id: 'itemlog-type' }, [el('option', { value: '', text: '全部' }),
        el('option', { value: '0', text: '获得' }), el('option', { value: '1', text: '消耗' })]),
      reasonid: textInput('itemlog-reason', '原因ID'),
      itemId: textInput('itemlog-item', '道具ID')
    };
    // Typed as the other pages' times are, not in the browser's own form of a date.
    var timeHint = '年-月-日 时:分:秒，或只填日期';
    var from = el('input', { id: 'itemlog-from', type: 'text', autocomplete: 'off', placeholder: '年-月-日 时:分:秒', title: timeHint });
    var to = el('input', { id: 'itemlog-to', type: 'text', autocomplete: 'off', placeholder: '年-月-日 时:分:秒', title: timeHint });
    var bar = el('form', { class: 'filter-bar', id: 'itemlog-form' }, [].concat(
      field('区服', server), field('玩家ID', f.uid), field('类型', f.typenum), field('原因ID', f.reasonid),
      field('道具ID', f.itemId), field('从', from), field('到', to),
      [el('button', { type: 'submit', class: 'btn primary', id: 'btn-itemlog', text: '查询' })]));
    root.appendChild(bar);
    root.appendChild(el('p', { class: 'muted', text: '同时按玩家ID和道具ID查询时，逐行核对变化后数量与下一次变化前的数量，不衔接的行标红。' }));
    var t = C.table('itemlog-grid', ITEMLOG_COLUMNS, false, true);
    root.appendChild(t.node);
    var pager = new C.Pager('itemlog-pager', load);
    pager.rows = 20;
    root.appendChild(pager.node);
    C.fill(t, ITEMLOG_COLUMNS, [], false, null);
    bar.addEventListener('submit', function (ev) { ev.preventDefault(); pager.page = 1; load(); });

    function load() {
      var v = { page: pager.page, rows: pager.rows, serverid: server.value };
      Object.keys(f).forEach(function (k) { if (f[k].value.trim() !== '') v[k] = f[k].value.trim(); });
      // A bare day stands for the whole day, as in the payment flow.
      C.wholeDays(from, to);
      if (!C.datesOk([{ label: '开始时间', input: from, withTime: true }, { label: '结束时间', input: to, withTime: true }])) return;
      var first = from.value.trim(), last = to.value.trim();
      if (first !== '' || last !== '') {
        if (first === '' || last === '') { Admin.toast('请同时填写开始和结束时间', 'error'); return; }
        v['searchData[0]'] = first;
        v['searchData[1]'] = last;
      }
      if (Object.keys(v).length === 3) { Admin.toast('请至少输入一个查询条件', 'error'); return; }
      return Admin.call('/system/game/getitemloglist', v).then(function (r) {
        if (r.code !== 0) { C.say(r, '查询失败'); return; }
        var data = r.data || {};
        C.fill(t, ITEMLOG_COLUMNS, data.rows || [], false, null, function (row) {
          return row.state === '1' ? 'audit-break' : null;
        });
        pager.render(data.total || 0);
      });
    }
  }

  // ---- the chat cache -------------------------------------------------------------------------

  var CHAT_COLUMNS = [
    { key: 'time', label: '时间' }, { key: 'serverId', label: '区服' }, { key: 'uid', label: '玩家ID' },
    { key: 'name', label: '名字' }, { key: 'type', label: '频道' }, { key: 'message', label: '内容' },
    { key: 'status', label: '状态' }
  ];

  function chatPage(root) {
    root.appendChild(el('h2', { text: '聊天缓存' }));
    var server = serverPicker('chat-server');
    var ctype = textInput('chat-type', '频道，默认 1');
    var bar = el('form', { class: 'filter-bar', id: 'chat-form' }, [].concat(
      field('区服', server), field('频道', ctype),
      [el('button', { type: 'submit', class: 'btn primary', id: 'btn-chat', text: '查询' })]));
    root.appendChild(bar);
    var t = C.table('chat-grid', CHAT_COLUMNS, false, true);
    root.appendChild(t.node);
    C.fill(t, CHAT_COLUMNS, [], false, null, null, '加载中…');
    // Only the answer of the last request may fill the table (the one of the page's opening can
    // come after a query's).
    var asked = 0;
    function load() {
      var mine = ++asked;
      Admin.call('/system/game/getchatinfolist', { serverid: server.value, ctype: ctype.value.trim() }).then(function (r) {
        if (mine !== asked) return;
        if (r.code !== 0) { C.say(r, '查询失败'); C.fill(t, CHAT_COLUMNS, [], false, null); return; }
        C.fill(t, CHAT_COLUMNS, (r.data && r.data.rows) || [], false, null);
      });
    }
    bar.addEventListener('submit', function (ev) { ev.preventDefault(); load(); });
    // The default server's first channel, as the empty choices stand for, at once.
    load();
  }

  // ---- online counts --------------------------------------------------------------------------

  // The characters of a server's name under its bar.
  var AXIS_LABEL = 12;
  var ONLINE_COLUMNS = [{ key: 'serverName', label: '区服' }, { key: 'onlineNum', label: '在线人数' }];

  function onlinePage(root) {
    root.appendChild(el('h2', { text: '在线人数' }));
    var bar = el('div', { class: 'filter-bar' }, el('button', { type: 'button', class: 'btn primary', id: 'btn-online', text: '刷新' }));
    root.appendChild(bar);
    var chartBox = el('div', { class: 'chart', id: 'online-chart' });
    root.appendChild(chartBox);
    var chart = global.echarts ? global.echarts.init(chartBox) : null;
    if (!chart) chartBox.appendChild(el('p', { class: 'muted', text: '图表组件未安装（scripts/deps）' }));
    global.addEventListener('resize', function () { if (chart) chart.resize(); });
    var t = C.table('online-grid', ONLINE_COLUMNS, false, true);
    root.appendChild(t.node);

    function load() {
      return Admin.call('/system/game/getonlinenumlist', {}).then(function (r) {
        if (r.code !== 0) { C.say(r, '查询失败'); return; }
        var rows = (r.data && r.data.rows) || [];
        C.fill(t, ONLINE_COLUMNS, rows, false, null);
        if (!chart) return;
        var encode = global.echarts.format.encodeHTML;
        chart.setOption({
          // The whole name of the server under the pointer, wrapped; a name too long for the box
          // scrolls inside it (the pointer may enter it), so the page keeps its height.
          tooltip: {
            trigger: 'axis', confine: true, enterable: true,
            extraCssText: 'max-width: 480px; max-height: 240px; overflow-y: auto; white-space: normal; overflow-wrap: anywhere;',
            formatter: function (items) {
              var it = items[0];
              return '<div class="chart-tip-name">' + encode(String(it.name)) + '</div>' + it.marker + encode(it.seriesName) +
                ' <b>' + encode(String(it.value)) + '</b>';
            }
          },
          grid: { left: 48, right: 16, top: 36, bottom: 16, containLabel: true },
          // A long name is cut on the axis, as in the table, so that it keeps to its own bar.
          xAxis: { type: 'category', data: rows.map(function (x) { return x.serverName; }),
            axisLabel: { interval: 0, rotate: rows.length > 12 ? 45 : 0, formatter: function (name) { return Admin.short(name, AXIS_LABEL).text; } } },
          yAxis: { type: 'value', name: '在线人数', minInterval: 1 },
          series: [{ type: 'bar', name: '在线人数', data: rows.map(function (x) { return Number(x.onlineNum); }), itemStyle: { color: '#2f6fed' } }]
        }, true);
      });
    }
    bar.querySelector('#btn-online').addEventListener('click', function () { load(); });
    load();
  }

  C.pages.player = playerPage;
  C.pages.itemlog = itemLogPage;
  C.pages.chat = chatPage;
  C.pages.online = onlinePage;
})(window);
