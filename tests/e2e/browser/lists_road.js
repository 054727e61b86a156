// The white and black lists and the notices in Debian's Chromium: sign in, add, filter, edit and
// delete accounts on the white-list page, add one on the black-list page, then add, edit and
// delete notices (a publishing time that is no date-time is refused on the page).
//
// Run by the e2e_lists_browser test (tests/e2e/console), which starts the server on a private
// MongoDB database and checks the stored documents afterwards:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openConsole } = require('./support.js');

test('white and black lists and notices through the console pages', { timeout: 180000 }, async (t) => {
  const { nav, frame, shot } = await openConsole(t, {
    base: need('OPSDESK_CONSOLE_BASE'),
    password: need('OPSDESK_CONSOLE_PASSWORD'),
    menus: [{ name: '白名单', url: '/system/game/whitelist.html', sort: 40 },
      { name: '黑名单', url: '/system/game/blacklist.html', sort: 41 },
      { name: '公告管理', url: '/system/game/notice.html', sort: 42 }],
    shots: process.env.OPSDESK_CONSOLE_SHOTS || ''
  });
  const toast = (text) => frame.locator('#toast .toast-item', { hasText: text }).first().waitFor();
  const row = (text) => frame.locator('#grid tbody tr', { hasText: text });
  const save = () => frame.locator('.modal').getByRole('button', { name: '保存' }).click();

  // ---- the white list ----
  await nav.getByText('白名单', { exact: true }).click();
  await frame.locator('h2', { hasText: '白名单' }).waitFor();
  await frame.locator('#grid tbody tr.empty').waitFor();

  async function addAccount(account) {
    await frame.locator('#btn-create').click();
    await frame.locator('#field-openId').fill(account);
    await save();
    await row(account).waitFor();
  }
  await addAccount('acc.1');
  await toast('操作成功');
  await addAccount('accx1');
  await frame.locator('#pager', { hasText: '共 2 条' }).waitFor();

  // The filter matches its text literally: "acc.1" is not "accx1".
  await frame.locator('#filter-openId').fill('acc.1');
  await frame.locator('#btn-search').click();
  await row('accx1').waitFor({ state: 'detached' });
  await frame.locator('#pager', { hasText: '共 1 条' }).waitFor();
  await frame.locator('#filter-openId').fill('');
  await frame.locator('#btn-search').click();
  await row('accx1').waitFor();
  await shot('whitelist');

  // Edit replaces the account of the same entry.
  const id = await row('acc.1').getAttribute('data-id');
  await row('acc.1').getByRole('button', { name: '编辑' }).click();
  assert.strictEqual(await frame.locator('#field-openId').inputValue(), 'acc.1');
  await frame.locator('#field-openId').fill('acc.2');
  await save();
  await row('acc.2').waitFor();
  assert.strictEqual(await row('acc.2').getAttribute('data-id'), id);

  await row('accx1').getByRole('button', { name: '删除' }).click();
  await frame.locator('.modal').getByRole('button', { name: '删除' }).click();
  await toast('已删除');
  await row('accx1').waitFor({ state: 'detached' });
  await frame.locator('#pager', { hasText: '共 1 条' }).waitFor();

  // ---- the black list: the same page over its own collection ----
  await nav.getByText('黑名单', { exact: true }).click();
  await frame.locator('h2', { hasText: '黑名单' }).waitFor();
  await frame.locator('#grid tbody tr.empty').waitFor();
  await addAccount('cheater');
  await frame.locator('#pager', { hasText: '共 1 条' }).waitFor();

  // ---- notices ----
  await nav.getByText('公告管理', { exact: true }).click();
  await frame.locator('h2', { hasText: '公告管理' }).waitFor();
  await frame.locator('#grid tbody tr.empty').waitFor();

  async function fillNotice(values) {
    for (const k of Object.keys(values)) await frame.locator('#field-' + k).fill(values[k]);
  }
  await frame.locator('#btn-create').click();
  await fillNotice({ id: '1', title: '停服维护', grade: '1', publishtime: '2020-05-01 10:00:00', content: '<b>今晚</b> 维护' });
  await save();
  await toast('操作成功');
  await row('停服维护').locator('td', { hasText: '2020-05-01 10:00:00' }).waitFor();
  assert.match(await row('停服维护').textContent(), /<b>今晚<\/b> 维护/);  // shown as text

  // A new notice under an identifier that is taken asks first, naming the notice it would
  // replace; cancelled, nothing is saved.
  const ask = frame.locator('.modal', { has: frame.locator('#ask-text') });
  await frame.locator('#btn-create').click();
  await fillNotice({ id: '1', title: '抢占', publishtime: '2020-05-03 10:00:00' });
  await save();
  await ask.locator('#ask-text', { hasText: '编号 1 已是公告「停服维护」' }).waitFor();
  await shot('notice-replace');
  await ask.getByRole('button', { name: '取消' }).click();
  await ask.waitFor({ state: 'detached' });
  await frame.locator('.modal').getByRole('button', { name: '取消' }).click();
  await row('停服维护').waitFor();
  assert.strictEqual(await row('抢占').count(), 0);

  // A publishing time that is no date-time is refused and nothing is stored.
  await frame.locator('#btn-create').click();
  await fillNotice({ id: '2', title: '坏时间', publishtime: 'tomorrow' });
  await save();
  await frame.locator('.modal .form-msg', { hasText: '操作失败' }).waitFor();
  await frame.locator('.modal').getByRole('button', { name: '取消' }).click();

  // A date alone is midnight; the edit keeps the id.
  await frame.locator('#btn-create').click();
  await fillNotice({ id: '2', title: '活动', publishtime: '2020/05/02' });
  await save();
  await row('活动').locator('td', { hasText: '2020-05-02 00:00:00' }).waitFor();
  await row('活动').getByRole('button', { name: '编辑' }).click();
  assert.ok(await frame.locator('#field-id').isDisabled());
  // Saved unchanged: the store changes nothing, so the page says so.
  await save();
  await frame.locator('.modal .form-msg', { hasText: '操作失败' }).waitFor();
  await fillNotice({ title: '周末活动' });
  await save();
  await row('周末活动').waitFor();
  await shot('notices');

  await row('停服维护').getByRole('button', { name: '删除' }).click();
  await frame.locator('.modal').getByRole('button', { name: '删除' }).click();
  await toast('已删除');
  await row('停服维护').waitFor({ state: 'detached' });
  await frame.locator('#pager', { hasText: '共 1 条' }).waitFor();
});
