// The retention page in Debian's Chromium: the table by registration day with the rate beside each
// count, for retention and paying retention, over all servers and for one server, and above it the
// chart of the rates by day offset, one line per day shown, as the lifetime-value page draws.
//
// Run by the e2e_retention_browser test (tests/e2e/console), which starts the server on a private
// MongoDB database holding the statistics records of 2024-03-01 and 2024-03-02 (all servers and
// game server "7", registered as 一区):
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openConsole } = require('./support.js');

test('retention by registration day through the console page', { timeout: 180000 }, async (t) => {
  const { nav, frame, shot } = await openConsole(t, {
    base: need('OPSDESK_CONSOLE_BASE'),
    password: need('OPSDESK_CONSOLE_PASSWORD'),
    menus: [{ name: '留存统计', url: '/system/game/retention.html', sort: 40 }],
    shots: process.env.OPSDESK_CONSOLE_SHOTS || ''
  });
  await nav.getByText('留存统计', { exact: true }).click();
  await frame.locator('#retention-grid').waitFor();  // the default week (no records there)

  const cells = async () => frame.locator('#retention-grid tbody tr').evaluateAll((rows) =>
    rows.map((r) => Array.from(r.querySelectorAll('td')).map((td) => td.textContent)));
  // What the chart draws: the offsets, the value axis' name and each day's line.
  const drawn = () => frame.locator('#retention-chart').evaluate((node) => {
    const o = echarts.getInstanceByDom(node).getOption();
    return { offsets: o.xAxis[0].data, axis: o.yAxis[0].name, lines: o.series.map((s) => [s.name, s.type, s.data]) };
  });
  const search = async () => {
    const before = await frame.locator('#retention-grid').elementHandle();
    await frame.locator('#retention-search').click();
    await before.waitForElementState('hidden');  // the new table replaces the old one
    await frame.locator('#retention-grid').waitFor();
  };

  await frame.locator('#retention-from').fill('2024-03-01');
  await frame.locator('#retention-to').fill('2024-03-02');
  await search();
  assert.deepStrictEqual(await frame.locator('#retention-grid thead th').allTextContents(),
    ['注册日期', '新增', 'day0', 'day1']);
  assert.deepStrictEqual(await cells(), [
    ['2024-03-02', '8', '4（50.00%）', ''],
    ['2024-03-01', '10', '6（60.00%）', '3（30.00%）']
  ]);
  await frame.locator('#retention-chart canvas').waitFor();
  // Above the table, as on the lifetime-value page; a day without a figure at an offset is a gap.
  assert.ok(await frame.locator('#retention-chart + #retention-table').count() === 1);
  assert.deepStrictEqual(await drawn(), {
    offsets: ['day0', 'day1'], axis: '留存率（%）',
    lines: [['2024-03-01', 'line', [60, 30]], ['2024-03-02', 'line', [50, null]]]
  });
  await shot('retention-all');

  await frame.locator('#retention-kind').selectOption('payliucun');
  await frame.locator('#retention-grid tbody tr', { hasText: '1（10.00%）' }).waitFor();
  assert.deepStrictEqual(await cells(), [
    ['2024-03-02', '8', '0（0.00%）', ''],
    ['2024-03-01', '10', '2（20.00%）', '1（10.00%）']
  ]);
  assert.deepStrictEqual(await drawn(), {
    offsets: ['day0', 'day1'], axis: '付费留存率（%）',
    lines: [['2024-03-01', 'line', [20, 10]], ['2024-03-02', 'line', [0, null]]]
  });

  await frame.locator('#retention-server option', { hasText: '一区（7）' }).waitFor({ state: 'attached' });
  await frame.locator('#retention-kind').selectOption('liucun');
  await frame.locator('#retention-server').selectOption('7');
  await frame.locator('#retention-grid tbody tr', { hasText: '2（66.67%）' }).waitFor();
  assert.deepStrictEqual(await cells(), [
    ['2024-03-02', '', ''],
    ['2024-03-01', '3', '2（66.67%）']
  ]);
  assert.deepStrictEqual((await drawn()).lines, [['2024-03-01', 'line', [66.67]], ['2024-03-02', 'line', [null]]]);
  await shot('retention-server');
});
