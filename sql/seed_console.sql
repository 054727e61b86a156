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
  (160, 100, '道具修改', 'tool', 'item', '/system/gm/item.html', '', 1, 2, 60, 2, 1, @now, 1, @now, 1),
  (161, 100, '全服邮件', 'notification', 'mailall', '/system/gm/mailall.html', '', 1, 2, 61, 2, 1, @now, 1, @now, 1),
  (130, 100, '每日注册登录', 'line-chart', 'daily', '/system/game/daily.html', '', 1, 2, 30, 2, 1, @now, 1, @now, 1),
  (131, 100, '充值统计', 'bar-chart', 'recharge', '/system/game/recharge.html', '', 1, 2, 31, 2, 1, @now, 1, @now, 1),
  (132, 100, '充值流水', 'pay-circle', 'payflow', '/system/game/payflow.html', '', 1, 2, 32, 2, 1, @now, 1, @now, 1),
  (170, 100, '聊天禁言', 'stop', 'silence', '/system/gm/silence.html', '', 1, 2, 70, 2, 1, @now, 1, @now, 1),
  (171, 100, '玩家禁言', 'stop', 'gamesilence', '/system/game/silence.html', '', 1, 2, 71, 2, 1, @now, 1, @now, 1),
  (172, 100, '英雄评论', 'message', 'herocomment', '/system/gm/herocomment.html', '', 1, 2, 72, 2, 1, @now, 1, @now, 1),
  (173, 100, '充值管理', 'pay-circle', 'pay', '/system/gm/pay.html', '', 1, 2, 73, 2, 1, @now, 1, @now, 1),
  (174, 100, '充值信息', 'account-book', 'rechargeinfo', '/system/gm/rechargeinfo.html', '', 1, 2, 74, 2, 1, @now, 1, @now, 1),
  (150, 100, 'CDK批次', 'gift', 'cdk', '/system/gm/cdk.html', '', 1, 2, 50, 2, 1, @now, 1, @now, 1),
  (151, 100, 'CDK兑换码', 'barcode', 'cdkcode', '/system/gm/cdkcode.html', '', 1, 2, 51, 2, 1, @now, 1, @now, 1),
  (138, 100, '每小时注册登录', 'clock-circle', 'hour', '/system/game/hour.html', '', 1, 2, 38, 2, 1, @now, 1, @now, 1),
  (140, 100, '留存统计', 'team', 'retention', '/system/game/retention.html', '', 1, 2, 40, 2, 1, @now, 1, @now, 1),
  (141, 100, 'LTV统计', 'fund', 'ltv', '/system/game/ltv.html', '', 1, 2, 41, 2, 1, @now, 1, @now, 1),
  (191, 100, '玩家查询', 'user', 'player', '/system/game/player.html', '', 1, 2, 11, 2, 1, @now, 1, @now, 1),
  (192, 100, '道具日志', 'profile', 'itemlog', '/system/game/itemlog.html', '', 1, 2, 12, 2, 1, @now, 1, @now, 1),
  (193, 100, '聊天缓存', 'message', 'chat', '/system/game/chat.html', '', 1, 2, 13, 2, 1, @now, 1, @now, 1),
  (194, 100, '在线人数', 'bar-chart', 'online', '/system/game/online.html', '', 1, 2, 14, 2, 1, @now, 1, @now, 1),
  (230, 100, '白名单', 'safety', 'whitelist', '/system/game/whitelist.html', '', 1, 2, 130, 2, 1, @now, 1, @now, 1),
  (231, 100, '黑名单', 'stop', 'blacklist', '/system/game/blacklist.html', '', 1, 2, 131, 2, 1, @now, 1, @now, 1),
  (232, 100, '公告管理', 'notification', 'notice', '/system/game/notice.html', '', 1, 2, 132, 2, 1, @now, 1, @now, 1),
  (195, 100, '等级分布', 'bar-chart', 'lv', '/system/game/lv.html', '', 1, 2, 15, 2, 1, @now, 1, @now, 1),
  (196, 100, 'VIP分布', 'crown', 'vip', '/system/game/vip.html', '', 1, 2, 16, 2, 1, @now, 1, @now, 1);
