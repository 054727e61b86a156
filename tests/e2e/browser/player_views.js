// The console's player views in Debian's Chromium: look a player up and list who holds an item,
// page through the item log with its audit (the row whose totals do not join is red) and its times
// typed as year-month-day text, read the chat cache (the default server's first channel as the
// page opens), and see the online counts drawn as a bar chart above their table.
//
// The server's default game server ("mongo-port") is 1001; its chat cache holds three lines of
// channel 1 and one of channel 2.
//
// Run by the e2e_player_browser test (tests/e2e/console), which seeds the players, the item log,
// the chat cache and the online counts of server 1001 and starts the server:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { need, openBrowser, signIn } = require('./support.js');

const DRIVER = 'e2e_player_browser';

test('player lookup, item log, chat cache and online counts through the console pages', { timeout: 180000 }, async (t) => {
  const base = need('OPSDESK_CONSOLE_BASE', DRIVER);
  const password = need('OPSDESK_CONSOLE_PASSWORD', DRIVER);
  // The page shows the players' times in its own zone: one that is not the server's UTC+8.
  const { page, shot } = await openBrowser(t, 'opsdesk-player-', process.env.OPSDESK_CONSOLE_SHOTS || '',
    { timezoneId: 'Asia/Tokyo' });
  await signIn(page, base, password);

  // The pages open with the sign-in of the home page.
  const open = async (file, title) => {
    await page.goto(base + '/system/game/' + file);
    await page.locator('h2', { hasText: title }).waitFor();
  };
  const pickServer = async (id) => {
    await page.locator(id + ' option[value="1001"]').waitFor({ state: 'attached' });
    await page.locator(id).selectOption('1001');
  };

  // ---- player lookup and holdings ----
  await open('player.html', '玩家查询');
  await pickServer('#player-server');
  await page.locator('#player-by').selectOption('uid');
  await page.fill('#player-value', '阿狸');
  await page.click('#btn-player');
  const card = page.locator('#player-card');
  await card.locator('[data-key="nickName"]', { hasText: '阿狸' }).waitFor();
  assert.strictEqual(await card.locator('[data-key="id"]').textContent(), '10001');
  // The API's text stays, under the time in the page's local form (UTC+9 here).
  assert.strictEqual(await card.locator('[data-key="createTime"]').textContent(), '2021-03-04 06:06:07');
  assert.strictEqual(await card.locator('[data-key="createTime"]').getAttribute('title'), '2021-03-04 05:06:07.123 +0800 CST');
  await page.locator('#player-by').selectOption('sdkuid');
  await page.fill('#player-value', '99999');
  await page.click('#btn-player');
  await card.locator('p', { hasText: '无角色信息' }).waitFor();

  await page.fill('#holding-uids', '10001#10002#10003');
  await page.fill('#holding-item', '1001');
  await page.click('#btn-holding');
  await page.locator('#holding-grid tbody tr', { hasText: '10002' }).waitFor();
  const holders = await page.locator('#holding-grid tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.children).map((td) => td.textContent).join(' ')));
  assert.deepStrictEqual(holders, ['10002 2 1001 7', '10001 5 1001 5']);
  await shot('player');

  // ---- item log ----
  await open('itemlog.html', '道具日志');
  await pickServer('#itemlog-server');
  await page.fill('#itemlog-uid', '10001');
  await page.fill('#itemlog-item', '1001');
  await page.click('#btn-itemlog');
  await page.locator('#itemlog-pager', { hasText: '共 4 条' }).waitFor();
  const rows = page.locator('#itemlog-grid tbody tr');
  assert.strictEqual(await rows.count(), 4);
  // The third change is followed by a gain that did not start from its total.
  const red = page.locator('#itemlog-grid tbody tr.audit-break');
  assert.strictEqual(await red.count(), 1);
  assert.match(await red.textContent(), /2021-03-04 05:06:09.*Gold Coin.*不衔接/);
  assert.match(await rows.nth(0).textContent(), /Changed by a GM.*衔接/);
  const color = await red.locator('td').first().evaluate((td) => getComputedStyle(td).color);
  assert.strictEqual(color, 'rgb(200, 30, 30)');
  await shot('itemlog');
  // A time span on its own, typed as the other pages' times are (text, not the browser's own form
  // of a date); the page is asked with searchData[0] and searchData[1].
  for (const id of ['#itemlog-from', '#itemlog-to']) {
    assert.deepStrictEqual(await page.locator(id).evaluate((i) => [i.type, i.placeholder]), ['text', '年-月-日 时:分:秒'], id);
  }
  const itemAsks = [];
  const seen = (req) => { if (new URL(req.url()).pathname === '/system/game/getitemloglist') itemAsks.push(new URLSearchParams(req.postData())); };
  page.on('request', seen);
  await page.fill('#itemlog-uid', '');
  await page.fill('#itemlog-item', '');
  await page.fill('#itemlog-from', '2021-03-04 05:06:08');
  await page.fill('#itemlog-to', '2021-03-04 05:06:09');
  await page.click('#btn-itemlog');
  await page.locator('#itemlog-pager', { hasText: '共 1 条' }).waitFor();
  assert.deepStrictEqual([itemAsks[0].get('searchData[0]'), itemAsks[0].get('searchData[1]')], ['2021-03-04 05:06:08', '2021-03-04 05:06:09']);
  // A time that is not year-month-day hour:minute:second is stopped in the page, naming the field.
  await page.fill('#itemlog-to', '2021-3-4 05:06:09');
  await page.click('#btn-itemlog');
  await page.locator('#toast .toast-item', { hasText: '结束时间“2021-3-4 05:06:09”不是日期' }).waitFor();
  assert.strictEqual(await page.locator('#itemlog-to').getAttribute('aria-invalid'), 'true');
  assert.strictEqual(itemAsks.length, 1);
  await shot('itemlog-bad-time');
  // A bare day stands for the whole day: the inputs show the times asked for.
  await page.fill('#itemlog-from', '2021-03-04');
  await page.fill('#itemlog-to', '2021-03-04');
  await page.click('#btn-itemlog');
  await page.locator('#itemlog-pager', { hasText: '共 5 条' }).waitFor();
  assert.deepStrictEqual([await page.inputValue('#itemlog-from'), await page.inputValue('#itemlog-to')],
    ['2021-03-04 00:00:00', '2021-03-04 23:59:59']);
  assert.strictEqual(await page.locator('#itemlog-to').getAttribute('aria-invalid'), null);
  page.off('request', seen);
  await shot('itemlog-days');

  // ---- chat cache ----
  // It opens on the default server's first channel, without a query.
  const chatAsked = page.waitForRequest((req) => new URL(req.url()).pathname === '/system/game/getchatinfolist');
  await open('chat.html', '聊天缓存');
  const opening = new URLSearchParams((await chatAsked).postData());
  assert.deepStrictEqual([opening.get('serverid'), opening.get('ctype')], ['', '']);
  await page.locator('#chat-grid tbody tr', { hasText: '第三句' }).waitFor();
  const said = () => page.locator('#chat-grid tbody tr td:nth-child(6)').allTextContents();
  assert.deepStrictEqual(await said(), ['第三句', '第二句 <b>', '第一句']);
  assert.deepStrictEqual([...new Set(await page.locator('#chat-grid tbody tr td:nth-child(2)').allTextContents())], ['1001']);
  await shot('chat');
  // The other channel, and the server by name, as before.
  await page.fill('#chat-type', '2');
  await page.click('#btn-chat');
  await page.locator('#chat-grid tbody tr', { hasText: '公会频道' }).waitFor();
  await pickServer('#chat-server');
  await page.fill('#chat-type', '');
  await page.click('#btn-chat');
  await page.locator('#chat-grid tbody tr', { hasText: '第三句' }).waitFor();
  assert.deepStrictEqual(await said(), ['第三句', '第二句 <b>', '第一句']);

  // ---- online counts ----
  await open('online.html', '在线人数');
  await page.locator('#online-grid tbody tr', { hasText: '一区' }).waitFor();
  assert.deepStrictEqual(await page.locator('#online-grid tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.children).map((td) => td.textContent).join(' '))), ['二区 45', '一区 120']);
  // The chart draws the figures of the table.
  await page.locator('#online-chart canvas').waitFor();
  const drawn = await page.evaluate(() => {
    const chart = echarts.getInstanceByDom(document.getElementById('online-chart'));
    const o = chart.getOption();
    return { names: o.xAxis[0].data, values: o.series[0].data };
  });
  assert.deepStrictEqual(drawn, { names: ['二区', '一区'], values: [45, 120] });
  await shot('online');
});
