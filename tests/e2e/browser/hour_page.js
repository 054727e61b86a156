// The hourly page in Debian's Chromium: the chart of each day's 24 hourly figures above the table,
// for registrations and logins, over all servers and for one server.
//
// Run by the e2e_hour_browser test (tests/e2e/console), which starts the server on a private
// MongoDB database holding the hourly figures of 2024-03-01 and 2024-03-02 (all servers and game
// server "7", registered as 一区) and the day's registration and login records:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openConsole } = require('./support.js');

// The 24 hours of a day with the figures given ({hour: figure}), the rest empty (null).
const day = (figures) => Array.from({ length: 24 }, (_, h) => (h in figures ? figures[h] : null));
// A table row: the day, its 24 hours, its accounts and players.
const row = (creatday, figures, accounts, players) =>
  [creatday, ...day(figures).map((v) => (v === null ? '' : String(v))), String(accounts), String(players)];

test('hourly figures through the console page', { timeout: 180000 }, async (t) => {
  const { nav, frame, shot } = await openConsole(t, {
    base: need('OPSDESK_CONSOLE_BASE'),
    password: need('OPSDESK_CONSOLE_PASSWORD'),
    menus: [{ name: '每小时注册登录', url: '/system/game/hour.html', sort: 38 }],
    shots: process.env.OPSDESK_CONSOLE_SHOTS || ''
  });
  await nav.getByText('每小时注册登录', { exact: true }).click();
  await frame.locator('#hour-grid tbody tr.empty').waitFor();  // the default 16 days hold nothing

  const cells = async () => frame.locator('#hour-grid tbody tr').evaluateAll((rows) =>
    rows.map((r) => Array.from(r.querySelectorAll('td')).map((td) => td.textContent)));
  // What the chart holds: the x axis, the legend and each line's name and points.
  const drawn = async () => {
    await frame.locator('#hour-chart canvas').waitFor();
    return frame.locator('#hour-chart').evaluate((node) => {
      const o = echarts.getInstanceByDom(node).getOption();
      return {
        hours: o.xAxis[0].data,
        legend: o.legend[0].data,
        lines: o.series.map((s) => ({ name: s.name, type: s.type, data: s.data }))
      };
    });
  };
  const hours = Array.from({ length: 24 }, (_, h) => String(h));
  // The points the chart has drawn: for each line, every hour whose symbol stands where the hour
  // and its figure place it, with that figure ({hour: figure}).
  const plotted = async () => frame.locator('#hour-chart').evaluate((node) => {
    const chart = echarts.getInstanceByDom(node);
    return chart.getOption().series.map((s, i) => {
      const data = chart.getModel().getSeriesByIndex(i).getData();
      const points = {};
      s.data.forEach((v, h) => {
        const el = data.getItemGraphicEl(h);
        if (!el) return;
        const [x, y] = chart.convertToPixel({ seriesIndex: i }, [h, v]);
        if (Math.abs(el.x - x) < 0.5 && Math.abs(el.y - y) < 0.5) points[h] = v;
      });
      return { name: s.name, points };
    });
  });
  // The chart animates a change of its lines: what it plots once the animation has ended.
  const plotsOnceSettled = async (expected) => {
    let got;
    for (let i = 0; i < 50; i++) {
      got = await plotted();
      if (JSON.stringify(got) === JSON.stringify(expected)) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepStrictEqual(got, expected);
  };

  await frame.locator('#hour-from').fill('2024-03-01');
  await frame.locator('#hour-to').fill('2024-03-02');
  await frame.locator('#hour-search').click();
  await frame.locator('#hour-grid tbody tr', { hasText: '2024-03-01' }).waitFor();
  assert.deepStrictEqual(await cells(), [
    row('2024-03-02', { 1: 4, 23: 2 }, 0, 0),
    row('2024-03-01', { 0: 3, 5: 7 }, 2, 3)
  ]);
  assert.deepStrictEqual(await drawn(), {
    hours,
    legend: ['2024-03-01', '2024-03-02'],
    lines: [
      { name: '2024-03-01', type: 'line', data: day({ 0: 3, 5: 7 }) },
      { name: '2024-03-02', type: 'line', data: day({ 1: 4, 23: 2 }) }
    ]
  });
  await plotsOnceSettled([
    { name: '2024-03-01', points: { 0: 3, 5: 7 } },
    { name: '2024-03-02', points: { 1: 4, 23: 2 } }
  ]);
  await shot('hour-registrations');

  await frame.locator('#hour-kind').selectOption('hourlogin');
  await frame.locator('#hour-grid tbody tr', { hasText: '9' }).waitFor();
  assert.deepStrictEqual(await cells(), [row('2024-03-02', { 10: 9 }, 1, 1)]);
  assert.deepStrictEqual((await drawn()).lines,
    [{ name: '2024-03-02', type: 'line', data: day({ 10: 9 }) }]);
  await plotsOnceSettled([{ name: '2024-03-02', points: { 10: 9 } }]);

  await frame.locator('#hour-server option', { hasText: '一区（7）' }).waitFor({ state: 'attached' });
  await frame.locator('#hour-kind').selectOption('hour');
  await frame.locator('#hour-grid tbody tr', { hasText: '2024-03-02' }).waitFor();
  await frame.locator('#hour-server').selectOption('7');
  await frame.locator('#hour-grid tbody tr', { hasText: '2024-03-02' }).waitFor({ state: 'detached' });
  assert.deepStrictEqual(await cells(), [row('2024-03-01', { 0: 1 }, 1, 1)]);
  assert.deepStrictEqual((await drawn()).lines,
    [{ name: '2024-03-01', type: 'line', data: day({ 0: 1 }) }]);
  await plotsOnceSettled([{ name: '2024-03-01', points: { 0: 1 } }]);
  await shot('hour-server');

  // Sixteen days, each line in a colour of its own (the chart's own palette repeats after nine).
  await frame.locator('#hour-server').selectOption('');
  await frame.locator('#hour-grid tbody tr', { hasText: '2024-03-02' }).waitFor();
  await frame.locator('#hour-from').fill('2024-04-01');
  await frame.locator('#hour-to').fill('2024-04-16');
  await frame.locator('#hour-search').click();
  await frame.locator('#hour-grid tbody tr', { hasText: '2024-04-16' }).waitFor();
  assert.strictEqual(await frame.locator('#hour-grid tbody tr').count(), 16);
  const colours = await frame.locator('#hour-chart').evaluate((node) => {
    const chart = echarts.getInstanceByDom(node);
    return chart.getOption().series.map((s, i) => {
      const style = chart.getModel().getSeriesByIndex(i).getData().getVisual('style');
      return style.stroke || style.fill;
    });
  });
  assert.strictEqual(colours.length, 16);
  assert.strictEqual(new Set(colours).size, 16, JSON.stringify(colours));
  await shot('hour-sixteen');
});
