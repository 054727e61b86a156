// The ban and payment pages in Debian's Chromium: a chat ban from the GM page and from the
// console page, a hero-comment ban that removes the player's comments on that server, a payment
// (its confirm button pressed twice) and one to a silent server, and a player's recharge record.
//
// Run by the e2e_gm_ops_browser test (tests/e2e/gm_ops), which starts the server, the GM test
// server and a private MongoDB database with hero comments and a player, and checks the command
// lines and logs afterwards:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_GMPORT    port of the GM test server on 127.0.0.1
//   OPSDESK_CONSOLE_DEADPORT  a port where nothing listens
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openConsole } = require('./support.js');

test('chat bans, hero comments, payments and recharge records through the console pages', { timeout: 180000 }, async (t) => {
  const base = need('OPSDESK_CONSOLE_BASE');
  const gmPort = need('OPSDESK_CONSOLE_GMPORT');
  const deadPort = need('OPSDESK_CONSOLE_DEADPORT');
  const { page, nav, frame, shot } = await openConsole(t, {
    base, password: need('OPSDESK_CONSOLE_PASSWORD'), shots: process.env.OPSDESK_CONSOLE_SHOTS || '',
    menus: [{ name: '聊天禁言', url: '/system/gm/silence.html', sort: 40 },
      { name: '玩家禁言', url: '/system/game/silence.html', sort: 41 },
      { name: '英雄评论', url: '/system/gm/herocomment.html', sort: 42 },
      { name: '充值管理', url: '/system/gm/pay.html', sort: 43 },
      { name: '充值信息', url: '/system/gm/rechargeinfo.html', sort: 44 }]
  });

  // Two game servers: one answering, one where nothing listens.
  const made = await page.evaluate(async ([gmPort, deadPort]) => {
    const out = [];
    for (const s of [{ id: 1, name: '一区', serverId: '1001', gmport: gmPort }, { id: 2, name: '二区', serverId: '1002', gmport: deadPort }]) {
      const r = await Admin.call('/system/game/saveserver', { id: s.id, name: s.name, serverId: s.serverId, state: 1, gmip: '127.0.0.1', gmport: s.gmport });
      out.push(r.code);
    }
    return out;
  }, [gmPort, deadPort]);
  assert.deepStrictEqual(made, [0, 0]);
  const toast = (text) => frame.locator('#toast .toast-item', { hasText: text }).first().waitFor();
  const confirm = frame.locator('.modal');

  async function open(menu, title, picker, option) {
    await nav.getByText(menu, { exact: true }).click();
    await frame.locator('h2', { hasText: title }).waitFor();
    await frame.locator(picker + ' option', { hasText: option }).waitFor({ state: 'attached' });
  }

  // ---- a chat ban from the GM page: confirmed, then sent ----
  await open('聊天禁言', '聊天禁言', '#silence-server', '一区（1）');
  await frame.locator('#silence-server').selectOption('1');
  await frame.locator('#field-player').fill('50001');
  await frame.locator('#field-type').fill('2');
  await frame.locator('#btn-silence').click();
  await confirm.locator('#confirm-facts', { hasText: '一区（1）' }).waitFor();
  assert.match(await confirm.locator('#confirm-facts').textContent(), /50001.*2/);
  await shot('silence-confirm');
  // Cancelled: nothing goes out.
  await confirm.getByRole('button', { name: '取消' }).click();
  await frame.locator('#btn-silence').click();
  await confirm.getByRole('button', { name: '确定禁言' }).click();
  await toast('发送成功');
  const banRow = (player) => frame.locator('#silence-grid tbody tr', { hasText: player });
  await banRow('50001').locator('td', { hasText: '一区' }).waitFor();
  assert.match(await banRow('50001').textContent(), /50001一区2silenceadmin/);

  // An input check answers on the page.
  await frame.locator('#field-player').fill('');
  await frame.locator('#btn-silence').click();
  await confirm.getByRole('button', { name: '确定禁言' }).click();
  await toast('请输入用户id');

  // ---- the console's chat ban: the server by the game's id ----
  await open('玩家禁言', '玩家禁言', '#silence-server', '一区（1001）');
  await frame.locator('#field-player').fill('50002');
  await frame.locator('#field-type').fill('1');
  await frame.locator('#btn-silence').click();
  await confirm.getByRole('button', { name: '确定禁言' }).click();
  await toast('请选择服务器后再试一下');
  await frame.locator('#silence-server').selectOption('1001');
  await frame.locator('#btn-silence').click();
  await confirm.getByRole('button', { name: '确定禁言' }).click();
  await toast('修改成功');
  await banRow('50002').waitFor();
  await frame.locator('#silence-pager', { hasText: '共 2 条' }).waitFor();
  await shot('silence-list');

  // ---- hero comments: a row's player into the ban form, type 1 removes that server's comments ----
  await open('英雄评论', '英雄评论', '#comment-server', '一区（1001）');
  const comment = (text) => frame.locator('#comment-grid tbody tr', { hasText: text });
  await frame.locator('#comment-pager', { hasText: '共 4 条' }).waitFor();
  await frame.locator('#filter-uid').fill('50003');
  await frame.locator('#btn-search').click();
  await frame.locator('#comment-pager', { hasText: '共 3 条' }).waitFor();
  await comment('一区的评论甲').getByRole('button', { name: '禁言' }).click();
  assert.strictEqual(await frame.locator('#field-uid').inputValue(), '50003');
  assert.strictEqual(await frame.locator('#comment-server').inputValue(), '1001');
  await frame.locator('#field-stype').fill('1');
  await frame.locator('#btn-comment-ban').click();
  await confirm.locator('#confirm-facts', { hasText: '该玩家在本服的评论将被删除' }).waitFor();
  await confirm.getByRole('button', { name: '确定禁言' }).click();
  await toast('操作成功');
  await comment('一区的评论甲').waitFor({ state: 'detached' });
  await comment('二区的评论').waitFor();
  await frame.locator('#comment-pager', { hasText: '共 1 条' }).waitFor();
  await frame.locator('#comment-log-grid tbody tr', { hasText: '50003' }).locator('td', { hasText: 'silence_herocomment' }).waitFor();
  await shot('hero-comments');

  // ---- payments: the confirm button pressed twice sends once ----
  await open('充值管理', '充值管理', '#pay-server', '一区（1）');
  await frame.locator('#pay-server').selectOption('1');
  await frame.locator('#field-userid').fill('50004');
  await frame.locator('#field-payid').fill('6');
  await frame.locator('#btn-pay').click();
  await confirm.locator('#confirm-facts', { hasText: '50004' }).waitFor();
  const payButton = confirm.getByRole('button', { name: '确定充值' });
  await payButton.dblclick();
  await toast('充值成功');
  const payRow = (player) => frame.locator('#pay-grid tbody tr', { hasText: player });
  await payRow('50004').waitFor();
  assert.match(await payRow('50004').textContent(), /一区500046payadmin/);

  // The silent server: the sender's message, and no log.
  await frame.locator('#pay-server').selectOption('2');
  await frame.locator('#field-userid').fill('50005');
  await frame.locator('#btn-pay').click();
  await confirm.getByRole('button', { name: '确定充值' }).click();
  await toast('thrift打开服务器socket出错');
  await frame.locator('#pay-pager', { hasText: '共 1 条' }).waitFor();
  await shot('pay');

  // ---- a player's recharge record ----
  await open('充值信息', '充值信息', '#recharge-server', '一区（1001）');
  await frame.locator('#recharge-server').selectOption('1001');
  await frame.locator('#field-userid').fill('50006');
  await frame.locator('#btn-recharge').click();
  const record = frame.locator('#recharge-grid tbody tr', { hasText: '50006' });
  await record.waitFor();
  assert.match(await record.textContent(), /^500061001128003000010\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  await frame.locator('#field-userid').fill('50007');
  await frame.locator('#btn-recharge').click();
  await toast('该用户不存在');
  await frame.locator('#recharge-grid tbody tr.empty').waitFor();
  await shot('recharge');
});
