// What each administration page shows and edits. The page's body names its area
// (<body data-area="user">); the grid does the rest. A text field's max is the length of its
// column in sql/schema.sql, so that a value the database would refuse is stopped in the form.
(function (global) {
  'use strict';
  var el = Admin.el;

  var ENABLE = [{ value: '1', label: '启用' }, { value: '2', label: '停用' }];
  function enableText(v) { return v === 1 ? '启用' : '停用'; }

  function listOf(path, values) {
    return Admin.call(path, values || {}).then(function (r) { return r.code === 0 && Array.isArray(r.data) ? r.data : []; });
  }
  function departments() {
    return listOf('/system/department/list').then(function (list) {
      return list.map(function (d) { return { value: String(d.id), label: d.name }; });
    });
  }
  function allMenus() { return listOf('/system/menu/list'); }

  // A record's own subtree cannot be its parent.
  function descendantOrSelf(list, id, candidate) {
    var byId = {};
    list.forEach(function (x) { byId[x.id] = x; });
    var cur = byId[candidate];
    var guard = 0;
    while (cur && guard++ < 100) {
      if (cur.id === id) return true;
      cur = byId[cur.parentId];
    }
    return false;
  }

  // A checkbox tree of all menus. Checking a menu checks its subtree; the ids sent are every checked
  // menu plus the ancestors of each, so the home page can build the tree above a granted page.
  function menuChecker(initialLeafIds) {
    var box = el('div', { class: 'menu-checker', id: 'menu-checker' }, el('p', { class: 'muted', text: '加载菜单…' }));
    var checks = {};
    var parentOf = {};
    var childrenOf = {};
    var ready = allMenus().then(function (list) {
      Admin.clear(box);
      list.forEach(function (m) { parentOf[m.id] = m.parentId; });
      var want = {};
      (initialLeafIds || []).forEach(function (id) { want[String(id)] = true; });
      function render(nodes) {
        var ul = el('ul');
        nodes.forEach(function (n) {
          var m = n.menu;
          var cb = el('input', { type: 'checkbox', value: m.id, id: 'menu-cb-' + m.id, checked: !!want[String(m.id)] });
          checks[m.id] = cb;
          childrenOf[m.id] = n.children.map(function (c) { return c.menu.id; });
          cb.addEventListener('change', function () { setSubtree(m.id, cb.checked); refreshParents(m.id); });
          ul.appendChild(el('li', null, [el('label', { for: 'menu-cb-' + m.id }, [cb, ' ' + m.name]), n.children.length ? render(n.children) : null]));
        });
        return ul;
      }
      var tree = Admin.menuTree(list);
      box.appendChild(tree.length ? render(tree) : el('p', { class: 'muted', text: '没有菜单' }));
      // Parents of checked leaves show as checked when all their children are.
      Object.keys(childrenOf).forEach(function (id) { if (childrenOf[id].length) refreshOne(id); });
    });
    function setSubtree(id, on) {
      (childrenOf[id] || []).forEach(function (c) { if (checks[c]) { checks[c].checked = on; checks[c].indeterminate = false; setSubtree(c, on); } });
    }
    function refreshOne(id) {
      var kids = childrenOf[id] || [];
      if (!kids.length || !checks[id]) return;
      var on = kids.filter(function (c) { return checks[c] && (checks[c].checked || checks[c].indeterminate); });
      var full = kids.filter(function (c) { return checks[c] && checks[c].checked; });
      checks[id].checked = full.length === kids.length;
      checks[id].indeterminate = !checks[id].checked && on.length > 0;
    }
    function refreshParents(id) {
      var p = parentOf[id];
      var guard = 0;
      while (p && checks[p] && guard++ < 100) { refreshOne(p); p = parentOf[p]; }
    }
    function selected() {
      var out = {};
      Object.keys(checks).forEach(function (id) {
        if (!checks[id].checked && !checks[id].indeterminate) return;
        var cur = Number(id);
        var guard = 0;
        while (cur && checks[cur] && !out[cur] && guard++ < 100) { out[cur] = true; cur = parentOf[cur]; }
      });
      return Object.keys(out).join(',');
    }
    return { node: box, ready: ready, selected: selected };
  }

  function roleMenuIds(roleId) {
    return Admin.call('/system/role/info', { roleId: roleId }).then(function (r) {
      return r.code === 0 && r.data && Array.isArray(r.data.menus) ? r.data.menus : [];
    });
  }

  var areas = {
    department: {
      name: 'department', title: '部门管理', noun: '部门',
      columns: [
        { key: 'id', label: 'ID' }, { key: 'name', label: '名称' }, { key: 'code', label: '编码' },
        { key: 'parentName', label: '上级部门' }, { key: 'sort', label: '排序' },
        { key: 'linkman', label: '联系人' }, { key: 'linkmanNo', label: '联系电话' },
        { key: 'enable', label: '状态', format: enableText },
        { key: 'updateName', label: '修改人' }, { key: 'updateTime', label: '修改时间' }
      ],
      filters: [{ key: 'name', label: '名称' }],
      fields: [
        { key: 'name', label: '名称', required: true, max: 255 },
        { key: 'parentId', label: '上级部门', type: 'select', default: '0',
          options: function () { return departments().then(function (o) { return [{ value: '0', label: '（顶级）' }].concat(o); }); },
          exclude: function (o, rec) { return String(rec.id) === o.value; } },
        { key: 'code', label: '编码', max: 255 }, { key: 'sort', label: '排序', type: 'number', default: '1' },
        { key: 'linkman', label: '联系人', max: 255 }, { key: 'linkmanNo', label: '联系电话', max: 255 },
        { key: 'enable', label: '状态', type: 'select', options: ENABLE, default: '1' },
        { key: 'remark', label: '备注', type: 'textarea', max: 1000 }
      ]
    },

    config: {
      name: 'config', title: '系统配置', noun: '配置',
      columns: [
        { key: 'id', label: 'ID' }, { key: 'name', label: '名称' }, { key: 'key', label: '键' },
        { key: 'value', label: '值' }, { key: 'code', label: '编码' }, { key: 'parentId', label: '类型ID' },
        { key: 'sort', label: '排序' }, { key: 'enable', label: '状态', format: enableText },
        { key: 'updateName', label: '修改人' }, { key: 'updateTime', label: '修改时间' }
      ],
      filters: [
        { key: 'name', label: '名称' }, { key: 'key', label: '键' },
        { key: 'parentId', label: '类型', type: 'select', options: function () {
          return listOf('/system/config/type').then(function (l) { return l.map(function (c) { return { value: String(c.id), label: c.name }; }); });
        } }
      ],
      fields: [
        { key: 'name', label: '名称', required: true, max: 255 }, { key: 'key', label: '键', required: true, max: 255 },
        { key: 'value', label: '值', max: 4000 }, { key: 'code', label: '编码', max: 255 },
        { key: 'parentId', label: '类型', type: 'select', default: '0', options: function () {
          return listOf('/system/config/type').then(function (l) {
            return [{ value: '0', label: '（作为类型）' }].concat(l.map(function (c) { return { value: String(c.id), label: c.name }; }));
          });
        }, exclude: function (o, rec) { return String(rec.id) === o.value; } },
        { key: 'dataType', label: '数据类型', type: 'number' },
        { key: 'sort', label: '排序', type: 'number', default: '1' },
        { key: 'enable', label: '状态', type: 'select', options: ENABLE, default: '1' }
      ]
    },

    log: {
      name: 'log', title: '操作日志', noun: '日志', canCreate: false, canEdit: false, labelKey: 'operType',
      orderBy: 'id desc',
      columns: [
        { key: 'id', label: 'ID' }, { key: 'logType', label: '类型', format: function (v) { return v === 1 ? '登录/登出' : '数据变更'; } },
        { key: 'operObject', label: '对象' }, { key: 'operTable', label: '表' }, { key: 'operId', label: '记录ID' },
        { key: 'operType', label: '操作' }, { key: 'createName', label: '操作人' }, { key: 'createTime', label: '时间' }
      ],
      filters: [
        { key: 'operObject', label: '对象' }, { key: 'operTable', label: '表' },
        { key: 'logType', label: '类型', type: 'select', options: [{ value: '1', label: '登录/登出' }, { value: '2', label: '数据变更' }] }
      ],
      rowActions: [{ label: '详情', run: function (row) {
        Admin.dialog('日志详情', el('pre', { class: 'remark', text: row.operRemark || '（无）' }), []);
      } }]
    },

    menu: {
      name: 'menu', title: '菜单管理', noun: '菜单',
      columns: [
        { key: 'id', label: 'ID' }, { key: 'name', label: '名称' }, { key: 'parentId', label: '上级ID' },
        { key: 'level', label: '层级' }, { key: 'url', label: '地址' }, { key: 'urlkey', label: '标识' },
        { key: 'sort', label: '排序' }, { key: 'enable', label: '状态', format: enableText },
        { key: 'updateTime', label: '修改时间' }
      ],
      filters: [{ key: 'name', label: '名称' }],
      fields: [
        { key: 'name', label: '名称', required: true, max: 255 },
        { key: 'parentId', label: '上级菜单', type: 'select', default: '0',
          options: function () {
            return allMenus().then(function (list) {
              var opts = [{ value: '0', label: '（顶级）' }];
              (function walk(nodes, depth) {
                nodes.forEach(function (n) {
                  opts.push({ value: String(n.menu.id), label: new Array(depth + 1).join('　') + n.menu.name, list: list });
                  walk(n.children, depth + 1);
                });
              })(Admin.menuTree(list), 0);
              return opts;
            });
          },
          exclude: function (o, rec) { return o.list ? descendantOrSelf(o.list, rec.id, Number(o.value)) : false; } },
        { key: 'url', label: '地址', max: 1000 }, { key: 'urlkey', label: '标识', max: 255 },
        { key: 'icon', label: '图标', max: 255 }, { key: 'perms', label: '权限', max: 1000 }, { key: 'type', label: '类型', type: 'number', default: '1' },
        { key: 'sort', label: '排序', type: 'number', default: '1' },
        { key: 'enable', label: '状态', type: 'select', options: ENABLE, default: '1' }
      ]
    },

    role: {
      name: 'role', title: '角色管理', noun: '角色',
      columns: [
        { key: 'id', label: 'ID' }, { key: 'name', label: '名称' }, { key: 'sort', label: '排序' },
        { key: 'remark', label: '备注' }, { key: 'enable', label: '状态', format: enableText },
        { key: 'updateName', label: '修改人' }, { key: 'updateTime', label: '修改时间' }
      ],
      filters: [{ key: 'name', label: '名称' }],
      fields: [
        { key: 'name', label: '名称', required: true, max: 255 },
        { key: 'sort', label: '排序', type: 'number', default: '1' },
        { key: 'enable', label: '状态', type: 'select', options: ENABLE, default: '1' },
        { key: 'remark', label: '备注', type: 'textarea', max: 1000 }
      ],
      // Saving a role replaces its menus with the posted list, so the form always carries them.
      formExtra: function (record) {
        var holder = el('div', { class: 'form-extra' }, [el('h3', { text: '菜单权限' })]);
        var checker;
        var ready = (record ? roleMenuIds(record.id) : Promise.resolve([])).then(function (ids) {
          checker = menuChecker(ids);
          holder.appendChild(checker.node);
          return checker.ready;
        });
        return { node: holder, ready: ready, read: function () { return { menus: checker ? checker.selected() : '' }; } };
      },
      rowActions: [{ label: '分配菜单', run: function (row) {
        roleMenuIds(row.id).then(function (ids) {
          var checker = menuChecker(ids);
          checker.ready.then(function () {
            Admin.dialog('分配菜单：' + row.name, checker.node, [{
              label: '保存', primary: true, onClick: function () {
                var menuIds = checker.selected();
                if (!menuIds) { Admin.toast('请至少选择一个菜单', 'error'); return false; }
                return Admin.call('/system/role/menusave', { roleId: row.id, menuIds: menuIds }).then(function (r) {
                  if (r.code === 0) { Admin.toast('已保存', 'info'); return true; }
                  Admin.toast(r.msg || '保存失败', 'error');
                  return false;
                });
              }
            }]);
          });
        });
      } }]
    },

    user: {
      name: 'user', title: '用户管理', noun: '用户', labelKey: 'username',
      columns: [
        { key: 'id', label: 'ID' }, { key: 'username', label: '用户名' }, { key: 'realName', label: '姓名' },
        { key: 'departName', label: '部门' }, { key: 'userType', label: '类型', format: function (v) { return v === 1 ? '管理员' : '普通用户'; } },
        { key: 'enable', label: '状态', format: enableText }, { key: 'email', label: '邮箱' }, { key: 'tel', label: '电话' },
        { key: 'updateTime', label: '修改时间' }
      ],
      filters: [
        { key: 'username', label: '用户名' }, { key: 'realName', label: '姓名' },
        { key: 'departId', label: '部门', type: 'select', options: departments },
        { key: 'userType', label: '类型', type: 'select', options: [{ value: '1', label: '管理员' }, { value: '2', label: '普通用户' }] }
      ],
      fields: [
        { key: 'username', label: '用户名', required: true, max: 64 },
        { key: 'password', label: '密码', type: 'password', required: true },
        { key: 'realName', label: '姓名', required: true, max: 64 },
        { key: 'departId', label: '部门', type: 'select', options: departments },
        { key: 'userType', label: '类型', type: 'select', options: [{ value: '2', label: '普通用户' }, { value: '1', label: '管理员' }], default: '2' },
        { key: 'enable', label: '状态', type: 'select', options: ENABLE, default: '1' },
        { key: 'email', label: '邮箱', max: 255 }, { key: 'tel', label: '电话', max: 64 },
        { key: 'address', label: '地址', max: 255 }, { key: 'remark', label: '备注', type: 'textarea', max: 1000 }
      ],
      rowActions: [{ label: '分配角色', run: function (row) {
        Admin.call('/system/user/roleinfo', { userId: row.id }).then(function (r) {
          if (r.code !== 0) { Admin.toast(r.msg || '读取失败', 'error'); return; }
          var held = {};
          String(r.data.roleIds || '').split(',').forEach(function (id) { if (id !== '') held[id] = true; });
          var roles = r.data.list || [];
          var checks = [];
          var body = el('div', { class: 'role-checker', id: 'role-checker' }, roles.length ? roles.map(function (role) {
            var cb = el('input', { type: 'checkbox', value: role.id, id: 'role-cb-' + role.id, checked: !!held[String(role.id)] });
            checks.push(cb);
            return el('label', { for: 'role-cb-' + role.id, class: 'check-row' }, [cb, ' ' + role.name]);
          }) : [el('p', { class: 'muted', text: '还没有角色' })]);
          Admin.dialog('分配角色：' + row.username, body, [{
            label: '保存', primary: true, onClick: function () {
              var ids = checks.filter(function (c) { return c.checked; }).map(function (c) { return c.value; }).join(',');
              return Admin.call('/system/user/rolesave', { userid: row.id, roleids: ids }).then(function (s) {
                if (s.code === 0) { Admin.toast('已保存', 'info'); return true; }
                Admin.toast(s.msg || '保存失败', 'error');
                return false;
              });
            }
          }]);
        });
      } }]
    }
  };

  document.addEventListener('DOMContentLoaded', function () {
    var name = document.body.getAttribute('data-area');
    var area = areas[name];
    var root = document.getElementById('area-root');
    if (!area || !root) return;
    Admin.startPage(root, function () { new Grid(area).mount(root); });
  });

  global.AdminAreas = areas;
})(window);
