-- Menus of the game console's pages for a local set-up (scripts/run), beside the administration
-- menus of seed.sql: under the console's menu, one group each for the statistics, the players and
-- chat, the GM operations, the gift codes, and the lists and notices. Idempotent. A set-up seeded
-- before the groups existed gets its pages moved into them, unless an operator has moved a page
-- elsewhere since; names, order and switches set by operators stay. The urls never change: the
-- access rules key on them.
SET NAMES utf8mb4;
SET @now = DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s');

INSERT INTO sys_menu
  (id, parent_id, name, icon, urlkey, url, perms, status, type, sort, level, enable,
   update_time, update_id, create_time, create_id)
VALUES
  (100, 0, '游戏运营', 'appstore', 'game', '', '', 1, 1, 2, 1, 1, @now, 1, @now, 1),
  (110, 100, '统计报表', 'line-chart', 'stats', '', '', 1, 1, 1, 2, 1, @now, 1, @now, 1),
  (130, 110, '每日注册登录', 'line-chart', 'daily', '/system/game/daily.html', '', 1, 2, 30, 3, 1, @now, 1, @now, 1),
  (131, 110, '充值统计', 'bar-chart', 'recharge', '/system/game/recharge.html', '', 1, 2, 31, 3, 1, @now, 1, @now, 1),
  (132, 110, '充值流水', 'pay-circle', 'payflow', '/system/game/payflow.html', '', 1, 2, 32, 3, 1, @now, 1, @now, 1),
  (138, 110, '每小时注册登录', 'clock-circle', 'hour', '/system/game/hour.html', '', 1, 2, 38, 3, 1, @now, 1, @now, 1),
  (140, 110, '留存统计', 'team', 'retention', '/system/game/retention.html', '', 1, 2, 40, 3, 1, @now, 1, @now, 1),
  (141, 110, 'LTV统计', 'fund', 'ltv', '/system/game/ltv.html', '', 1, 2, 41, 3, 1, @now, 1, @now, 1),
  (195, 110, '等级分布', 'bar-chart', 'lv', '/system/game/lv.html', '', 1, 2, 42, 3, 1, @now, 1, @now, 1),
  (196, 110, 'VIP分布', 'crown', 'vip', '/system/game/vip.html', '', 1, 2, 43, 3, 1, @now, 1, @now, 1),
  (111, 100, '玩家与聊天', 'user', 'players', '', '', 1, 1, 2, 2, 1, @now, 1, @now, 1),
  (191, 111, '玩家查询', 'user', 'player', '/system/game/player.html', '', 1, 2, 11, 3, 1, @now, 1, @now, 1),
  (192, 111, '道具日志', 'profile', 'itemlog', '/system/game/itemlog.html', '', 1, 2, 12, 3, 1, @now, 1, @now, 1),
  (193, 111, '聊天缓存', 'message', 'chat', '/system/game/chat.html', '', 1, 2, 13, 3, 1, @now, 1, @now, 1),
  (194, 111, '在线人数', 'bar-chart', 'online', '/system/game/online.html', '', 1, 2, 14, 3, 1, @now, 1, @now, 1),
  (171, 111, '玩家禁言', 'stop', 'gamesilence', '/system/game/silence.html', '', 1, 2, 71, 3, 1, @now, 1, @now, 1),
  (112, 100, 'GM操作', 'tool', 'gmops', '', '', 1, 1, 3, 2, 1, @now, 1, @now, 1),
  (102, 112, '邮件管理', 'mail', 'mail', '/system/gm/mail.html', '', 1, 2, 2, 3, 1, @now, 1, @now, 1),
  (161, 112, '全服邮件', 'notification', 'mailall', '/system/gm/mailall.html', '', 1, 2, 61, 3, 1, @now, 1, @now, 1),
  (160, 112, '道具修改', 'tool', 'item', '/system/gm/item.html', '', 1, 2, 60, 3, 1, @now, 1, @now, 1),
  (170, 112, '聊天禁言', 'stop', 'silence', '/system/gm/silence.html', '', 1, 2, 70, 3, 1, @now, 1, @now, 1),
  (172, 112, '英雄评论', 'message', 'herocomment', '/system/gm/herocomment.html', '', 1, 2, 72, 3, 1, @now, 1, @now, 1),
  (173, 112, '充值管理', 'pay-circle', 'pay', '/system/gm/pay.html', '', 1, 2, 73, 3, 1, @now, 1, @now, 1),
  (174, 112, '充值信息', 'account-book', 'rechargeinfo', '/system/gm/rechargeinfo.html', '', 1, 2, 74, 3, 1, @now, 1, @now, 1),
  (113, 100, '礼包码', 'gift', 'cdkgroup', '', '', 1, 1, 4, 2, 1, @now, 1, @now, 1),
  (150, 113, 'CDK批次', 'gift', 'cdk', '/system/gm/cdk.html', '', 1, 2, 50, 3, 1, @now, 1, @now, 1),
  (151, 113, 'CDK兑换码', 'barcode', 'cdkcode', '/system/gm/cdkcode.html', '', 1, 2, 51, 3, 1, @now, 1, @now, 1),
  (114, 100, '名单与公告', 'profile', 'lists', '', '', 1, 1, 5, 2, 1, @now, 1, @now, 1),
  (101, 114, '区服管理', 'cluster', 'server', '/system/game/server.html', '', 1, 2, 1, 3, 1, @now, 1, @now, 1),
  (230, 114, '白名单', 'safety', 'whitelist', '/system/game/whitelist.html', '', 1, 2, 130, 3, 1, @now, 1, @now, 1),
  (231, 114, '黑名单', 'stop', 'blacklist', '/system/game/blacklist.html', '', 1, 2, 131, 3, 1, @now, 1, @now, 1),
  (232, 114, '公告管理', 'notification', 'notice', '/system/game/notice.html', '', 1, 2, 132, 3, 1, @now, 1, @now, 1)
ON DUPLICATE KEY UPDATE
  level = IF(parent_id = 100 AND VALUES(parent_id) <> 100 AND url = VALUES(url), VALUES(level), level),
  parent_id = IF(parent_id = 100 AND VALUES(parent_id) <> 100 AND url = VALUES(url), VALUES(parent_id), parent_id);
