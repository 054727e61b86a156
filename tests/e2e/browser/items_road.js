// Item modification and mail to all players in Debian's Chromium: sign in, add two game servers
// (one whose GM address is the GM test server, one where nothing listens); on the item page save
// two modifications, send both, save and send one to the silent server, set its state by hand; on
// the mail-to-all page refuse the confirmation once, then confirm and send.
//
// Run by the e2e_items_browser test (tests/e2e/console), which starts the server, the GM test
// server and a private MongoDB database and checks the command lines and logs afterwards
// (browser_road.h: the settings it passes; OPSDESK_CONSOLE_SHOTS, optional: a directory for
// screenshots).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openConsole } = require('./support.js');

test('item modification and mail to all players through the console pages', { timeout: 180000 }, async (t) => {
  const gmPort = need('OPSDESK_CONSOLE_GMPORT');
  const deadPort = need('OPSDESK_CONSOLE_DEADPORT');
  const { page, nav, frame, shot } = await openConsole(t, {
    base: need('OPSDESK_CONSOLE_BASE'),
    password: need('OPSDESK_CONSOLE_PASSWORD'),
    menus: [{ name: '道具修改', url: '/system/gm/item.html', sort: 30 },
      { name: '全服邮件', url: '/system/gm/mailall.html', sort: 31 }],
    shots: process.env.OPSDESK_CONSOLE_SHOTS || ''
  });

  // The two servers, through the API.
  const made = await page.evaluate(async ({ gmPort, deadPort }) => {
    const out = [];
    for (const s of [{ id: 1, name: '一区', port: gmPort }, { id: 2, name: '二区', port: deadPort }]) {
      out.push((await Admin.call('/system/game/saveserver', { id: s.id, name: s.name, serverId: '100' + s.id, state: 1, gmip: '127.0.0.1', gmport: s.port })).code);
    }
    return out;
  }, { gmPort, deadPort });
  assert.deepStrictEqual(made, [0, 0]);
  const toast = (text) => frame.locator('#toast .toast-item', { hasText: text }).first().waitFor();

  // ---- item modification ----
  await nav.getByText('道具修改', { exact: true }).click();
  await frame.locator('h2', { hasText: '道具修改' }).waitFor();
  await frame.locator('#item-server option', { hasText: '一区' }).waitFor({ state: 'attached' });
  await frame.locator('#item-grid tbody tr.empty').waitFor();

  async function saveItem(server, player, mode) {
    await frame.locator('#item-server').selectOption(server);
    await frame.locator('#field-userid').fill(player);
    await frame.locator('#field-modifyMode').fill(mode);
    await frame.locator('#field-param').fill('16#5000');
    await frame.locator('#btn-save-item').click();
    await toast('保存成功');
  }
  const row = (player) => frame.locator('#item-grid tbody tr', { hasText: player });

  // The input checks answer on the page and save nothing.
  await frame.locator('#btn-save-item').click();
  await toast('请选择服务器');
  await frame.locator('#item-server').selectOption('1');
  await frame.locator('#field-userid').fill('600 01');
  await frame.locator('#field-modifyMode').fill('2');
  await frame.locator('#field-param').fill('16#5000');
  await frame.locator('#btn-save-item').click();
  await toast('用户uid不能包含空格或控制字符');

  await saveItem('1', '60001', '2');
  await saveItem('1', '60002', '010');
  await row('60001').locator('td', { hasText: '已保存' }).waitFor();
  assert.match(await row('60002').textContent(), /60002一区816#5000admin/);
  await shot('items-saved');

  // Both chosen logs go, one request each.
  await frame.locator('#item-grid-all').check();
  await frame.locator('#btn-send').click();
  await toast('发送成功');
  await row('60001').locator('td', { hasText: '已发送' }).waitFor();
  await row('60002').locator('td', { hasText: '已发送' }).waitFor();

  // Logs marked sent ask before they go again, naming how many; cancelled, nothing goes.
  const ask = frame.locator('.modal', { has: frame.locator('#ask-text') });
  await frame.locator('#item-grid-all').check();
  await frame.locator('#btn-send').click();
  await ask.locator('#ask-text', { hasText: '选中的 2 条记录中有 2 条已发送过' }).waitFor();
  await ask.getByRole('button', { name: '取消' }).click();
  await ask.waitFor({ state: 'detached' });
  await frame.locator('#item-grid-all').uncheck();

  // The silent server: the log fails with the sender's message.
  await saveItem('2', '60003', '1');
  await row('60003').locator('input.row-check').check();
  await frame.locator('#btn-send').click();
  await toast('thrift打开服务器socket出错');
  await row('60003').locator('td', { hasText: '发送失败' }).waitFor();

  // A log's state set by hand.
  await row('60003').getByRole('button', { name: '修改状态' }).click();
  await frame.locator('#field-itemstate').selectOption('2');
  await frame.getByRole('button', { name: '确定' }).click();
  await toast('操作成功');
  await row('60003').locator('td', { hasText: '已保存' }).waitFor();
  await frame.locator('#item-pager', { hasText: '共 3 条' }).waitFor();
  await shot('items-sent');

  // ---- mail to all players ----
  await nav.getByText('全服邮件', { exact: true }).click();
  await frame.locator('h2', { hasText: '全服邮件' }).waitFor();
  await frame.locator('#mailall-server option', { hasText: '一区' }).waitFor({ state: 'attached' });
  await frame.locator('#mailall-grid tbody tr.empty').waitFor();

  await frame.locator('#mailall-server').selectOption('1');
  await frame.locator('#field-param').fill('1001,10');
  await frame.locator('#field-title').fill('全服补偿');
  await frame.locator('#field-content').fill('感谢 耐心等待');
  await frame.locator('#btn-send-all').click();
  // The confirmation names the server the mail reaches; refusing it sends nothing.
  const dialog = frame.locator('.modal');
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /一区（1）.*全服补偿.*感谢 耐心等待/);
  await shot('mailall-confirm');
  await dialog.getByRole('button', { name: '取消' }).click();
  await dialog.waitFor({ state: 'detached' });

  await frame.locator('#btn-send-all').click();
  await frame.locator('.modal').getByRole('button', { name: '确定发送' }).click();
  await toast('发送成功');
  const sent = frame.locator('#mailall-grid tbody tr', { hasText: '全服补偿' });
  await sent.locator('td', { hasText: '直接发送' }).waitFor();
  assert.match(await sent.textContent(), /一区1001,10全服补偿感谢 耐心等待admin/);
  await frame.locator('#mailall-pager', { hasText: '共 1 条' }).waitFor();
  await shot('mailall-sent');
});
