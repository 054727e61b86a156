// The daily view, the recharge table and the payment flow in Debian's Chromium: each chart draws
// the figures of its table, the recharge table narrows to a range of days and to one game server,
// shows its rates as percentages and its amounts with two decimals, and scrolls inside its own
// box; the payment flow shows its amounts with two decimals, filters by player and by the server
// chosen in its picker, and pages.
//
// Run by the e2e_stats_browser test (tests/e2e/console), which seeds registrations and logins of
// 2024-03-01 and 2024-03-02 (UTC+8), the nightly recharge figures of both days and five orders,
// the last of game server 1001 (the register's server 1), the others of "1":
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openBrowser, signIn } = require('./support.js');

const DRIVER = 'e2e_stats_browser';

test('daily figures, recharge table and payment flow through the console pages', { timeout: 180000 }, async (t) => {
  const base = need('OPSDESK_CONSOLE_BASE', DRIVER);
  const password = need('OPSDESK_CONSOLE_PASSWORD', DRIVER);
  const { page, shot } = await openBrowser(t, 'opsdesk-stats-', process.env.OPSDESK_CONSOLE_SHOTS || '');
  await signIn(page, base, password);

  const rowsOf = (grid) => page.locator(grid + ' tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.children).map((td) => td.textContent)));
  // What the chart in the node draws: the x axis and each series' name and figures.
  const drawn = (id) => page.evaluate((nodeId) => {
    const o = echarts.getInstanceByDom(document.getElementById(nodeId)).getOption();
    return { days: o.xAxis[0].data, series: o.series.map((s) => [s.name, s.data]) };
  }, id);

  // ---- daily registrations and logins ----
  await page.goto(base + '/system/game/daily.html');
  await page.locator('#daily-grid tbody tr', { hasText: '2024-03-02' }).waitFor();
  assert.deepStrictEqual(await rowsOf('#daily-grid'), [['2024-03-01', '2', '3'], ['2024-03-02', '1', '1']]);
  await page.locator('#daily-chart canvas').waitFor();
  assert.deepStrictEqual(await drawn('daily-chart'), {
    days: ['2024-03-01', '2024-03-02'], series: [['注册', [2, 1]], ['登录', [3, 1]]]
  });
  await shot('daily');

  // ---- the recharge table ----
  await page.goto(base + '/system/game/recharge.html');
  await page.locator('#recharge-grid tbody tr', { hasText: '2024-03-02' }).waitFor();
  // The amounts with two decimals; the chart draws the answer's numbers.
  const days = (await rowsOf('#recharge-grid')).map((r) => [r[0], r[1], r[2]]);
  assert.deepStrictEqual(days, [['2024-03-01', '2', '15.00'], ['2024-03-02', '1', '6.00']]);
  await page.locator('#recharge-chart canvas').waitFor();
  assert.deepStrictEqual(await drawn('recharge-chart'), {
    days: ['2024-03-01', '2024-03-02'], series: [['付费金额', [15, 6]], ['付费人数', [2, 1]]]
  });
  // The payer counts have their own axis, so they are not flattened by the amounts.
  assert.deepStrictEqual(await page.evaluate(() => {
    const o = echarts.getInstanceByDom(document.getElementById('recharge-chart')).getOption();
    return { axes: o.yAxis.map((a) => a.name), on: o.series.map((s) => s.yAxisIndex) };
  }), { axes: ['金额（元）', '人数'], on: [0, 1] });
  assert.strictEqual(await page.locator('h2').textContent(), '充值统计');

  // The 22 columns are wider than the page: they scroll inside their box, the page itself does
  // not, and the day column stays in place while the others move.
  const layout = await page.evaluate(() => {
    const box = document.getElementById('recharge-grid-box');
    const wide = { table: document.getElementById('recharge-grid').scrollWidth, box: box.clientWidth };
    const page = { width: document.documentElement.scrollWidth, view: window.innerWidth };
    const heads = () => Array.from(box.querySelectorAll('thead th')).slice(0, 2).map((th) => Math.round(th.getBoundingClientRect().left));
    const before = heads();
    box.scrollLeft = 600;
    const after = heads();
    const filters = document.querySelector('.filters').getBoundingClientRect();
    return { wide, page, before, after, boxLeft: Math.round(box.getBoundingClientRect().left), filtersLeft: filters.left };
  });
  assert.ok(layout.wide.table > layout.wide.box + 600, JSON.stringify(layout));
  assert.ok(layout.page.width <= layout.page.view, JSON.stringify(layout));
  assert.deepStrictEqual(layout.after[0], layout.before[0], JSON.stringify(layout));
  assert.strictEqual(layout.after[0], layout.boxLeft);
  assert.strictEqual(layout.after[1], layout.before[1] - 600);
  assert.ok(layout.filtersLeft >= 0);
  await shot('recharge-scrolled');
  await page.evaluate(() => { document.getElementById('recharge-grid-box').scrollLeft = 0; });
  await page.fill('#recharge-from', '2024-03-02');
  await page.fill('#recharge-to', '2024-03-02');
  await page.click('#recharge-search');
  await page.locator('#recharge-grid tbody tr', { hasText: '2024-03-01' }).waitFor({ state: 'detached' });
  assert.deepStrictEqual(await drawn('recharge-chart'), {
    days: ['2024-03-02'], series: [['付费金额', [6]], ['付费人数', [1]]]
  });
  await shot('recharge');

  // One server: the picker offers the game's own server id (1001), not the register's record id
  // (1), and its figures show. Its rates come as unrounded texts and "+Inf" where no player
  // registered: shown with two decimals and a percent sign, and "–"; the API's text stays.
  await page.locator('#recharge-server option[value="1001"]').waitFor({ state: 'attached' });
  assert.strictEqual(await page.locator('#recharge-server option[value="1"]').count(), 0);
  await page.selectOption('#recharge-server', '1001');
  await page.fill('#recharge-from', '');
  await page.fill('#recharge-to', '');
  await page.click('#recharge-search');
  await page.locator('#recharge-grid tbody tr', { hasText: '2024-03-05' }).waitFor();
  assert.deepStrictEqual(await rowsOf('#recharge-grid'), [[
    '2024-03-05', '3', '10.00', '4', '1', '3.00', '2', '7.00', '0', '7', '0', '7',
    '–', '42.86%', '3.33', '28.57%', '–', '1.00', '1.43', '0', '0.00', '0'
  ]]);
  const sent = await page.evaluate(async () => {
    const r = await Admin.call('/system/game/getrechargestatisticslist', { page: 1, rows: 20, serverid: '1001' });
    const row = r.data.rows[0];
    return [row.newrate, row.loginrate, row.arppu, row.rechargeamount, row.newrechargeamount, row.oldrechargeamount];
  });
  assert.deepStrictEqual(sent, ['+Inf', '42.857142857142854', '3.3333333333333335', 10, 3, 7]);
  await shot('recharge-server');

  // ---- the payment flow ----
  await page.goto(base + '/system/game/payflow.html');
  await page.locator('#flow-grid tbody tr', { hasText: 'bill-5' }).waitFor();
  const bills = async () => (await rowsOf('#flow-grid')).map((r) => r[0] + ' ' + r[4]);
  assert.deepStrictEqual(await bills(), ['bill-1 10.00', 'bill-2 5.00', 'bill-3 6.00', 'bill-4 0.05', 'bill-5 19.99']);
  // The API's numbers stay as they are.
  assert.deepStrictEqual(await page.evaluate(async () => {
    const r = await Admin.call('/system/game/rechargeflow', { page: 1, rows: 20 });
    return r.data.rows.map((row) => row.money);
  }), [10, 5, 6, 0.05, 19.99]);
  // The payment and handling states in words, not as 1.
  assert.deepStrictEqual([...new Set((await rowsOf('#flow-grid')).map((r) => r[5] + ' ' + r[6]))], ['已支付 已处理']);
  await page.fill('#flow-uid', '2001');
  await page.click('#flow-search');
  await page.locator('#flow-grid tbody tr', { hasText: 'bill-2' }).waitFor({ state: 'detached' });
  assert.deepStrictEqual(await bills(), ['bill-1 10.00', 'bill-3 6.00']);
  assert.match(await page.locator('.pager-info').textContent(), /共 2 条/);
  await shot('payflow');

  // The server is chosen in the picker of every other page, by the game's own server id, which
  // the orders carry as their region.
  assert.strictEqual(await page.locator('#flow-server').evaluate((s) => s.tagName), 'SELECT');
  await page.locator('#flow-server option[value="1001"]').waitFor({ state: 'attached' });
  assert.deepStrictEqual(await page.locator('#flow-server option').allTextContents(), ['全部区服', '一服（1001）']);
  await page.fill('#flow-uid', '');
  await page.selectOption('#flow-server', '1001');
  const asked = page.waitForRequest((req) => new URL(req.url()).pathname === '/system/game/rechargeflow');
  await page.click('#flow-search');
  assert.strictEqual(new URLSearchParams((await asked).postData()).get('serverid'), '1001');
  await page.locator('#flow-grid tbody tr', { hasText: 'bill-1' }).waitFor({ state: 'detached' });
  assert.deepStrictEqual(await bills(), ['bill-5 19.99']);
  assert.strictEqual((await rowsOf('#flow-grid'))[0][2], '1001');
  await shot('payflow-server');
});
