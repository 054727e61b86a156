// The administration page of one area: filter bar, paged table, create / edit / delete dialogs.
// An area describes itself (columns, filters, form fields, extra row actions) in areas.js; this file
// knows only the common API of the areas: page, get, save and delete under /system/<area>/.
(function (global) {
  'use strict';
  var el = Admin.el;

  // Options of a select field: a fixed list, or a function that resolves to one.
  function loadOptions(field) {
    if (typeof field.options === 'function') return Promise.resolve(field.options());
    return Promise.resolve(field.options || []);
  }

  function display(col, row) {
    var v = row[col.key];
    if (col.format) return col.format(v, row);
    if (v === undefined || v === null) return '';
    return String(v);
  }

  function Grid(area) {
    this.area = area;
    this.page = 1;
    this.rows = area.rows || 10;
    this.filters = {};
  }

  Grid.prototype.path = function (op) { return '/system/' + this.area.name + '/' + op; };

  Grid.prototype.mount = function (root) {
    var self = this;
    var area = this.area;
    this.root = root;
    Admin.clear(root);
    root.appendChild(el('h2', { text: area.title }));

    // Filters.
    var bar = el('form', { class: 'filter-bar', id: 'filter-form' });
    this.filterInputs = {};
    var pending = [];
    (area.filters || []).forEach(function (f) {
      var input;
      var id = 'filter-' + f.key;
      if (f.type === 'select') {
        input = el('select', { id: id, name: f.key }, [el('option', { value: '', text: '全部' })]);
        pending.push(loadOptions(f).then(function (opts) {
          opts.forEach(function (o) { input.appendChild(Admin.option(o.value, o.label)); });
        }));
      } else {
        input = el('input', { id: id, name: f.key, type: 'text', placeholder: f.label });
      }
      self.filterInputs[f.key] = input;
      bar.appendChild(el('label', { for: id, text: f.label }));
      bar.appendChild(input);
    });
    bar.appendChild(el('button', { type: 'submit', class: 'btn primary', id: 'btn-search', text: '查询' }));
    bar.appendChild(el('button', { type: 'button', class: 'btn', id: 'btn-reset', text: '重置', onclick: function () {
      Object.keys(self.filterInputs).forEach(function (k) { self.filterInputs[k].value = ''; });
      self.search();
    } }));
    if (area.canCreate !== false) {
      bar.appendChild(el('button', { type: 'button', class: 'btn accent', id: 'btn-create', text: '新增', onclick: function () { self.edit(null); } }));
    }
    bar.addEventListener('submit', function (ev) { ev.preventDefault(); self.search(); });
    root.appendChild(bar);

    // Table.
    var headRow = el('tr');
    area.columns.forEach(function (c) { headRow.appendChild(el('th', { text: c.label })); });
    headRow.appendChild(el('th', { text: '操作', class: 'actions' }));
    this.tbody = el('tbody');
    root.appendChild(el('table', { class: 'grid', id: 'grid' }, [el('thead', null, headRow), this.tbody]));

    // Pager.
    this.pager = el('div', { class: 'pager', id: 'pager' });
    root.appendChild(this.pager);

    Promise.all(pending).then(function () { self.load(); });
  };

  Grid.prototype.search = function () { this.page = 1; this.load(); };

  Grid.prototype.values = function () {
    var self = this;
    var v = { page: this.page, rows: this.rows };
    if (this.area.orderBy) v.orderBy = this.area.orderBy;
    Object.keys(this.filterInputs).forEach(function (k) {
      var x = self.filterInputs[k].value.trim();
      if (x !== '') v[k] = x;
    });
    return v;
  };

  Grid.prototype.load = function () {
    var self = this;
    var area = this.area;
    return Admin.call(this.path('page'), this.values()).then(function (r) {
      Admin.clear(self.tbody);
      if (r.code !== 0) {
        Admin.toast(r.msg || '加载失败', 'error');
        return;
      }
      var data = r.data || {};
      var list = data.rows || [];
      self.records = data.records || 0;
      if (!list.length) {
        self.tbody.appendChild(el('tr', { class: 'empty' }, el('td', { colspan: area.columns.length + 1, text: '没有记录' })));
      }
      list.forEach(function (row) {
        var tr = el('tr', { 'data-id': row.id });
        area.columns.forEach(function (c) { tr.appendChild(Admin.shortEl('td', display(c, row))); });
        var ops = el('td', { class: 'actions' });
        if (area.canEdit !== false) ops.appendChild(el('button', { type: 'button', class: 'btn small', text: '编辑', onclick: function () { self.edit(row); } }));
        (area.rowActions || []).forEach(function (a) {
          ops.appendChild(el('button', { type: 'button', class: 'btn small', text: a.label, onclick: function () { a.run(row, self); } }));
        });
        if (area.canDelete !== false) ops.appendChild(el('button', { type: 'button', class: 'btn small danger', text: '删除', onclick: function () { self.remove(row); } }));
        tr.appendChild(ops);
        self.tbody.appendChild(tr);
      });
      self.renderPager();
    });
  };

  Grid.prototype.renderPager = function () {
    var self = this;
    // Pages from the record count, so a last, partly filled page always counts.
    var pages = Math.max(1, Math.ceil(this.records / this.rows));
    if (this.page > pages && this.records > 0) { this.page = pages; this.load(); return; }
    Admin.clear(this.pager);
    var go = function (p) { return function () { self.page = p; self.load(); }; };
    this.pager.appendChild(el('button', { type: 'button', class: 'btn small', text: '上一页', disabled: this.page <= 1, onclick: go(this.page - 1) }));
    this.pager.appendChild(el('span', { class: 'pager-info', text: '第 ' + this.page + ' / ' + pages + ' 页，共 ' + this.records + ' 条' }));
    this.pager.appendChild(el('button', { type: 'button', class: 'btn small', text: '下一页', disabled: this.page >= pages, onclick: go(this.page + 1) }));
    var size = el('select', { 'aria-label': '每页条数', onchange: function () { self.rows = parseInt(size.value, 10); self.search(); } });
    [10, 20, 50, 100].forEach(function (n) { size.appendChild(el('option', { value: n, text: n + ' 条/页', selected: n === self.rows })); });
    size.value = String(this.rows);
    this.pager.appendChild(size);
  };

  // Builds the inputs of the area's form; resolves with {node, read()}. A text field's max is the
  // length of its column (characters).
  Grid.prototype.form = function (record) {
    var area = this.area;
    var inputs = {};
    var grid = el('div', { class: 'form-grid' });
    var pending = [];
    (area.fields || []).forEach(function (f) {
      var id = 'field-' + f.key;
      var current = record ? record[f.key] : undefined;
      var input;
      if (f.type === 'select') {
        input = el('select', { id: id, name: f.key });
        pending.push(loadOptions(f).then(function (opts) {
          opts.forEach(function (o) {
            if (record && f.exclude && f.exclude(o, record)) return;
            input.appendChild(Admin.option(o.value, o.label));
          });
          var want = current !== undefined && current !== null ? String(current) : (f.default !== undefined ? String(f.default) : '');
          if (want !== '') input.value = want;
        }));
      } else if (f.type === 'textarea') {
        input = el('textarea', { id: id, name: f.key, rows: 3 });
        input.value = current !== undefined && current !== null ? String(current) : '';
      } else {
        input = el('input', { id: id, name: f.key, type: f.type || 'text', autocomplete: f.type === 'password' ? 'new-password' : 'off' });
        if (f.type === 'password') input.placeholder = record ? '留空则不修改' : '';
        else input.value = current !== undefined && current !== null ? String(current) : (f.default !== undefined ? String(f.default) : '');
      }
      // A text longer than its column (f.max characters) is marked while it is typed.
      if (f.max) {
        input.addEventListener('input', function () { input.classList.toggle('too-long', Admin.length(input.value) > f.max); });
      }
      inputs[f.key] = input;
      grid.appendChild(el('label', { for: id, text: f.label + (f.required ? ' *' : '') }));
      grid.appendChild(input);
    });
    var extra = area.formExtra ? area.formExtra(record) : null;
    var node = el('div', null, [grid, extra ? extra.node : null]);
    return Promise.all(pending.concat(extra && extra.ready ? [extra.ready] : [])).then(function () {
      return {
        node: node,
        read: function () {
          var v = {};
          var missing = null;
          var tooLong = '';
          (area.fields || []).forEach(function (f) {
            var x = inputs[f.key].value;
            if (f.type !== 'password' && f.type !== 'textarea') x = x.trim();
            if (f.required && x === '' && !(f.type === 'password' && record)) missing = missing || f.label;
            var problem = Admin.tooLong(f.label, x, f.max);
            inputs[f.key].classList.toggle('too-long', problem !== '');
            tooLong = tooLong || problem;
            v[f.key] = x;
          });
          if (extra) Object.assign(v, extra.read());
          return { values: v, missing: missing, tooLong: tooLong };
        }
      };
    });
  };

  Grid.prototype.edit = function (row) {
    var self = this;
    var load = row ? Admin.call(this.path('get'), { id: row.id }) : Promise.resolve({ code: 0, data: null });
    load.then(function (r) {
      if (r.code !== 0) { Admin.toast(r.msg || '读取失败', 'error'); return; }
      if (row && !r.data) { Admin.toast('记录不存在', 'error'); self.load(); return; }
      var record = r.data;
      self.form(record).then(function (f) {
        var msg = el('p', { class: 'form-msg', role: 'alert' });
        f.node.appendChild(msg);
        Admin.dialog(record ? '编辑' + self.area.noun : '新增' + self.area.noun, f.node, [{
          label: '保存', primary: true, onClick: function () {
            msg.textContent = '';
            var got = f.read();
            if (got.missing) { msg.textContent = '请填写' + got.missing; return false; }
            // The column would refuse it: named here, nothing is sent.
            if (got.tooLong) { msg.textContent = got.tooLong; return false; }
            var values = got.values;
            if (record) values.id = record.id;
            return Admin.call(self.path('save'), values).then(function (s) {
              // An operator that set its own password goes on with the token handed back.
              if (s.code === 0 && s.data && s.data.token) Admin.setToken(s.data.token);
              if (s.code === 0) { Admin.toast('已保存', 'info'); self.load(); return true; }
              msg.textContent = s.msg || '保存失败';
              return false;
            });
          }
        }]);
      });
    });
  };

  Grid.prototype.remove = function (row) {
    var self = this;
    // A long name is cut, with the id beside it.
    var n = Admin.named(row[this.area.labelKey || 'name'] || '', row.id);
    Admin.dialog('删除确认', el('p', { id: 'delete-text', text: '确定删除' + this.area.noun + '「' + n.text + '」吗？', title: n.title }), [{
      label: '删除', primary: true, onClick: function () {
        return Admin.call(self.path('delete'), { id: row.id }).then(function (r) {
          if (r.code === 0) { Admin.toast('已删除', 'info'); self.load(); return true; }
          Admin.toast(r.msg || '删除失败', 'error');
          return true;
        });
      }
    }]);
  };

  global.Grid = Grid;
})(window);
