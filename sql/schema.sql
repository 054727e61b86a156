-- The back-office's own tables. Applied to an empty schema (tests: tests/support/mysql_fixture).
-- Every column is NOT NULL with a default, so a write that leaves a column out is accepted in strict
-- mode; integer columns hold 64-bit values; times are local date-time texts ("2024-05-01 10:00:00").
-- The table comments name each table in the operation log.
SET NAMES utf8mb4;

CREATE TABLE IF NOT EXISTS sys_log (
  id BIGINT NOT NULL AUTO_INCREMENT,
  log_type BIGINT NOT NULL DEFAULT 0 COMMENT '1 sign-in/out, 2 record change',
  oper_object VARCHAR(255) NOT NULL DEFAULT '' COMMENT 'comment of the record''s table',
  oper_table VARCHAR(64) NOT NULL DEFAULT '',
  oper_id BIGINT NOT NULL DEFAULT 0,
  oper_type VARCHAR(32) NOT NULL DEFAULT '',
  oper_remark LONGTEXT NOT NULL DEFAULT '' COMMENT 'the record as JSON',
  enable BIGINT NOT NULL DEFAULT 0,
  update_time VARCHAR(32) NOT NULL DEFAULT '',
  update_id BIGINT NOT NULL DEFAULT 0,
  create_time VARCHAR(32) NOT NULL DEFAULT '',
  create_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_log_type (log_type),
  KEY idx_oper_table (oper_table)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='操作日志';

CREATE TABLE IF NOT EXISTS sys_user (
  id BIGINT NOT NULL AUTO_INCREMENT,
  uuid VARCHAR(64) NOT NULL DEFAULT '',
  username VARCHAR(64) NOT NULL DEFAULT '',
  password VARCHAR(64) NOT NULL DEFAULT '' COMMENT 'md5(plain password + salt), lower-case hex',
  salt VARCHAR(64) NOT NULL DEFAULT '',
  real_name VARCHAR(64) NOT NULL DEFAULT '',
  depart_id BIGINT NOT NULL DEFAULT 0,
  user_type BIGINT NOT NULL DEFAULT 0 COMMENT '1: sees every menu',
  status BIGINT NOT NULL DEFAULT 0,
  thirdid VARCHAR(255) NOT NULL DEFAULT '',
  endtime VARCHAR(32) NOT NULL DEFAULT '',
  email VARCHAR(255) NOT NULL DEFAULT '',
  tel VARCHAR(64) NOT NULL DEFAULT '',
  address VARCHAR(255) NOT NULL DEFAULT '',
  title_url VARCHAR(255) NOT NULL DEFAULT '',
  remark VARCHAR(1000) NOT NULL DEFAULT '',
  theme VARCHAR(64) NOT NULL DEFAULT '',
  back_site_id BIGINT NOT NULL DEFAULT 0,
  create_site_id BIGINT NOT NULL DEFAULT 0,
  project_id BIGINT NOT NULL DEFAULT 0,
  project_name VARCHAR(255) NOT NULL DEFAULT '',
  enable BIGINT NOT NULL DEFAULT 0 COMMENT 'sign-in requires 1',
  update_time VARCHAR(32) NOT NULL DEFAULT '',
  update_id BIGINT NOT NULL DEFAULT 0,
  create_time VARCHAR(32) NOT NULL DEFAULT '',
  create_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  UNIQUE KEY uk_username (username),
  KEY idx_depart_id (depart_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='用户';

CREATE TABLE IF NOT EXISTS sys_user_role (
  id BIGINT NOT NULL AUTO_INCREMENT,
  user_id BIGINT NOT NULL DEFAULT 0,
  role_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_user_id (user_id),
  KEY idx_role_id (role_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='用户角色';

CREATE TABLE IF NOT EXISTS sys_role (
  id BIGINT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NOT NULL DEFAULT '',
  status BIGINT NOT NULL DEFAULT 0,
  sort BIGINT NOT NULL DEFAULT 0,
  remark VARCHAR(1000) NOT NULL DEFAULT '',
  enable BIGINT NOT NULL DEFAULT 0,
  update_time VARCHAR(32) NOT NULL DEFAULT '',
  update_id BIGINT NOT NULL DEFAULT 0,
  create_time VARCHAR(32) NOT NULL DEFAULT '',
  create_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='角色';

CREATE TABLE IF NOT EXISTS sys_role_menu (
  id BIGINT NOT NULL AUTO_INCREMENT,
  role_id BIGINT NOT NULL DEFAULT 0,
  menu_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_role_id (role_id),
  KEY idx_menu_id (menu_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='角色菜单';

CREATE TABLE IF NOT EXISTS sys_menu (
  id BIGINT NOT NULL AUTO_INCREMENT,
  parent_id BIGINT NOT NULL DEFAULT 0,
  name VARCHAR(255) NOT NULL DEFAULT '',
  icon VARCHAR(255) NOT NULL DEFAULT '',
  urlkey VARCHAR(255) NOT NULL DEFAULT '',
  url VARCHAR(1000) NOT NULL DEFAULT '',
  perms VARCHAR(1000) NOT NULL DEFAULT '',
  status BIGINT NOT NULL DEFAULT 0,
  type BIGINT NOT NULL DEFAULT 0,
  sort BIGINT NOT NULL DEFAULT 0,
  level BIGINT NOT NULL DEFAULT 0 COMMENT '1 at the top, parent level + 1 below',
  enable BIGINT NOT NULL DEFAULT 0,
  update_time VARCHAR(32) NOT NULL DEFAULT '',
  update_id BIGINT NOT NULL DEFAULT 0,
  create_time VARCHAR(32) NOT NULL DEFAULT '',
  create_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_parent_id (parent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='菜单';

CREATE TABLE IF NOT EXISTS sys_department (
  id BIGINT NOT NULL AUTO_INCREMENT,
  parent_id BIGINT NOT NULL DEFAULT 0,
  name VARCHAR(255) NOT NULL DEFAULT '',
  code VARCHAR(255) NOT NULL DEFAULT '',
  sort BIGINT NOT NULL DEFAULT 0,
  linkman VARCHAR(255) NOT NULL DEFAULT '',
  linkman_no VARCHAR(255) NOT NULL DEFAULT '',
  remark VARCHAR(1000) NOT NULL DEFAULT '',
  enable BIGINT NOT NULL DEFAULT 0,
  update_time VARCHAR(32) NOT NULL DEFAULT '',
  update_id BIGINT NOT NULL DEFAULT 0,
  create_time VARCHAR(32) NOT NULL DEFAULT '',
  create_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  UNIQUE KEY uk_name (name),
  KEY idx_parent_id (parent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='部门';

CREATE TABLE IF NOT EXISTS sys_config (
  id BIGINT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NOT NULL DEFAULT '',
  `key` VARCHAR(255) NOT NULL DEFAULT '',
  value VARCHAR(4000) NOT NULL DEFAULT '',
  code VARCHAR(255) NOT NULL DEFAULT '',
  data_type BIGINT NOT NULL DEFAULT 0,
  parent_id BIGINT NOT NULL DEFAULT 0 COMMENT '0: a top-level entry (a type)',
  parent_key VARCHAR(255) NOT NULL DEFAULT '',
  sort BIGINT NOT NULL DEFAULT 0,
  project_id BIGINT NOT NULL DEFAULT 0,
  copy_status BIGINT NOT NULL DEFAULT 0,
  change_status BIGINT NOT NULL DEFAULT 0,
  enable BIGINT NOT NULL DEFAULT 0,
  update_time VARCHAR(32) NOT NULL DEFAULT '',
  update_id BIGINT NOT NULL DEFAULT 0,
  create_time VARCHAR(32) NOT NULL DEFAULT '',
  create_id BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_parent_id (parent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='系统配置';
