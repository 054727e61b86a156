-- Seed data of a new back-office schema: one department, the administrator, the menu tree of the
-- administration pages and one sample role. Applied once, after schema.sql, to an empty schema.
-- The administrator has no usable password here: scripts/db-setup gives it a fresh random one.
SET NAMES utf8mb4;
SET @now = DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s');

INSERT IGNORE INTO sys_department
  (id, parent_id, name, code, sort, linkman, linkman_no, remark, enable,
   update_time, update_id, create_time, create_id)
VALUES
  (1, 0, '运营中心', 'ops', 1, '', '', '默认部门', 1, @now, 1, @now, 1);

-- password and salt stay empty until scripts/db-setup sets them: an empty stored digest never
-- matches a computed one, so this row cannot sign in before then.
INSERT IGNORE INTO sys_user
  (id, uuid, username, password, salt, real_name, depart_id, user_type, status, thirdid, endtime,
   email, tel, address, title_url, remark, theme, back_site_id, create_site_id, project_id,
   project_name, enable, update_time, update_id, create_time, create_id)
VALUES
  (1, REPLACE(UUID(), '-', ''), 'admin', '', '', '管理员', 1, 1, 1, '', '',
   '', '', '', '', '系统管理员', '', 0, 0, 0, '', 1, @now, 1, @now, 1);

INSERT IGNORE INTO sys_menu
  (id, parent_id, name, icon, urlkey, url, perms, status, type, sort, level, enable,
   update_time, update_id, create_time, create_id)
VALUES
  (1, 0, '系统管理', 'settings', 'system', '', '', 1, 1, 1, 1, 1, @now, 1, @now, 1),
  (2, 1, '用户管理', 'user', 'user', '/system/user/index', '', 1, 2, 1, 2, 1, @now, 1, @now, 1),
  (3, 1, '角色管理', 'team', 'role', '/system/role/index', '', 1, 2, 2, 2, 1, @now, 1, @now, 1),
  (4, 1, '菜单管理', 'menu', 'menu', '/system/menu/index', '', 1, 2, 3, 2, 1, @now, 1, @now, 1),
  (5, 1, '部门管理', 'apartment', 'department', '/system/department/index', '', 1, 2, 4, 2, 1, @now, 1, @now, 1),
  (6, 1, '系统配置', 'tool', 'config', '/system/config/index', '', 1, 2, 5, 2, 1, @now, 1, @now, 1),
  (7, 1, '操作日志', 'file', 'log', '/system/log/index', '', 1, 2, 6, 2, 1, @now, 1, @now, 1);

INSERT IGNORE INTO sys_role
  (id, name, status, sort, remark, enable, update_time, update_id, create_time, create_id)
VALUES
  (1, '运营人员', 1, 1, '查看部门与操作日志', 1, @now, 1, @now, 1);

INSERT IGNORE INTO sys_role_menu (id, role_id, menu_id)
VALUES (1, 1, 1), (2, 1, 5), (3, 1, 7);
