// The gift-code pages: batches (order one from the game server, list the orders) and codes (order
// the codes of a batch, list the orders, download the codes of each). Built on Console's shared
// pieces (console.js, loaded first).
(function (global) {
  'use strict';
  var el = Admin.el;
  var C = global.Console;

  function timeOf(v) { return v === undefined || v === null ? '' : String(v); }

  // ---- batches --------------------------------------------------------------------------------

  var BATCH_COLUMNS = [
    { key: 'infoid', label: '批次ID' }, { key: 'ctype', label: '类型' }, { key: 'reward', label: '奖励' },
    { key: 'title', label: '邮件标题' }, { key: 'contetnt', label: '邮件内容' },
    { key: 'channelname', label: 'CDK标识' }, { key: 'updateuser', label: '操作人' },
    { key: 'updatetime', label: '时间', format: timeOf }
  ];

  function batchPage(root) {
    root.appendChild(el('h2', { text: 'CDK批次' }));
    var f = C.formGrid([
      { key: 'ctype', label: '类型', hint: '批次类型' },
      { key: 'reward', label: '奖励', hint: '道具ID#数量' },
      { key: 'title', label: '邮件标题' },
      { key: 'contetnt', label: '邮件内容', type: 'textarea' },
      { key: 'channelname', label: 'CDK标识', hint: '3个字符' }
    ]);
    var create = el('button', { type: 'button', class: 'btn primary', id: 'btn-creatcdk', text: '创建批次' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, create)]));
    root.appendChild(el('h3', { text: '批次记录' }));
    // A batch order has nothing to do afterwards: its codes are ordered on the codes page.
    var t = C.table('cdk-grid', BATCH_COLUMNS, false, true);
    root.appendChild(t.node);
    var pager = new C.Pager('cdk-pager', load);
    root.appendChild(pager.node);

    create.addEventListener('click', function () {
      // After an order the form is emptied, so that pressing again does not order the batch twice;
      // a refused one keeps what was typed, to be mended.
      Admin.call('/system/gm/creatcdk', f.read()).then(function (r) {
        C.say(r);
        if (r.code === 0) { f.reset(); load(); }
      });
    });

    function load() {
      return Admin.call('/system/gm/getcreatcdklist', { page: pager.page, rows: pager.rows }).then(function (r) {
        if (r.code !== 0) { C.say(r, '加载失败'); return; }
        var data = r.data || {};
        C.fill(t, BATCH_COLUMNS, data.rows || [], false, null);
        pager.render(data.total || 0);
      });
    }
    load();
  }

  // ---- codes ----------------------------------------------------------------------------------

  var CODE_COLUMNS = [
    { key: 'cdkid', label: '批次ID' }, { key: 'cdknum', label: '数量' }, { key: 'tick', label: '标记' },
    { key: 'updateuser', label: '操作人' }, { key: 'updatetime', label: '时间', format: timeOf }
  ];

  // The download sits at the server's root, outside the prefix; a plain link cannot send the
  // sign-in header, so it carries the token as a value.
  function downloadHref(row) {
    return '/gm/downloadcdk/' + encodeURIComponent(String(row.tick)) + '?token=' + encodeURIComponent(Admin.token());
  }

  function codePage(root) {
    root.appendChild(el('h2', { text: 'CDK兑换码' }));
    var batch = el('select', { id: 'cdk-batch' }, el('option', { value: '', text: '请选择批次' }));
    var f = C.formGrid([{ key: 'cdknum', label: '数量', hint: '生成的兑换码个数' }]);
    f.node.insertBefore(batch, f.node.firstChild);
    f.node.insertBefore(el('label', { for: 'cdk-batch', text: '批次' }), batch);
    var order = el('button', { type: 'button', class: 'btn primary', id: 'btn-creatcdkcode', text: '生成兑换码' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, order)]));
    root.appendChild(el('h3', { text: '兑换码记录' }));
    var t = C.table('cdkcode-grid', CODE_COLUMNS, false);
    root.appendChild(t.node);
    var pager = new C.Pager('cdkcode-pager', load);
    root.appendChild(pager.node);

    Admin.call('/system/gm/getcdkidlist', {}).then(function (r) {
      (r.code === 0 && Array.isArray(r.data) ? r.data : []).forEach(function (b) {
        batch.appendChild(el('option', { value: String(b.id), text: b.id + '（' + b.channelName + '）' }));
      });
    });

    order.addEventListener('click', function () {
      var v = f.read();
      v.cdkid = batch.value;
      Admin.call('/system/gm/creatcdkcode', v).then(function (r) { C.say(r); if (r.code === 0) load(); });
    });

    function load() {
      return Admin.call('/system/gm/getcreatcdkcodelist', { page: pager.page, rows: pager.rows }).then(function (r) {
        if (r.code !== 0) { C.say(r, '加载失败'); return; }
        var data = r.data || {};
        var rows = data.rows || [];
        C.fill(t, CODE_COLUMNS, rows, false, []);
        // One download link per order, in the row's actions cell.
        Array.prototype.forEach.call(t.body.querySelectorAll('tr:not(.empty)'), function (tr, i) {
          tr.querySelector('td.actions').appendChild(el('a', {
            class: 'btn small cdk-download', href: downloadHref(rows[i]), text: '下载', download: ''
          }));
        });
        pager.render(data.total || 0);
      });
    }
    load();
  }

  C.pages.cdk = batchPage;
  C.pages.cdkcode = codePage;
})(window);
