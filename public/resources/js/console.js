// The game console's pages: the game-server register and mail to players, and the shared pieces
// of every console page (Console). The page's body names the page (<body data-console="server">).
// Lists answer {rows, total, current}; the envelope's msg is shown as it comes, whatever its code.
// Pages of other files register themselves in Console.pages and build on the pieces Console shares.
(function (global) {
  'use strict';
  var el = Admin.el;

  // ---- shared pieces ----------------------------------------------------------------------

  // A table without actions (read-only views) has no operations column.
  function table(id, columns, withCheck, noActions) {
    var head = el('tr');
    if (withCheck) head.appendChild(el('th', null, el('input', { type: 'checkbox', id: id + '-all', 'aria-label': '全选' })));
    columns.forEach(function (c) { head.appendChild(el('th', { text: c.label })); });
    if (!noActions) head.appendChild(el('th', { text: '操作', class: 'actions' }));
    var body = el('tbody');
    var node = el('table', { class: 'grid', id: id }, [el('thead', null, head), body]);
    if (withCheck) {
      node.querySelector('#' + id + '-all').addEventListener('change', function (ev) {
        body.querySelectorAll('input.row-check').forEach(function (cb) { cb.checked = ev.target.checked; });
      });
    }
    return { node: node, body: body };
  }

  // actions: null for a table without an operations column; rowClass(row): an optional class;
  // empty: the text of a table without rows ("没有记录" unless given).
  function fill(t, columns, rows, withCheck, actions, rowClass, empty) {
    Admin.clear(t.body);
    // The new rows start unchecked, so the header box must not claim they are all chosen.
    var all = t.node.querySelector('thead input[type=checkbox]');
    if (all) all.checked = false;
    if (!rows.length) {
      t.body.appendChild(el('tr', { class: 'empty' }, el('td', { colspan: columns.length + (withCheck ? 1 : 0) + (actions ? 1 : 0), text: empty || '没有记录' })));
      return;
    }
    rows.forEach(function (row) {
      var tr = el('tr', { 'data-id': row.id, class: rowClass ? rowClass(row) : null });
      if (withCheck) tr.appendChild(el('td', null, el('input', { type: 'checkbox', class: 'row-check', value: row.id, 'aria-label': '选择' })));
      columns.forEach(function (c) {
        var v = c.format ? c.format(row[c.key], row) : row[c.key];
        tr.appendChild(Admin.shortEl('td', v === undefined || v === null ? '' : String(v)));
      });
      if (actions) {
        var ops = el('td', { class: 'actions' });
        actions.forEach(function (a) {
          ops.appendChild(el('button', { type: 'button', class: 'btn small' + (a.danger ? ' danger' : ''), text: a.label, onclick: function () { a.run(row); } }));
        });
        tr.appendChild(ops);
      }
      t.body.appendChild(tr);
    });
  }

  function checked(t) {
    return Array.prototype.map.call(t.body.querySelectorAll('input.row-check:checked'), function (cb) { return cb.value; });
  }

  // A pager over a ListPage: total is the number of records, current the page asked for.
  function Pager(id, load) {
    this.page = 1;
    this.rows = 10;
    this.node = el('div', { class: 'pager', id: id });
    this.load = load;
  }
  Pager.prototype.render = function (total) {
    var self = this;
    var pages = Math.max(1, Math.ceil(total / this.rows));
    // A delete can empty the last page: show the page that is now last instead.
    if (this.page > pages) { this.page = pages; this.load(); return; }
    Admin.clear(this.node);
    var go = function (p) { return function () { self.page = p; self.load(); }; };
    this.node.appendChild(el('button', { type: 'button', class: 'btn small', text: '上一页', disabled: this.page <= 1, onclick: go(this.page - 1) }));
    this.node.appendChild(el('span', { class: 'pager-info', text: '第 ' + this.page + ' / ' + pages + ' 页，共 ' + total + ' 条' }));
    this.node.appendChild(el('button', { type: 'button', class: 'btn small', text: '下一页', disabled: this.page >= pages, onclick: go(this.page + 1) }));
  };

  function say(r, okText) {
    Admin.toast(r.msg || okText || '', r.code === 0 ? 'info' : 'error');
  }

  // ---- days typed into the pages ----

  // Why text is no day: year-month-day with a month and day of two digits each, a day of the
  // calendar; withTime: such a day, or one followed by hour:minute:second of two digits each. ''
  // when it is one. The views compare day texts as texts, so "2026-12-9" would find nothing
  // without a word, or be refused by the server with the name of the request value.
  function dateProblem(label, text, withTime) {
    var m = /^(\d{4})-(\d{2})-(\d{2})(?: (\d{2}):(\d{2}):(\d{2}))?$/.exec(text);
    var form = withTime ? '年-月-日 时:分:秒，或只填年-月-日' : '年-月-日';
    var bad = label + '“' + Admin.short(text, Admin.LABEL).text + '”不是日期（' + form + '，月、日' +
      (withTime ? '、时、分、秒' : '') + '各两位，如 ' + (withTime ? '2026-03-09 08:00:00' : '2026-03-09') + '）';
    if (!m || (m[4] !== undefined && !withTime)) return bad;
    var d = new Date(Date.UTC(+m[1], m[2] - 1, +m[3]));
    var real = d.getUTCFullYear() === +m[1] && d.getUTCMonth() === m[2] - 1 && d.getUTCDate() === +m[3];
    if (!real || (m[4] !== undefined && (+m[4] > 23 || +m[5] > 59 || +m[6] > 59))) return bad;
    return '';
  }

  // Checks the day inputs of a query before it is asked ([{label, input, withTime}]): an empty
  // input passes; the first that holds no day is said, marked and focused, and false returned.
  function datesOk(fields) {
    for (var i = 0; i < fields.length; i++) {
      var f = fields[i];
      var text = f.input.value.trim();
      var why = text === '' ? '' : dateProblem(f.label, text, f.withTime);
      f.input.classList.toggle('bad-input', why !== '');
      if (why !== '') f.input.setAttribute('aria-invalid', 'true'); else f.input.removeAttribute('aria-invalid');
      if (why !== '') {
        Admin.toast(why, 'error');
        f.input.focus();
        return false;
      }
    }
    return true;
  }

  // A bare day in the first or last of two date-time inputs stands for the whole day: its first
  // or last second is put into the input, which then shows what is asked for.
  function wholeDays(from, to) {
    var bareDay = /^\d{4}-\d{2}-\d{2}$/;
    if (bareDay.test(from.value.trim())) from.value = from.value.trim() + ' 00:00:00';
    if (bareDay.test(to.value.trim())) to.value = to.value.trim() + ' 23:59:59';
  }

  // A picker of the register's servers. valueOf gives an option's value from a row of the picker
  // list ({id, name, gmip, gmport, serverid}); the label names the server and that value, each cut
  // when long (the whole label is the option's tooltip, and the picker's once chosen). The empty
  // choice is labelled blank ("请选择区服" unless given).
  function serverSelect(id, valueOf, blank, loaded) {
    var select = el('select', { id: id }, el('option', { value: '', text: blank || '请选择区服' }));
    Admin.call('/system/game/getserverlist', {}).then(function (r) {
      (r.code === 0 && Array.isArray(r.data) ? r.data : []).forEach(function (s) {
        var v = String(valueOf(s));
        var name = Admin.short(s.name, Admin.LABEL);
        var value = Admin.short(v, Admin.LABEL);
        var cut = name.title !== null || value.title !== null;
        select.appendChild(el('option', {
          value: v, text: name.text + '（' + value.text + '）', title: cut ? s.name + '（' + v + '）' : null
        }));
      });
      if (loaded) loaded(select);
    });
    select.addEventListener('change', function () { select.title = chosen(select); });
    return select;
  }

  // A form grid whose first row is a server picker (serverSelect) under label.
  function formWithServer(select, label, fields) {
    var f = formGrid(fields);
    f.node.insertBefore(select, f.node.firstChild);
    f.node.insertBefore(el('label', { for: select.id, text: label }), select);
    return f;
  }

  // The whole label of the chosen option ('' when none is chosen).
  function chosen(select) {
    if (select.value === '') return '';
    var option = select.options[select.selectedIndex];
    return option.title || option.text;
  }

  // The chosen option's label as the picker shows it (the name and value each cut when long) with
  // the whole label as title (null when nothing was cut): what a question names.
  function chosenShort(select) {
    if (select.value === '') return { text: '', title: null };
    var option = select.options[select.selectedIndex];
    return { text: option.text, title: option.title || null };
  }

  // A read-only log list under its heading, with a refresh button and a pager; spec: {title, id,
  // columns, path}. Returns the function that loads it again.
  function logList(root, spec) {
    root.appendChild(el('h3', { text: spec.title }));
    var refresh = el('button', { type: 'button', class: 'btn', id: spec.id + '-refresh', text: '刷新' });
    root.appendChild(el('div', { class: 'filter-bar' }, [refresh]));
    var t = table(spec.id + '-grid', spec.columns, false, true);
    root.appendChild(t.node);
    var pager = new Pager(spec.id + '-pager', load);
    root.appendChild(pager.node);
    refresh.addEventListener('click', function () { load(); });
    function load() {
      return Admin.call(spec.path, { page: pager.page, rows: pager.rows }).then(function (r) {
        if (r.code !== 0) { say(r, '加载失败'); return; }
        var data = r.data || {};
        fill(t, spec.columns, data.rows || [], false, null);
        pager.render(data.total || 0);
      });
    }
    load();
    return load;
  }

  // The confirmation step before a command reaches a game server: the dialog lists what goes out
  // (facts: [[label, value]], a value a text or {text, title} as chosenShort gives it); send() runs
  // once however often the button is pressed while the command is on its way, and the dialog
  // closes when it is done.
  function confirmSend(title, facts, label, send) {
    var grid = el('div', { class: 'form-grid', id: 'confirm-facts' });
    facts.forEach(function (f) {
      var v = typeof f[1] === 'object' && f[1] !== null ? f[1] : { text: f[1], title: null };
      grid.appendChild(el('span', { class: 'muted', text: f[0] }));
      grid.appendChild(el('span', { text: v.text === '' ? '（空）' : v.text, title: v.title }));
    });
    var busy = false;
    return Admin.dialog(title, grid, [{
      label: label, primary: true, onClick: function () {
        if (busy) return false;
        busy = true;
        return Promise.resolve(send()).then(function () { return true; });
      }
    }]);
  }

  // A question before a step that cannot be undone: resolves when the operator presses label; a
  // cancel leaves it unresolved, so the step never runs. tip: the question with the whole names
  // that text cuts (its tooltip), or none.
  function ask(title, text, label, tip) {
    return new Promise(function (resolve) {
      Admin.dialog(title, el('p', { id: 'ask-text', text: text, title: tip }), [{
        label: label, primary: true, onClick: function () { resolve(); return true; }
      }]);
    });
  }

  // Before a send of chosen logs: when some of them are marked sent (state 1) already, asks first,
  // naming how many (what: the kind of log, "封邮件"); resolves when the send may go.
  function askResend(rows, ids, what) {
    var sent = ids.filter(function (id) { return rows[id] && Number(rows[id].state) === 1; }).length;
    if (!sent) return Promise.resolve();
    return ask('重复发送确认', '选中的 ' + ids.length + ' ' + what + '中有 ' + sent + ' ' + what.charAt(0) +
      '已发送过，再次发送会让玩家重复收到。确定发送吗？', '确定发送');
  }

  // The rows of a list page by their id, for what the page asks about its chosen rows.
  function byId(rows) {
    var out = {};
    rows.forEach(function (r) { out[r.id] = r; });
    return out;
  }

  // The hand-set state of a GM log: a picker of states ({value: label}) starting at the row's own,
  // saved through path as data {"id", "state"}; then done().
  function logStateDialog(id, states, row, path, done) {
    var select = el('select', { id: id }, Object.keys(states).map(function (k) {
      return el('option', { value: k, text: states[k] });
    }));
    select.value = String(row.state);
    Admin.dialog('修改状态', el('div', { class: 'form-grid' }, [el('label', { for: id, text: '状态' }), select]), [{
      label: '确定', primary: true, onClick: function () {
        return Admin.call(path, { data: JSON.stringify({ id: row.id, state: Number(select.value) }) })
          .then(function (r) { say(r); done(); return true; });
      }
    }]);
  }

  function formGrid(fields, record) {
    var inputs = {};
    var grid = el('div', { class: 'form-grid' });
    fields.forEach(function (f) {
      var id = 'field-' + f.key;
      var input;
      if (f.options) {
        input = el('select', { id: id, name: f.key });
        f.options.forEach(function (o) { input.appendChild(el('option', { value: o.value, text: o.label })); });
      } else if (f.type === 'textarea') {
        input = el('textarea', { id: id, name: f.key, rows: 3 });
      } else {
        input = el('input', { id: id, name: f.key, type: 'text', autocomplete: 'off', placeholder: f.hint || '' });
      }
      var v = record && record[f.key] !== undefined && record[f.key] !== null ? String(record[f.key]) : (f.default || '');
      input.value = v;
      if (record && f.fixed) input.disabled = true;
      inputs[f.key] = input;
      grid.appendChild(el('label', { for: id, text: f.label }));
      grid.appendChild(input);
    });
    return {
      node: grid,
      read: function () {
        var v = {};
        fields.forEach(function (f) { v[f.key] = f.type === 'textarea' ? inputs[f.key].value : inputs[f.key].value.trim(); });
        return v;
      },
      // Back to the empty form (each field's default), after what it held was done.
      reset: function () {
        fields.forEach(function (f) { inputs[f.key].value = f.default || ''; });
      }
    };
  }

  // ---- the game-server register ---------------------------------------------------------------

  var STATES = [{ value: '1', label: '正常' }, { value: '2', label: '维护' }, { value: '3', label: '火爆' }, { value: '-1', label: '关闭' }];
  function stateText(v) {
    for (var i = 0; i < STATES.length; i++) if (STATES[i].value === v) return STATES[i].label;
    return v;
  }
  var YESNO = [{ value: '0', label: '否' }, { value: '1', label: '是' }];
  function yesNo(v) { return v === '1' ? '是' : v === '0' ? '否' : v; }
  // A name inside a question, cut as a picker's label.
  function shortText(v) { return Admin.short(v, Admin.LABEL).text; }

  // A stored value as its field's choices name it (a state, yes or no), as the table shows it; a
  // value that is none of them as stored.
  function optionText(field, v) {
    var text = v === undefined || v === null ? '' : String(v);
    var hit = (field.options || []).filter(function (o) { return o.value === text; })[0];
    return hit ? hit.label : text;
  }

  var SERVER_FIELDS = [
    { key: 'id', label: '编号', hint: '区服编号（整数）', fixed: true },
    { key: 'name', label: '名称' }, { key: 'serverId', label: '游戏服ID', fixed: true },
    { key: 'ip', label: '地址' }, { key: 'port', label: '端口' },
    { key: 'channel', label: '渠道', fixed: true }, { key: 'subChannel', label: '子渠道', fixed: true },
    { key: 'state', label: '状态', options: STATES, default: '1' }, { key: 'plat', label: '平台' },
    { key: 'openTime', label: '开服时间', hint: '2024-01-01 10:00:00' }, { key: 'openType', label: '开服类型' },
    { key: 'isNew', label: '新服', options: YESNO, default: '0' },
    { key: 'isBanreg', label: '禁止注册', options: YESNO, default: '0' },
    { key: 'isWhite', label: '白名单', options: YESNO, default: '0' },
    { key: 'serverVersion', label: '版本' },
    { key: 'gmip', label: 'GM地址' }, { key: 'gmport', label: 'GM端口' },
    { key: 'currency', label: '币种' }, { key: 'timezone', label: '时区' },
    { key: 'exportdata', label: '导出数据', options: YESNO, default: '0' }
  ];
  var SERVER_COLUMNS = [
    { key: 'id', label: '编号' }, { key: 'name', label: '名称' }, { key: 'serverId', label: '游戏服ID' },
    { key: 'channel', label: '渠道' }, { key: 'state', label: '状态', format: stateText },
    { key: 'gmip', label: 'GM地址' }, { key: 'gmport', label: 'GM端口' },
    { key: 'openTime', label: '开服时间' }, { key: 'isNew', label: '新服', format: yesNo },
    { key: 'exportdata', label: '导出', format: yesNo }
  ];

  function serverPage(root) {
    root.appendChild(el('h2', { text: '区服管理' }));
    var filters = {
      name: el('input', { id: 'filter-name', type: 'text', placeholder: '名称' }),
      channel: el('input', { id: 'filter-channel', type: 'text', placeholder: '渠道' }),
      state: el('select', { id: 'filter-state' }, [el('option', { value: '', text: '全部' }), el('option', { value: '0', text: '未关闭' })]
        .concat(STATES.map(function (s) { return el('option', { value: s.value, text: s.label }); })))
    };
    var bar = el('form', { class: 'filter-bar', id: 'filter-form' }, [
      el('label', { for: 'filter-name', text: '名称' }), filters.name,
      el('label', { for: 'filter-channel', text: '渠道' }), filters.channel,
      el('label', { for: 'filter-state', text: '状态' }), filters.state,
      el('button', { type: 'submit', class: 'btn primary', id: 'btn-search', text: '查询' }),
      el('button', { type: 'button', class: 'btn accent', id: 'btn-create', text: '新增', onclick: function () { edit(null); } }),
      el('button', { type: 'button', class: 'btn', id: 'btn-state', text: '修改状态', onclick: changeState })
    ]);
    bar.addEventListener('submit', function (ev) { ev.preventDefault(); pager.page = 1; load(); });
    root.appendChild(bar);
    var t = table('grid', SERVER_COLUMNS, true);
    root.appendChild(t.node);
    var pager = new Pager('pager', load);
    root.appendChild(pager.node);

    function load() {
      var v = { page: pager.page, rows: pager.rows };
      Object.keys(filters).forEach(function (k) { if (filters[k].value.trim() !== '') v[k] = filters[k].value.trim(); });
      return Admin.call('/system/game/serverinfo', v).then(function (r) {
        if (r.code !== 0) { say(r, '加载失败'); return; }
        var data = r.data || {};
        fill(t, SERVER_COLUMNS, data.rows || [], true, [
          { label: '详情', run: detail }, { label: '编辑', run: function (row) { edit(row); } },
          { label: '删除', danger: true, run: remove }
        ]);
        pager.render(data.total || 0);
      });
    }

    function fetchOne(row) {
      return Admin.call('/system/game/getserverdetail', { id: row.id }).then(function (r) {
        if (r.code !== 0 || !r.data || r.data.id === undefined) { Admin.toast('区服不存在', 'error'); load(); return null; }
        return r.data;
      });
    }

    function detail(row) {
      fetchOne(row).then(function (s) {
        if (!s) return;
        var grid = el('div', { class: 'form-grid', id: 'server-detail' });
        SERVER_FIELDS.forEach(function (f) {
          grid.appendChild(el('span', { class: 'muted', text: f.label }));
          grid.appendChild(el('span', { 'data-key': f.key, text: optionText(f, s[f.key]) }));
        });
        Admin.dialog('区服详情', grid, []);
      });
    }

    function edit(row) {
      (row ? fetchOne(row) : Promise.resolve(null)).then(function (record) {
        if (row && !record) return;
        var f = formGrid(SERVER_FIELDS, record);
        var msg = el('p', { class: 'form-msg', role: 'alert' });
        Admin.dialog(record ? '编辑区服' : '新增区服', el('div', null, [f.node, msg]), [{
          label: '保存', primary: true, onClick: function () {
            var v = f.read();
            if (record) { v.id = record.id; v.serverId = record.serverId; v.channel = record.channel; v.subChannel = record.subChannel; }
            if (v.id === '') { msg.textContent = '请填写编号'; return false; }
            var save = function () {
              return Admin.call('/system/game/saveserver', v).then(function (r) {
                if (r.code === 0) { say(r); load(); return true; }
                msg.textContent = r.msg || '保存失败';
                return false;
              });
            };
            if (record) return save();
            // A new server under a number that is taken replaces that server's fields, its GM
            // address among them: ask first, naming it. The detail reads the number as the save does.
            return Admin.call('/system/game/getserverdetail', { id: v.id }).then(function (r) {
              var old = r.code === 0 && r.data && r.data.id !== undefined ? r.data : null;
              if (!old) return save();
              var said = function (cut) {
                return '编号 ' + old.id + ' 已是区服「' + cut(old.name) + '」（游戏服ID ' + cut(old.serverId) +
                  '，GM地址 ' + cut(old.gmip) + ':' + cut(old.gmport) + '）。保存会用这里填写的内容替换它，确定替换吗？';
              };
              var whole = function (v) { return String(v); };
              var text = said(shortText), tip = said(whole);
              return ask('替换确认', text, '替换', text === tip ? null : tip).then(save);
            });
          }
        }]);
      });
    }

    function remove(row) {
      var n = Admin.named(row.name, row.id);
      Admin.dialog('删除确认', el('p', { id: 'delete-text', text: '确定删除区服「' + n.text + '」吗？', title: n.title }), [{
        label: '删除', primary: true, onClick: function () {
          return Admin.call('/system/game/delserver', { id: row.id }).then(function (r) {
            var ok = r.code === 0 && r.data && r.data.code === 0 && r.data.result === 1;
            Admin.toast(ok ? '已删除' : '删除失败', ok ? 'info' : 'error');
            load();
            return true;
          });
        }
      }]);
    }

    function changeState() {
      var ids = checked(t);
      if (!ids.length) { Admin.toast('请先选择区服', 'error'); return; }
      var select = el('select', { id: 'field-newstate' }, STATES.map(function (s) { return el('option', { value: s.value, text: s.label }); }));
      Admin.dialog('修改状态（' + ids.length + ' 个区服）', el('div', { class: 'form-grid' }, [el('label', { for: 'field-newstate', text: '状态' }), select]), [{
        label: '确定', primary: true, onClick: function () {
          var v = { state: select.value };
          ids.forEach(function (id, i) { v['ids[' + i + ']'] = id; });
          return Admin.call('/system/game/saveupdatestatue', v).then(function (r) { say(r); load(); return r.code === 0; });
        }
      }]);
    }

    load();
  }

  // ---- mail to players ------------------------------------------------------------------------

  var MAIL_STATES = { 0: '待发送', 1: '已发送', 2: '已保存', 3: '发送失败' };
  var MAIL_COLUMNS = [
    { key: 'userid', label: '玩家UID' }, { key: 'servername', label: '区服' },
    { key: 'param', label: '参数' }, { key: 'title', label: '标题' }, { key: 'content', label: '内容' },
    { key: 'updateuser', label: '操作人' }, { key: 'updatetime', label: '时间' },
    { key: 'state', label: '状态', format: function (v) { return MAIL_STATES[v] !== undefined ? MAIL_STATES[v] : v; } }
  ];

  function mailPage(root) {
    root.appendChild(el('h2', { text: '邮件管理' }));
    var server = serverSelect('mail-server', function (s) { return s.id; });
    var f = formWithServer(server, '区服', [
      { key: 'userid', label: '玩家UID', hint: '多个用 # 分隔' },
      { key: 'param', label: '参数', hint: '附件，如 1001,10' },
      { key: 'title', label: '标题' }, { key: 'content', label: '内容', type: 'textarea' }
    ]);
    var save = el('button', { type: 'button', class: 'btn primary', id: 'btn-save-mail', text: '保存邮件' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, save)]));

    var bar = el('div', { class: 'filter-bar' }, [
      el('button', { type: 'button', class: 'btn accent', id: 'btn-send', text: '发送选中' }),
      el('button', { type: 'button', class: 'btn', id: 'btn-refresh', text: '刷新' })
    ]);
    root.appendChild(el('h3', { text: '邮件记录' }));
    root.appendChild(bar);
    var t = table('mail-grid', MAIL_COLUMNS, true);
    root.appendChild(t.node);
    var pager = new Pager('mail-pager', load);
    root.appendChild(pager.node);

    save.addEventListener('click', function () {
      var v = f.read();
      v.cmdStr = 'sendmail';
      v.serverid = server.value;
      Admin.call('/system/gm/savemaillog', v).then(function (r) { say(r); if (r.code === 0) load(); });
    });

    var rows = {};
    bar.querySelector('#btn-send').addEventListener('click', function () {
      var ids = checked(t);
      if (!ids.length) { Admin.toast('请先选择邮件', 'error'); return; }
      askResend(rows, ids, '封邮件').then(function () {
        var data = {};
        ids.forEach(function (id, i) { data[String(i)] = { id: id }; });
        Admin.call('/system/gm/sendmail', { dataId: JSON.stringify(data) }).then(function (r) { say(r); load(); });
      });
    });
    bar.querySelector('#btn-refresh').addEventListener('click', function () { load(); });

    function changeState(row) {
      logStateDialog('field-mailstate', MAIL_STATES, row, '/system/gm/updatemail', load);
    }

    function load() {
      return Admin.call('/system/gm/getsendmaillist', { page: pager.page, rows: pager.rows }).then(function (r) {
        if (r.code !== 0) { say(r, '加载失败'); return; }
        var data = r.data || {};
        rows = byId(data.rows || []);
        fill(t, MAIL_COLUMNS, data.rows || [], true, [{ label: '修改状态', run: changeState }]);
        pager.render(data.total || 0);
      });
    }
    load();
  }

  // The pages by the name in <body data-console>; scripts loaded after this one add theirs here
  // and build them from the shared pieces.
  var pages = { server: serverPage, mail: mailPage };
  global.Console = {
    pages: pages, table: table, fill: fill, checked: checked, Pager: Pager, say: say, formGrid: formGrid,
    serverSelect: serverSelect, formWithServer: formWithServer, confirmSend: confirmSend,
    chosen: chosen, chosenShort: chosenShort, shortText: shortText, dateProblem: dateProblem, datesOk: datesOk,
    wholeDays: wholeDays, logList: logList, logStateDialog: logStateDialog, ask: ask, askResend: askResend, byId: byId
  };

  document.addEventListener('DOMContentLoaded', function () {
    var root = document.getElementById('console-root');
    var page = pages[document.body.getAttribute('data-console')];
    if (!root || !page) return;
    Admin.startPage(root, page);
  });
})(window);
