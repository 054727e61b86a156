-- Menus of the game console's pages for a local set-up (scripts/run), beside the administration
-- menus of seed.sql. Idempotent.
SET NAMES utf8mb4;
SET @now = DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s');

INSERT IGNORE INTO sys_menu
  (id, parent_id, name, icon, urlkey, url, perms, status, type, sort, level, enable,
   update_time, update_id, create_time, create_id)
VALUES
  (100, 0, '游戏运营', 'appstore', 'game', '', '', 1, 1, 2, 1, 1, @now, 1, @now, 1),
  (101, 100, '区服管理', 'cluster', 'server', '/system/game/server.html', '', 1, 2, 1, 2, 1, @now, 1, @now, 1),
  (102, 100, '邮件管理', 'mail', 'mail', '/system/gm/mail.html', '', 1, 2, 2, 2, 1, @now, 1, @now, 1),
  (130, 100, '每日注册登录', 'line-chart', 'daily', '/system/game/daily.html', '', 1, 2, 30, 2, 1, @now, 1, @now, 1),
  (131, 100, '充值统计', 'bar-chart', 'recharge', '/system/game/recharge.html', '', 1, 2, 31, 2, 1, @now, 1, @now, 1),
  (132, 100, '充值流水', 'pay-circle', 'payflow', '/system/game/payflow.html', '', 1, 2, 32, 2, 1, @now, 1, @now, 1),
  (150, 100, 'CDK批次', 'gift', 'cdk', '/system/gm/cdk.html', '', 1, 2, 50, 2, 1, @now, 1, @now, 1),
  (151, 100, 'CDK兑换码', 'barcode', 'cdkcode', '/system/gm/cdkcode.html', '', 1, 2, 51, 2, 1, @now, 1, @now, 1),
  (138, 100, '每小时注册登录', 'clock-circle', 'hour', '/system/game/hour.html', '', 1, 2, 38, 2, 1, @now, 1, @now, 1),
  (140, 100, '留存统计', 'team', 'retention', '/system/game/retention.html', '', 1, 2, 40, 2, 1, @now, 1, @now, 1),
  (141, 100, 'LTV统计', 'fund', 'ltv', '/system/game/ltv.html', '', 1, 2, 41, 2, 1, @now, 1, @now, 1),
  (191, 100, '玩家查询', 'user', 'player', '/system/game/player.html', '', 1, 2, 11, 2, 1, @now, 1, @now, 1),
  (192, 100, '道具日志', 'profile', 'itemlog', '/system/game/itemlog.html', '', 1, 2, 12, 2, 1, @now, 1, @now, 1),
  (193, 100, '聊天缓存', 'message', 'chat', '/system/game/chat.html', '', 1, 2, 13, 2, 1, @now, 1, @now, 1),
  (194, 100, '在线人数', 'bar-chart', 'online', '/system/game/online.html', '', 1, 2, 14, 2, 1, @now, 1, @now, 1),
  (195, 100, '等级分布', 'bar-chart', 'lv', '/system/game/lv.html', '', 1, 2, 15, 2, 1, @now, 1, @now, 1),
  (196, 100, 'VIP分布', 'crown', 'vip', '/system/game/vip.html', '', 1, 2, 16, 2, 1, @now, 1, @now, 1);
