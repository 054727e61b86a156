// The game console's road in Debian's Chromium: sign in, add game servers on the register page
// (one whose GM address is the GM test server, one where nothing listens), look at one, edit one,
// change a state, delete one; then save mail for two players, send it, send mail to the silent
// server and change a log's state on the mail page.
//
// Run by the e2e_console_browser test (tests/e2e/console), which starts the server, the GM test
// server and a private MongoDB database and checks the command lines and logs afterwards:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_GMPORT    port of the GM test server on 127.0.0.1
//   OPSDESK_CONSOLE_DEADPORT  a port where nothing listens
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openBrowser, signIn } = require('./support.js');

const DRIVER = 'e2e_console_browser';

test('game servers and mail to players through the console pages', { timeout: 180000 }, async (t) => {
  const base = need('OPSDESK_CONSOLE_BASE', DRIVER);
  const gmPort = need('OPSDESK_CONSOLE_GMPORT', DRIVER);
  const deadPort = need('OPSDESK_CONSOLE_DEADPORT', DRIVER);
  const password = need('OPSDESK_CONSOLE_PASSWORD', DRIVER);
  const { page, shot } = await openBrowser(t, 'opsdesk-console-', process.env.OPSDESK_CONSOLE_SHOTS || '');
  await signIn(page, base, password);

  // The two console pages as menus of the operator's tree, made through the menu API.
  const made = await page.evaluate(async () => {
    const out = [];
    for (const m of [{ name: '区服管理', url: '/system/game/server.html', sort: 30 },
      { name: '邮件管理', url: '/system/gm/mail.html', sort: 31 }]) {
      const r = await Admin.call('/system/menu/save', { name: m.name, url: m.url, parentId: 0, type: 1, sort: m.sort, enable: 1 });
      out.push(r.code);
    }
    return out;
  });
  assert.deepStrictEqual(made, [0, 0]);
  await page.reload();
  const nav = page.locator('#menu');
  const frame = page.frameLocator('#main-frame');
  const toast = (text) => frame.locator('#toast .toast-item', { hasText: text }).first().waitFor();

  // ---- the register ----
  await nav.getByText('区服管理', { exact: true }).click();
  await frame.locator('h2', { hasText: '区服管理' }).waitFor();
  await frame.locator('#grid tbody tr.empty').waitFor();

  async function addServer(id, name, port) {
    await frame.locator('#btn-create').click();
    await frame.locator('#field-id').fill(String(id));
    await frame.locator('#field-name').fill(name);
    await frame.locator('#field-serverId').fill('100' + id);
    await frame.locator('#field-gmip').fill('127.0.0.1');
    await frame.locator('#field-gmport').fill(String(port));
    await frame.getByRole('button', { name: '保存' }).click();
    await frame.locator('#grid tbody tr', { hasText: name }).waitFor();
  }
  await addServer(1, '一区', gmPort);
  await addServer(2, '二区', deadPort);
  await addServer(3, '临时区', 9);
  await toast('添加成功');
  await shot('servers');

  // A new server under a number that is taken asks first, naming the server it would replace;
  // cancelled, nothing is saved (the detail below still shows the first GM address). Confirmed, the
  // record is replaced.
  const ask = frame.locator('.modal', { has: frame.locator('#ask-text') });
  await frame.locator('#btn-create').click();
  await frame.locator('#field-id').fill('1');
  await frame.locator('#field-name').fill('抢占');
  await frame.locator('#field-gmport').fill('9');
  await frame.getByRole('button', { name: '保存' }).click();
  await ask.waitFor();
  assert.match(await ask.locator('#ask-text').textContent(), /^编号 1 已是区服「一区」（游戏服ID 1001，GM地址 127\.0\.0\.1:\d+）/);
  await shot('server-replace');
  await ask.getByRole('button', { name: '取消' }).click();
  await ask.waitFor({ state: 'detached' });
  await frame.locator('.modal').getByRole('button', { name: '取消' }).click();
  await frame.locator('#btn-create').click();
  await frame.locator('#field-id').fill('3');
  await frame.locator('#field-name').fill('临时区二');
  await frame.getByRole('button', { name: '保存' }).click();
  await ask.locator('#ask-text', { hasText: '编号 3 已是区服「临时区」' }).waitFor();
  await ask.getByRole('button', { name: '替换' }).click();
  await frame.locator('#grid tbody tr', { hasText: '临时区二' }).waitFor();
  assert.strictEqual(await frame.locator('#grid tbody tr').count(), 3);

  // The detail shows the stored GM address.
  await frame.locator('#grid tbody tr', { hasText: '一区' }).getByRole('button', { name: '详情' }).click();
  const detail = frame.locator('#server-detail');
  await detail.waitFor();
  assert.strictEqual(await detail.locator('[data-key="gmport"]').textContent(), gmPort);
  assert.strictEqual(await detail.locator('[data-key="serverId"]').textContent(), '1001');
  await frame.getByRole('button', { name: '取消' }).click();

  // Edit: the name changes, the game's server id stays as first saved.
  await frame.locator('#grid tbody tr', { hasText: '二区' }).getByRole('button', { name: '编辑' }).click();
  assert.ok(await frame.locator('#field-serverId').isDisabled());
  await frame.locator('#field-name').fill('二区（静默）');
  await frame.getByRole('button', { name: '保存' }).click();
  await frame.locator('#grid tbody tr', { hasText: '二区（静默）' }).waitFor();

  // State change of the checked servers.
  await frame.locator('#grid tbody tr', { hasText: '二区（静默）' }).locator('input.row-check').check();
  await frame.locator('#btn-state').click();
  await frame.locator('#field-newstate').selectOption('2');
  await frame.getByRole('button', { name: '确定' }).click();
  await frame.locator('#grid tbody tr', { hasText: '二区（静默）' }).locator('td', { hasText: '维护' }).waitFor();

  // Delete.
  await frame.locator('#grid tbody tr', { hasText: '临时区' }).getByRole('button', { name: '删除' }).click();
  await frame.locator('.modal').getByRole('button', { name: '删除' }).click();
  await toast('已删除');
  await frame.locator('#grid tbody tr', { hasText: '临时区' }).waitFor({ state: 'detached' });
  await frame.locator('#pager', { hasText: '共 2 条' }).waitFor();

  // ---- mail ----
  await nav.getByText('邮件管理', { exact: true }).click();
  await frame.locator('h2', { hasText: '邮件管理' }).waitFor();
  await frame.locator('#mail-server option', { hasText: '一区' }).waitFor({ state: 'attached' });

  async function saveMail(server, players) {
    await frame.locator('#mail-server').selectOption(server);
    await frame.locator('#field-userid').fill(players);
    await frame.locator('#field-param').fill('1001,10');
    await frame.locator('#field-title').fill('维护补偿');
    await frame.locator('#field-content').fill('感谢 耐心等待');
    await frame.locator('#btn-save-mail').click();
    await toast('保存成功');
  }

  // An input check answers on the page and saves nothing.
  await frame.locator('#btn-save-mail').click();
  await toast('请选择服务器');

  await saveMail('1', '50001#50002');
  const row = (player) => frame.locator('#mail-grid tbody tr', { hasText: player });
  await row('50001').locator('td', { hasText: '已保存' }).waitFor();
  await row('50002').locator('td', { hasText: '已保存' }).waitFor();
  assert.match(await row('50001').textContent(), /一区.*维护补偿.*admin/);
  await shot('mail-saved');

  // Both logs through the header box; the reloaded list starts with nothing chosen.
  await frame.locator('#mail-grid-all').check();
  await frame.locator('#btn-send').click();
  await toast('发送成功');
  await row('50001').locator('td', { hasText: '已发送' }).waitFor();
  await row('50002').locator('td', { hasText: '已发送' }).waitFor();
  assert.strictEqual(await frame.locator('#mail-grid-all').isChecked(), false);

  // Sending logs that are marked sent asks first, naming how many; cancelled, nothing goes out.
  await row('50001').locator('input.row-check').check();
  await frame.locator('#btn-send').click();
  await ask.locator('#ask-text', { hasText: '选中的 1 封邮件中有 1 封已发送过' }).waitFor();
  await ask.getByRole('button', { name: '取消' }).click();
  await ask.waitFor({ state: 'detached' });
  await row('50001').locator('input.row-check').uncheck();

  // The silent server: the log fails with the sender's message.
  await saveMail('2', '50003');
  await row('50003').locator('input.row-check').check();
  await frame.locator('#btn-send').click();
  await toast('thrift打开服务器socket出错');
  await row('50003').locator('td', { hasText: '发送失败' }).waitFor();
  await shot('mail-sent');

  // A log's state set by hand.
  await row('50003').getByRole('button', { name: '修改状态' }).click();
  await frame.locator('#field-mailstate').selectOption('2');
  await frame.getByRole('button', { name: '确定' }).click();
  await toast('操作成功');
  await row('50003').locator('td', { hasText: '已保存' }).waitFor();
  await frame.locator('#mail-pager', { hasText: '共 3 条' }).waitFor();
});
