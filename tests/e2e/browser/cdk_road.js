// The gift-code pages in Debian's Chromium: sign in, order a batch on the batch page, order codes
// of a batch on the code page, and download the codes of an order through its link, which carries
// the sign-in token.
//
// Run by the e2e_cdk_browser test (tests/e2e/console), which starts the server, the GM test server
// and a private MongoDB database holding a batch (id 7, channel ABC) and one code order of tick
// OPSDESK_CDK_TICK whose codes are K1 and K2:
//   OPSDESK_CDK_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CDK_PASSWORD  the password of "admin"
//   OPSDESK_CDK_TICK      the tick of the seeded code order
//   OPSDESK_CDK_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { need, openBrowser, signIn } = require('./support.js');

const DRIVER = 'e2e_cdk_browser';

test('gift-code batches, code orders and downloads through the console pages', { timeout: 180000 }, async (t) => {
  const base = need('OPSDESK_CDK_BASE', DRIVER);
  const password = need('OPSDESK_CDK_PASSWORD', DRIVER);
  const tick = need('OPSDESK_CDK_TICK', DRIVER);
  const { page, shot } = await openBrowser(t, 'opsdesk-cdk-', process.env.OPSDESK_CDK_SHOTS || '',
    { acceptDownloads: true });
  await signIn(page, base, password);

  const made = await page.evaluate(async () => {
    const out = [];
    for (const m of [{ name: 'CDK批次', url: '/system/gm/cdk.html', sort: 50 },
      { name: 'CDK兑换码', url: '/system/gm/cdkcode.html', sort: 51 }]) {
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

  // ---- a batch ----
  await nav.getByText('CDK批次', { exact: true }).click();
  await frame.locator('h2', { hasText: 'CDK批次' }).waitFor();
  await frame.locator('#cdk-grid tbody tr.empty').waitFor();
  await frame.locator('#btn-creatcdk').click();
  await toast('请选择类型');
  await frame.locator('#field-ctype').fill('1');
  await frame.locator('#field-reward').fill('1001#10');
  await frame.locator('#field-title').fill('兑换奖励');
  await frame.locator('#field-contetnt').fill('请查收');
  await frame.locator('#field-channelname').fill('ABCD');
  await frame.locator('#btn-creatcdk').click();
  await toast('长度只允许为3个字符');
  // A refused order keeps what was typed, to be mended; an order that went out empties the form.
  const form = () => frame.locator('.mail-form input, .mail-form textarea').evaluateAll((all) => all.map((i) => i.value));
  assert.deepStrictEqual(await form(), ['1', '1001#10', '兑换奖励', '请查收', 'ABCD']);
  await frame.locator('#field-channelname').fill('ABC');
  await frame.locator('#btn-creatcdk').click();
  await toast('执行完成');
  const batchRow = frame.locator('#cdk-grid tbody tr', { hasText: 'ABC' });
  await batchRow.waitFor();
  assert.match(await batchRow.textContent(), /7.*1001#10.*兑换奖励.*请查收.*ABC.*admin/);
  assert.deepStrictEqual(await form(), ['', '', '', '', '']);
  // A batch order has nothing to do afterwards: no actions column, no empty cell.
  assert.deepStrictEqual(await frame.locator('#cdk-grid thead th').allTextContents(),
    ['批次ID', '类型', '奖励', '邮件标题', '邮件内容', 'CDK标识', '操作人', '时间']);
  assert.strictEqual(await batchRow.locator('td').count(), 8);
  await shot('cdk-batches');

  // ---- codes ----
  await nav.getByText('CDK兑换码', { exact: true }).click();
  await frame.locator('h2', { hasText: 'CDK兑换码' }).waitFor();
  await frame.locator('#cdk-batch option', { hasText: '7（ABC）' }).waitFor({ state: 'attached' });
  const seeded = frame.locator('#cdkcode-grid tbody tr', { hasText: tick });
  await seeded.waitFor();
  await frame.locator('#cdk-batch').selectOption('7');
  await frame.locator('#field-cdknum').fill('5');
  await frame.locator('#btn-creatcdkcode').click();
  await toast('执行完成');
  await frame.locator('#cdkcode-pager', { hasText: '共 2 条' }).waitFor();
  await shot('cdk-codes');

  // The seeded order's link: the codes as a file, the token in the link.
  const link = seeded.locator('a.cdk-download');
  const href = await link.getAttribute('href');
  assert.match(href, new RegExp('^/gm/downloadcdk/' + tick + '\\?token='));
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  assert.match(download.suggestedFilename(), /^CDK_\d+\.txt$/);
  const body = fs.readFileSync(await download.path());
  assert.deepStrictEqual(body, Buffer.from('\xEF\xBB\xBFK1\nK2\n', 'latin1'));
});
