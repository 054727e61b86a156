// The lifetime-value page and the level and VIP spread pages in Debian's Chromium: the value table
// by registration day with the running sum beside each amount and the cumulative value drawn per
// registration day, and the two spreads of one server drawn as bar charts above their tables.
//
// Run by the e2e_ltv_browser test (tests/e2e/console), which starts the server on a private
// MongoDB database holding the lifetime-value records of 2024-03-01 and 2024-03-02 (all servers
// and game server "7", registered as 一区) and the player documents of server 7:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openConsole } = require('./support.js');

test('lifetime value and the player spreads through the console pages', { timeout: 180000 }, async (t) => {
  const { nav, frame, shot } = await openConsole(t, {
    base: need('OPSDESK_CONSOLE_BASE'),
    password: need('OPSDESK_CONSOLE_PASSWORD'),
    menus: [
      { name: 'LTV统计', url: '/system/game/ltv.html', sort: 41 },
      { name: '等级分布', url: '/system/game/lv.html', sort: 15 },
      { name: 'VIP分布', url: '/system/game/vip.html', sort: 16 }
    ],
    shots: process.env.OPSDESK_CONSOLE_SHOTS || ''
  });
  const cells = async (grid) => frame.locator(grid + ' tbody tr').evaluateAll((rows) =>
    rows.map((r) => Array.from(r.querySelectorAll('td')).map((td) => td.textContent)));
  const drawn = async (id) => frame.locator(id).evaluate((node) => {
    const o = echarts.getInstanceByDom(node).getOption();
    return { x: o.xAxis[0].data, y: o.series[0].data, type: o.series[0].type };
  });

  // ---- lifetime value ----
  await nav.getByText('LTV统计', { exact: true }).click();
  await frame.locator('#ltv-grid').waitFor();  // the default thirty days (no records there)
  const search = async () => {
    const before = await frame.locator('#ltv-grid').elementHandle();
    await frame.locator('#ltv-search').click();
    await before.waitForElementState('hidden');  // the new table replaces the old one
    await frame.locator('#ltv-grid').waitFor();
  };
  await frame.locator('#ltv-from').fill('2024-03-01');
  await frame.locator('#ltv-to').fill('2024-03-02');
  await search();
  assert.deepStrictEqual(await frame.locator('#ltv-grid thead th').allTextContents(),
    ['注册日期', '新增', 'day0', 'day1', 'day2']);
  assert.deepStrictEqual(await cells('#ltv-grid'), [
    ['2024-03-02', '8', '0.50（累计 0.50）', '', ''],
    ['2024-03-01', '10', '1.00（累计 1.00）', '2.50（累计 3.50）', '0.00（累计 3.50）']
  ]);
  await frame.locator('#ltv-chart canvas').waitFor();
  assert.deepStrictEqual(await drawn('#ltv-chart'), { x: ['2024-03-01', '2024-03-02'], y: [3.5, 0.5], type: 'line' });
  await shot('ltv-all');

  // A day without records is a gap in the line, not a value of 0.
  await frame.locator('#ltv-to').fill('2024-03-03');
  await search();
  assert.deepStrictEqual((await cells('#ltv-grid')).map((r) => r[0]), ['2024-03-03', '2024-03-02', '2024-03-01']);
  assert.deepStrictEqual(await drawn('#ltv-chart'), { x: ['2024-03-01', '2024-03-02', '2024-03-03'], y: [3.5, 0.5, null], type: 'line' });
  await frame.locator('#ltv-to').fill('2024-03-02');
  await search();

  await frame.locator('#ltv-server option', { hasText: '一区（7）' }).waitFor({ state: 'attached' });
  await frame.locator('#ltv-server').selectOption('7');
  await frame.locator('#ltv-grid tbody tr', { hasText: '12.00' }).waitFor();
  assert.deepStrictEqual(await cells('#ltv-grid'), [
    ['2024-03-02', '', ''],
    ['2024-03-01', '3', '12.00（累计 12.00）']
  ]);
  await shot('ltv-server');

  // ---- the spreads of server 7: the register's only server, taken without a choice ----
  for (const s of [
    { menu: '等级分布', name: 'lv', rows: [['无', '1'], ['1', '2'], ['3', '1']], x: ['无', '1', '3'], y: [1, 2, 1] },
    { menu: 'VIP分布', name: 'vip', rows: [['0', '3'], ['4', '1']], x: ['0', '4'], y: [3, 1] }
  ]) {
    await nav.getByText(s.menu, { exact: true }).click();
    await frame.locator('#' + s.name + '-grid tbody tr', { hasText: s.rows[0][0] }).waitFor();
    assert.strictEqual(await frame.locator('#' + s.name + '-server').inputValue(), '7', s.menu);
    assert.deepStrictEqual(await cells('#' + s.name + '-grid'), s.rows, s.menu);
    await frame.locator('#' + s.name + '-chart canvas').waitFor();
    assert.deepStrictEqual(await drawn('#' + s.name + '-chart'), { x: s.x, y: s.y, type: 'bar' }, s.menu);
    await shot(s.name);
  }
});
