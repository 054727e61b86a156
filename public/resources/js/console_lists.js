// Console pages of the white and black lists of accounts (one page builder for both) and of the
// game's notices. Saves and deletes answer {code, result} inside the envelope: code 0 is done.
(function (global) {
  'use strict';
  var el = Admin.el;
  var C = global.Console;

  function done(r) { return r.code === 0 && r.data && r.data.code === 0; }

  // The dialog of a save: check(values) gives a message to show instead of saving; a done save
  // closes it and reloads the list, any other answer stays in the dialog.
  // before(values): an optional promise that resolves when the save may go (a question first).
  function saveDialog(title, form, path, check, load, before) {
    var msg = el('p', { class: 'form-msg', role: 'alert' });
    Admin.dialog(title, el('div', null, [form.node, msg]), [{
      label: '保存', primary: true, onClick: function () {
        var v = form.read();
        var problem = check(v);
        if (problem) { msg.textContent = problem; return false; }
        return Promise.resolve(before ? before(v) : null).then(function () {
          return Admin.call(path, v);
        }).then(function (r) {
          if (done(r)) { Admin.toast(r.data.result, 'info'); load(); return true; }
          msg.textContent = (r.data && r.data.result) || r.msg || '保存失败';
          return false;
        });
      }
    }]);
  }

  // what: the kind of record ("账号"); name: its name, cut when long, with the id beside it.
  function confirmDelete(what, name, path, id, load) {
    var n = Admin.named(name, id);
    Admin.dialog('删除确认', el('p', { id: 'delete-text', text: '确定删除' + what + '「' + n.text + '」吗？', title: n.title }), [{
      label: '删除', primary: true, onClick: function () {
        return Admin.call(path, { id: id }).then(function (r) {
          var ok = done(r) && r.data.result === 1;
          Admin.toast(ok ? '已删除' : '删除失败', ok ? 'info' : 'error');
          load();
          return true;
        });
      }
    }]);
  }

  // ---- white and black lists ------------------------------------------------------------------

  var LISTS = {
    whitelist: { title: '白名单', list: 'whitelist', save: 'savewhitelist', detail: 'getwhitelistdetail', del: 'delwhitelist' },
    blacklist: { title: '黑名单', list: 'blacklist', save: 'saveblacklist', detail: 'getblacklistdetail', del: 'delblacklist' }
  };
  var ENTRY_COLUMNS = [{ key: 'id', label: '编号' }, { key: 'openId', label: '账号' }];
  var ENTRY_FIELDS = [{ key: 'openId', label: '账号', hint: '玩家账号（openId）' }];

  function accountListPage(kind) {
    var k = LISTS[kind];
    var path = function (op) { return '/system/game/' + k[op]; };
    return function (root) {
      root.appendChild(el('h2', { text: k.title }));
      var openId = el('input', { id: 'filter-openId', type: 'text', placeholder: '账号' });
      var bar = el('form', { class: 'filter-bar', id: 'filter-form' }, [
        el('label', { for: 'filter-openId', text: '账号' }), openId,
        el('button', { type: 'submit', class: 'btn primary', id: 'btn-search', text: '查询' }),
        el('button', { type: 'button', class: 'btn accent', id: 'btn-create', text: '新增', onclick: function () { edit(null); } })
      ]);
      bar.addEventListener('submit', function (ev) { ev.preventDefault(); pager.page = 1; load(); });
      root.appendChild(bar);
      var t = C.table('grid', ENTRY_COLUMNS, false);
      root.appendChild(t.node);
      var pager = new C.Pager('pager', load);
      root.appendChild(pager.node);

      function load() {
        var v = { page: pager.page, rows: pager.rows };
        if (openId.value.trim() !== '') v.openId = openId.value.trim();
        return Admin.call(path('list'), v).then(function (r) {
          if (r.code !== 0) { C.say(r, '加载失败'); return; }
          var data = r.data || {};
          C.fill(t, ENTRY_COLUMNS, data.rows || [], false, [
            { label: '编辑', run: function (row) { edit(row); } },
            { label: '删除', danger: true, run: function (row) { confirmDelete('账号', row.openId, path('del'), row.id, load); } }
          ]);
          pager.render(data.total || 0);
        });
      }

      // An entry is read afresh before it is edited: another operator may have removed it.
      function edit(row) {
        var fetch = row ? Admin.call(path('detail'), { id: row.id }).then(function (r) {
          if (r.code !== 0 || !r.data || r.data.id === undefined) { Admin.toast('记录不存在', 'error'); load(); return null; }
          return r.data;
        }) : Promise.resolve(null);
        fetch.then(function (record) {
          if (row && !record) return;
          saveDialog((record ? '编辑' : '新增') + k.title, C.formGrid(ENTRY_FIELDS, record), path('save'), function (v) {
            if (record) v.id = record.id;
            return v.openId === '' ? '请填写账号' : '';
          }, load);
        });
      }

      load();
    };
  }

  // ---- notices ------------------------------------------------------------------------------

  var NOTICE_FIELDS = [
    { key: 'id', label: '编号', hint: '公告编号（整数）', fixed: true },
    { key: 'title', label: '标题' }, { key: 'grade', label: '等级' },
    { key: 'publishtime', label: '发布时间', hint: '2024-01-01 10:00:00' },
    { key: 'content', label: '内容', type: 'textarea' }
  ];
  var NOTICE_COLUMNS = [
    { key: 'id', label: '编号' }, { key: 'title', label: '标题' }, { key: 'grade', label: '等级' },
    { key: 'publishtime', label: '发布时间' }, { key: 'content', label: '内容' }
  ];

  function noticePage(root) {
    root.appendChild(el('h2', { text: '公告管理' }));
    var bar = el('div', { class: 'filter-bar' }, [
      el('button', { type: 'button', class: 'btn accent', id: 'btn-create', text: '新增', onclick: function () { edit(null); } }),
      el('button', { type: 'button', class: 'btn', id: 'btn-refresh', text: '刷新', onclick: function () { load(); } })
    ]);
    root.appendChild(bar);
    var t = C.table('grid', NOTICE_COLUMNS, false);
    root.appendChild(t.node);
    var pager = new C.Pager('pager', load);
    root.appendChild(pager.node);

    function load() {
      return Admin.call('/system/game/noticeinfo', { page: pager.page, rows: pager.rows }).then(function (r) {
        if (r.code !== 0) { C.say(r, '加载失败'); return; }
        var data = r.data || {};
        C.fill(t, NOTICE_COLUMNS, data.rows || [], false, [
          { label: '编辑', run: function (row) { edit(row); } },
          { label: '删除', danger: true, run: function (row) { confirmDelete('公告', row.title, '/system/game/delnoticeinfo', row.id, load); } }
        ]);
        pager.render(data.total || 0);
      });
    }

    // The notice stored under exactly this identifier, or null. The detail reads its identifier
    // as an integer, so it finds only the decimal text of one; another text is looked for in the
    // list, a page at a time.
    function stored(id) {
      if (/^(0|-?[1-9][0-9]{0,14})$/.test(id)) {
        return Admin.call('/system/game/getnoticeinfodetail', { id: id }).then(function (r) {
          return r.code === 0 && r.data && r.data.id === id ? r.data : null;
        });
      }
      var page = function (n) {
        return Admin.call('/system/game/noticeinfo', { page: n, rows: 100 }).then(function (r) {
          var data = (r.code === 0 && r.data) || {};
          var found = (data.rows || []).filter(function (x) { return x.id === id; })[0];
          if (found) return found;
          return n * 100 < (data.total || 0) ? page(n + 1) : null;
        });
      };
      return page(1);
    }

    // The list row is edited as shown: its publishing time is already the server's local text,
    // which the save reads back in the same zone. A new notice under an identifier that is taken
    // replaces that notice: ask first, naming it.
    function edit(row) {
      saveDialog(row ? '编辑公告' : '新增公告', C.formGrid(NOTICE_FIELDS, row), '/system/game/savenoticeinfo', function (v) {
        if (row) v.id = row.id;
        if (v.id === '') return '请填写编号';
        return v.publishtime === '' ? '请填写发布时间' : '';
      }, load, row ? null : function (v) {
        return stored(v.id).then(function (old) {
          if (!old) return null;
          var said = function (title) { return '编号 ' + old.id + ' 已是公告「' + title + '」。保存会用这里填写的内容替换它，确定替换吗？'; };
          var cut = C.shortText(old.title);
          return C.ask('替换确认', said(cut), '替换', cut === String(old.title) ? null : said(old.title));
        });
      });
    }

    load();
  }

  C.pages.whitelist = accountListPage('whitelist');
  C.pages.blacklist = accountListPage('blacklist');
  C.pages.notice = noticePage;
})(window);
