// The console's statistics pages: daily registrations and logins, the daily recharge table, the
// payment flow, retention and lifetime value by registration day, the hourly figures of each day,
// and the spread of a server's players over levels and VIP levels. The page's body names the page
// (<body data-stats="daily">). A chart (ECharts, served from /resources/lib) draws above each table;
// without the chart file the table still shows.
(function (global) {
  'use strict';
  var el = Admin.el;
  var C = global.Console;  // the console's shared pieces (console.js, loaded before this file)

  // A view speaks only when a query fails.
  function say(r) { if (r.code !== 0) Admin.toast(r.msg || '查询失败', 'error'); }

  // A read-only table. A wide table scrolls inside its own box (its first column held in place), so
  // the filters and the chart above it stay in view.
  function grid(id, columns) {
    var t = C.table(id, columns, false, true);
    return { node: el('div', { class: 'grid-box', id: id + '-box' }, t.node), body: t.body, columns: columns };
  }

  // empty: the text of a table without rows ("没有记录" unless given).
  function fill(t, rows, empty) { C.fill(t, t.columns, rows, false, null, null, empty); }

  // A line or bar chart of the rows; days on the x axis, one series per key. A series with an
  // axis ({key, label, axis: 1}) is drawn on a second value axis at the right, named by axes[1], so
  // that counts beside amounts are not flattened by the amounts' scale. A figure that is null or
  // missing is a gap.
  function chart(node, rows, dayKey, series, kind, axes) {
    if (!window.echarts) return;
    var c = window.echarts.getInstanceByDom(node) || window.echarts.init(node);
    var yAxis = (axes || ['']).map(function (name, i) {
      return { type: 'value', name: name, position: i ? 'right' : 'left', splitLine: { show: !i } };
    });
    c.setOption({
      tooltip: { trigger: 'axis' },
      legend: { data: series.map(function (s) { return s.label; }) },
      xAxis: { type: 'category', data: rows.map(function (r) { return r[dayKey]; }) },
      yAxis: yAxis,
      series: series.map(function (s) {
        return {
          name: s.label, type: kind || 'line', yAxisIndex: s.axis || 0, connectNulls: false,
          data: rows.map(function (r) { return r[s.key] === undefined ? null : r[s.key]; })
        };
      })
    }, true);
  }

  // The rates and averages of the recharge table come as texts of unrounded doubles, "+Inf", "-Inf"
  // or "NaN" when their base is 0: shown with two decimals, a rate with a percent sign, and "–"
  // where there is no base.
  function figure(v) {
    var n = typeof v === 'number' ? v : /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(String(v)) ? Number(v) : NaN;
    return isFinite(n) ? n : null;
  }
  // An amount in currency units, as the answers carry it (120, 0.19999999999999998): shown with two
  // decimals; the answer's number itself stays as it came.
  function yuan(v) { return v === undefined || v === null || v === '' ? '' : Number(v).toFixed(2); }
  function rate(v) { var n = figure(v); return n === null ? '–' : n.toFixed(2) + '%'; }
  function average(v) { var n = figure(v); return n === null ? '–' : n.toFixed(2); }

  function chartNode(id) { return el('div', { class: 'chart', id: id, style: 'height:320px' }); }

  function input(id, label, hint, title) {
    var i = el('input', { id: id, type: 'text', autocomplete: 'off', placeholder: hint || '', title: title });
    return { node: el('span', { class: 'filter' }, [el('label', { for: id, text: label }), i]), input: i };
  }

  // Twenty rows a page.
  function pager(id, load) {
    var p = new C.Pager(id, load);
    p.rows = 20;
    return p;
  }

  function range(from, to) {
    if (!from && !to) return undefined;
    return JSON.stringify({ 0: from, 1: to });
  }

  function two(n) { return (n < 10 ? '0' : '') + n; }
  // The local day that lies offset days from today, year-month-day.
  function dayText(offset) {
    var d = new Date();
    d.setDate(d.getDate() + offset);
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
  }

  // The first and last day of a view as two inputs that show the range its table was asked for,
  // never an example that looks like one. hint: what empty inputs mean; format: their form (the
  // tooltip); withTime: a bound may carry a time of day. read() gives the "searchData" to send:
  // undefined for none, null when only one bound is filled in or a bound is no day (the view says
  // so and asks nothing). learn(first, last): the days the server chose itself for a request
  // without a range (the last week, the last thirty days), put into the inputs; while they still
  // hold those days, read() asks for the default again, so that the view keeps following the
  // server's own day.
  function dayRange(prefix, hint, format, withTime) {
    var from = input(prefix + '-from', '从', hint, format || '年-月-日');
    var to = input(prefix + '-to', '到', hint, format || '年-月-日');
    var learned = null;
    var set = function (first, last) { from.input.value = first; to.input.value = last; };
    return {
      nodes: [from.node, to.node], from: from.input, to: to.input, set: set,
      read: function () {
        var f = from.input.value.trim();
        var t = to.input.value.trim();
        if (learned && f === learned[0] && t === learned[1]) return undefined;
        if (!C.datesOk([{ label: '开始日期', input: from.input, withTime: withTime },
          { label: '结束日期', input: to.input, withTime: withTime }])) return null;
        if (f === '' && t === '') return undefined;
        if (f === '' || t === '') { bothBounds(); return null; }
        return range(f, t);
      },
      learn: function (first, last) { set(first, last); learned = [first, last]; }
    };
  }
  function bothBounds() { Admin.toast('请同时填写开始和结束日期', 'error'); }

  // The days of rows that hold one row per day, newest first: [first, last], or null.
  function daysOf(rows) {
    return rows.length ? [rows[rows.length - 1].creatday, rows[0].creatday] : null;
  }

  // ---- daily registrations and logins ---------------------------------------------------------

  function dailyPage(root) {
    var c = chartNode('daily-chart');
    var t = grid('daily-grid', [{ key: 'time', label: '日期' }, { key: 'regCount', label: '注册账号' }, { key: 'loginCount', label: '登录账号' }]);
    // These days are cut at a fixed UTC+8 offset, the other views' at the server's own midnight.
    root.appendChild(el('p', { class: 'muted page-note', id: 'daily-note',
      text: '这里的日期按 UTC+8（北京时间）划分，与服务器所在的时区无关；其他报表按服务器本地时区计日，服务器不在 UTC+8 时，两边的同一日期会错开。' }));
    root.appendChild(c);
    root.appendChild(t.node);
    Admin.call('/system/game/maindate?page=1').then(function (r) {
      say(r);
      var rows = (r.code === 0 && r.data && r.data.rows) || [];
      rows = rows.slice().sort(function (a, b) { return a.time < b.time ? -1 : a.time > b.time ? 1 : 0; });
      chart(c, rows, 'time', [{ key: 'regCount', label: '注册' }, { key: 'loginCount', label: '登录' }]);
      fill(t, rows);
    });
  }

  // ---- the daily recharge table ---------------------------------------------------------------

  var RECHARGE_COLUMNS = [
    { key: 'creatday', label: '日期' }, { key: 'rechargenum', label: '付费人数' }, { key: 'rechargeamount', label: '付费金额', format: yuan },
    { key: 'rechargecount', label: '付费次数' }, { key: 'newrechargenum', label: '新增付费人数' },
    { key: 'newrechargeamount', label: '新增付费金额', format: yuan }, { key: 'oldrechargenum', label: '老玩家付费人数' },
    { key: 'oldrechargeamount', label: '老玩家付费金额', format: yuan }, { key: 'regnum', label: '注册账号' }, { key: 'count', label: '登录玩家' },
    { key: 'newrole', label: '新增角色' }, { key: 'pDayu', label: '活跃' },
    { key: 'newrate', label: '新增付费率', format: rate }, { key: 'loginrate', label: '活跃付费率', format: rate },
    { key: 'arppu', label: 'ARPPU', format: average }, { key: 'oldrate', label: '老玩家付费率', format: rate },
    { key: 'newarpu', label: '新增ARPU', format: average }, { key: 'oldarpu', label: '老玩家ARPU', format: average },
    { key: 'activearpu', label: '活跃ARPU', format: average },
    { key: 'todaynewcumulativerechargenum', label: '新增累计付费人数' },
    { key: 'todaynewcumulativerechargeamount', label: '新增累计付费金额', format: yuan },
    { key: 'todaynewcumulativerechargecount', label: '新增累计付费次数' }
  ];

  // The register's servers by the game's own server id, under which the statistics are kept; the
  // empty choice is labelled blank ("全部区服" unless given).
  function serverPicker(id, blank, loaded) {
    return C.serverSelect(id, function (s) { return s.serverid; }, blank || '全部区服', loaded);
  }

  function rechargePage(root) {
    var server = serverPicker('recharge-server');
    // Without days the table lists every stored day.
    var days = dayRange('recharge', '不限');
    var go = el('button', { type: 'button', class: 'btn primary', id: 'recharge-search', text: '查询' });
    var c = chartNode('recharge-chart');
    var t = grid('recharge-grid', RECHARGE_COLUMNS);
    var p = pager('recharge-pager', load);
    root.appendChild(el('div', { class: 'filters' }, [el('label', { for: 'recharge-server', text: '区服' }), server].concat(days.nodes, [go])));
    root.appendChild(c);
    root.appendChild(t.node);
    root.appendChild(p.node);
    function load() {
      var searchData = days.read();
      if (searchData === null) return;
      Admin.call('/system/game/getrechargestatisticslist', {
        page: p.page, rows: p.rows, serverid: server.value, searchData: searchData
      }).then(function (r) {
        say(r);
        var data = (r.code === 0 && r.data) || { rows: [], total: 0 };
        chart(c, data.rows, 'creatday', [{ key: 'rechargeamount', label: '付费金额' }, { key: 'rechargenum', label: '付费人数', axis: 1 }],
          'bar', ['金额（元）', '人数']);
        fill(t, data.rows);
        p.render(data.total || 0);
      });
    }
    go.addEventListener('click', function () { p.page = 1; load(); });
    load();
  }

  // ---- the payment flow -----------------------------------------------------------------------

  var FLOW_COLUMNS = [
    { key: 'billno', label: '订单号' }, { key: 'uid', label: '玩家ID' }, { key: 'region', label: '区服' },
    { key: 'payItem', label: '商品' }, { key: 'money', label: '金额', format: yuan },
    { key: 'status', label: '支付状态', format: function (v) { return v === 1 ? '已支付' : '未支付'; } },
    { key: 'handlestatus', label: '处理状态', format: function (v) { return v === 1 ? '已处理' : '未处理'; } }, { key: 'level', label: '等级' }, { key: 'vipLevel', label: 'VIP' },
    { key: 'cporderId', label: '渠道订单' }, { key: 'creattime', label: '创建时间' },
    { key: 'callbaktime', label: '回调时间' }, { key: 'handletime', label: '处理时间' }
  ];

  function payflowPage(root) {
    // The orders name their server by the game's own server id ("region").
    var server = serverPicker('flow-server');
    var f = {
      uid: input('flow-uid', '玩家ID'), orderId: input('flow-order', '订单号'), payItem: input('flow-item', '商品')
    };
    // Without times the list holds every order.
    var days = dayRange('flow', '不限', '年-月-日 时:分:秒，或只填日期', true);
    var paid = el('select', { id: 'flow-status' }, [el('option', { value: '', text: '全部' }), el('option', { value: '1', text: '已支付' })]);
    var go = el('button', { type: 'button', class: 'btn primary', id: 'flow-search', text: '查询' });
    var t = grid('flow-grid', FLOW_COLUMNS);
    var p = pager('flow-pager', load);
    var bar = el('div', { class: 'filters' }, [el('label', { for: 'flow-server', text: '区服' }), server]);
    Object.keys(f).forEach(function (k) { bar.appendChild(f[k].node); });
    days.nodes.forEach(function (n) { bar.appendChild(n); });
    bar.appendChild(el('label', { for: 'flow-status', text: '状态' }));
    bar.appendChild(paid);
    bar.appendChild(go);
    root.appendChild(bar);
    root.appendChild(t.node);
    root.appendChild(p.node);
    // The times are compared with the orders' creation texts: a bare day stands for the whole day,
    // and the inputs then show the times that were asked for.
    function load() {
      var v = function (k) { return f[k].input.value.trim(); };
      C.wholeDays(days.from, days.to);
      var searchData = days.read();
      if (searchData === null) return;
      Admin.call('/system/game/rechargeflow', {
        page: p.page, rows: p.rows, uid: v('uid'), serverid: server.value, orderId: v('orderId'),
        payItem: v('payItem'), payStatus: paid.value, searchData: searchData
      }).then(function (r) {
        say(r);
        var data = (r.code === 0 && r.data) || { rows: [], total: 0 };
        fill(t, data.rows);
        p.render(data.total || 0);
      });
    }
    go.addEventListener('click', function () { p.page = 1; load(); });
    load();
  }

  // ---- retention and paying retention by registration day -----------------------------------

  // The highest offset k of a row's "day<k>" keys (-1 when it has none).
  function lastOffset(row) {
    var last = -1;
    Object.keys(row).forEach(function (k) {
      var m = /^day(\d+)$/.exec(k);
      if (m) last = Math.max(last, Number(m[1]));
    });
    return last;
  }

  // A count with its share of the day's new players beside it: "5（50.00%）".
  function withRate(count, row) {
    if (count === undefined || count === null) return '';
    if (!row['new']) return String(count);
    return count + '（' + (count * 100 / row['new']).toFixed(2) + '%）';
  }

  // The share of each registration day's new players at each day offset, one line per day shown
  // (oldest first) over the offsets day0 to day<last>; an offset the day has no figure for, or a
  // day without new players, is a gap.
  function retentionChart(node, rows, last, axis) {
    var days = rows.slice().reverse();
    var points = [];
    for (var k = 0; k <= last; k++) {
      var p = { offset: 'day' + k };
      days.forEach(function (row) {
        var n = row['day' + k];
        p[row.creatday] = n === undefined || n === null || !row['new'] ? null : Number((n * 100 / row['new']).toFixed(2));
      });
      points.push(p);
    }
    chart(node, points, 'offset', days.map(function (row) { return { key: row.creatday, label: row.creatday }; }), 'line', [axis]);
  }

  function retentionPage(root) {
    var kind = el('select', { id: 'retention-kind' }, [
      el('option', { value: 'liucun', text: '留存' }), el('option', { value: 'payliucun', text: '付费留存' })]);
    var server = serverPicker('retention-server');
    var days = dayRange('retention', '年-月-日');
    var go = el('button', { type: 'button', class: 'btn primary', id: 'retention-search', text: '查询' });
    var c = chartNode('retention-chart');
    var holder = el('div', { id: 'retention-table' });
    root.appendChild(el('div', { class: 'filters' }, [el('label', { for: 'retention-kind', text: '统计' }), kind,
      el('label', { for: 'retention-server', text: '区服' }), server].concat(days.nodes, [go])));
    root.appendChild(c);
    root.appendChild(holder);
    // A change of kind and then of server sends two requests; only the answer of the last one may
    // fill the table, whichever arrives last.
    var asked = 0;
    function load() {
      var searchData = days.read();
      if (searchData === null) return;
      var mine = ++asked;
      Admin.call('/system/game/' + kind.value, {
        page: 1, serverid: server.value, searchData: searchData
      }).then(function (r) {
        if (mine !== asked) return;
        say(r);
        var rows = (r.code === 0 && r.data && r.data.rows) || [];
        // Without days the server walks the last week: one row a day, shown in the inputs.
        var walked = searchData === undefined ? daysOf(rows) : null;
        if (walked) days.learn(walked[0], walked[1]);
        // One column per offset that any day holds: day0 (the registration day), day1, ...
        var last = -1;
        rows.forEach(function (row) { last = Math.max(last, lastOffset(row)); });
        var columns = [{ key: 'creatday', label: '注册日期' }, { key: 'new', label: '新增' }];
        for (var k = 0; k <= last; k++) columns.push({ key: 'day' + k, label: 'day' + k, format: withRate });
        var t = grid('retention-grid', columns);
        Admin.clear(holder);
        holder.appendChild(t.node);
        fill(t, rows);
        retentionChart(c, rows, last, kind.value === 'payliucun' ? '付费留存率（%）' : '留存率（%）');
      });
    }
    go.addEventListener('click', load);
    kind.addEventListener('change', load);
    server.addEventListener('change', load);
    load();
  }

  // ---- hourly registrations and logins ---------------------------------------------------------

  var HOURS = [];
  for (var h = 0; h < 24; h++) HOURS.push(h);

  // n colours evenly apart on the colour wheel, two lightnesses taking turns so that neighbours
  // differ more: no colour repeats within the days shown (the chart's own palette has nine).
  function palette(n) {
    var out = [];
    for (var i = 0; i < n; i++) out.push('hsl(' + Math.round(i * 360 / n) + ', 70%, ' + (i % 2 ? 38 : 50) + '%)');
    return out;
  }

  // One line per day over the 24 hours of the day; an hour without a stored figure is a gap.
  function hourChart(node, days) {
    if (!window.echarts) return;
    var c = window.echarts.getInstanceByDom(node) || window.echarts.init(node);
    c.setOption({
      color: palette(days.length),
      tooltip: { trigger: 'axis' },
      legend: { data: days.map(function (d) { return d.creatday; }) },
      xAxis: { type: 'category', name: '时', data: HOURS.map(String) },
      yAxis: { type: 'value' },
      series: days.map(function (d) {
        return {
          name: d.creatday, type: 'line', connectNulls: false,
          data: HOURS.map(function (h) { var v = d['hour' + h]; return v === undefined ? null : v; })
        };
      })
    }, true);
  }

  function hourPage(root) {
    var kind = el('select', { id: 'hour-kind' }, [
      el('option', { value: 'hour', text: '注册' }), el('option', { value: 'hourlogin', text: '登录' })]);
    var server = serverPicker('hour-server');
    // The sixteen days up to today, asked for as days: the answer has rows only for days with
    // figures, so it could not tell which days the server chose.
    var days = dayRange('hour', '年-月-日');
    days.set(dayText(-15), dayText(0));
    var go = el('button', { type: 'button', class: 'btn primary', id: 'hour-search', text: '查询' });
    var c = chartNode('hour-chart');
    var columns = [{ key: 'creatday', label: '日期' }];
    HOURS.forEach(function (h) { columns.push({ key: 'hour' + h, label: h + '时' }); });
    columns.push({ key: 'accountcount', label: '账号数' }, { key: 'count', label: '人数' });
    var t = grid('hour-grid', columns);
    root.appendChild(el('div', { class: 'filters' }, [el('label', { for: 'hour-kind', text: '统计' }), kind,
      el('label', { for: 'hour-server', text: '区服' }), server].concat(days.nodes, [go])));
    root.appendChild(c);
    root.appendChild(t.node);
    // Only the answer of the last request may fill the chart and the table (see retentionPage).
    var asked = 0;
    function load() {
      var searchData = days.read();
      if (searchData === null) return;
      var mine = ++asked;
      Admin.call('/system/game/' + kind.value, {
        page: 1, serverid: server.value, searchData: searchData
      }).then(function (r) {
        if (mine !== asked) return;
        say(r);
        // Newest day first; a range without figures answers one row of zeros without a day.
        var rows = ((r.code === 0 && r.data && r.data.rows) || []).filter(function (row) { return row.creatday; });
        hourChart(c, rows.slice().reverse());
        fill(t, rows);
      });
    }
    go.addEventListener('click', load);
    kind.addEventListener('change', load);
    server.addEventListener('change', load);
    load();
  }

  // ---- lifetime value by registration day ------------------------------------------------------

  function ltvPage(root) {
    var server = serverPicker('ltv-server');
    var days = dayRange('ltv', '年-月-日');
    var go = el('button', { type: 'button', class: 'btn primary', id: 'ltv-search', text: '查询' });
    var c = chartNode('ltv-chart');
    var holder = el('div', { id: 'ltv-table' });
    root.appendChild(el('div', { class: 'filters' }, [el('label', { for: 'ltv-server', text: '区服' }), server].concat(days.nodes, [go])));
    root.appendChild(c);
    root.appendChild(holder);
    function load() {
      var searchData = days.read();
      if (searchData === null) return;
      Admin.call('/system/game/getltvlist', {
        page: 1, serverid: server.value, searchData: searchData
      }).then(function (r) {
        say(r);
        var rows = (r.code === 0 && r.data && r.data.rows) || [];
        // Without days the server walks the last thirty days: one row a day, shown in the inputs.
        var walked = searchData === undefined ? daysOf(rows) : null;
        if (walked) days.learn(walked[0], walked[1]);
        var last = -1;
        rows.forEach(function (row) { last = Math.max(last, lastOffset(row)); });
        // One column per offset: the day's amount with the running sum up to it.
        var columns = [{ key: 'creatday', label: '注册日期' }, { key: 'new', label: '新增' }];
        for (var k = 0; k <= last; k++) {
          columns.push({ key: 'day' + k, label: 'day' + k, format: (function (k) {
            return function (v, row) { return v === undefined ? '' : yuan(v) + '（累计 ' + yuan(row['daysum' + k]) + '）'; };
          })(k) });
        }
        var t = grid('ltv-grid', columns);
        Admin.clear(holder);
        holder.appendChild(t.node);
        fill(t, rows);
        // The cumulative value of each registration day so far (its running sum at its last offset),
        // oldest day first; a day without records is a gap, not a value of 0.
        var points = rows.slice().reverse().map(function (row) {
          var k = lastOffset(row);
          return { creatday: row.creatday, total: k < 0 ? null : Number(yuan(row['daysum' + k])) };
        });
        chart(c, points, 'creatday', [{ key: 'total', label: '累计付费（元）' }], 'line');
      });
    }
    go.addEventListener('click', load);
    server.addEventListener('change', load);
    load();
  }

  // ---- players over levels and VIP levels ------------------------------------------------------

  function spreadPage(root, name, path, key, label) {
    // A register of one server needs no choice: it is taken, and its spread shown at once.
    var server = serverPicker(name + '-server', '请选择区服', function (select) {
      if (select.options.length === 2 && select.value === '') {
        select.selectedIndex = 1;
        select.dispatchEvent(new Event('change'));  // as if chosen: its title, then the spread
      }
    });
    var go = el('button', { type: 'button', class: 'btn primary', id: name + '-search', text: '查询' });
    var c = chartNode(name + '-chart');
    var t = grid(name + '-grid', [{ key: key, label: label, format: function (v) { return v === null ? '无' : v; } }, { key: 'count', label: '人数' }]);
    root.appendChild(el('div', { class: 'filters' }, [el('label', { for: name + '-server', text: '区服' }), server, go]));
    root.appendChild(c);
    root.appendChild(t.node);
    // Nothing is asked before a server is chosen: the table says so, and the chart waits hidden.
    c.hidden = true;
    fill(t, [], '请选择区服，然后点击“查询”');
    function load() {
      Admin.call(path, { page: 1, serverid: server.value }).then(function (r) {
        c.hidden = false;
        say(r);
        var rows = (r.code === 0 && r.data && r.data.rows) || [];
        var points = rows.map(function (row) {
          var p = { count: row.count };
          p[key] = row[key] === null ? '无' : String(row[key]);
          return p;
        });
        chart(c, points, key, [{ key: 'count', label: '人数' }], 'bar');
        fill(t, rows);
      });
    }
    go.addEventListener('click', load);
    server.addEventListener('change', load);
  }

  function lvPage(root) { spreadPage(root, 'lv', '/system/game/lv', 'level', '等级'); }
  function vipPage(root) { spreadPage(root, 'vip', '/system/game/vip', 'vipLevel', 'VIP等级'); }

  document.addEventListener('DOMContentLoaded', function () {
    var root = document.getElementById('console-root');
    var page = {
      daily: dailyPage, recharge: rechargePage, payflow: payflowPage, retention: retentionPage, hour: hourPage,
      ltv: ltvPage, lv: lvPage, vip: vipPage
    }[document.body.getAttribute('data-stats')];
    if (!root || !page) return;
    Admin.startPage(root, function () {
      // The page's heading is its title, the name of its menu.
      root.appendChild(el('h2', { text: document.title }));
      page(root);
    });
  });
})(window);
