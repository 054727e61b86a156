// What every page does for the operator whatever its figures, in Debian's Chromium: a page the
// operator was not granted says so in place of its content; a long name is cut in pickers and
// table cells (the whole name as the tooltip) and keeps the page within the window; the date
// inputs of the statistics views show the days the table was asked for; a text longer than its
// column is stopped in the form with the field named; the daily view says its days are UTC+8 days.
//
// Run by the e2e_pages_browser test (tests/e2e/console), which registers server 1 (game server id
// 1001) under a name of 10,000 characters and server 2 ("二区", 1002); the operator "ad_min"
// (password "pw2") is no administrator and holds no role at first:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
//   OPSDESK_CONSOLE_SHOTS     optional: a directory for screenshots
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { need, openBrowser } = require('./support.js');

const DRIVER = 'e2e_pages_browser';
const LONG_NAME = '超长区服名'.repeat(2000);

async function signInAs(page, base, username, password) {
  await page.goto(base + '/');
  await page.fill('#username', username);
  await page.fill('#passwd', password);
  await page.click('#login-submit');
  await page.waitForURL(base + '/main.html');
}

// The API paths the page asked for while run() ran.
async function asked(page, run) {
  const paths = [];
  const seen = (req) => { if (req.method() === 'POST') paths.push(new URL(req.url()).pathname); };
  page.on('request', seen);
  try { await run(); } finally { page.off('request', seen); }
  return paths;
}

// The answer to the next request for pathname.
function answered(page, pathname) {
  return page.waitForResponse((res) => new URL(res.url()).pathname === pathname);
}

// The values of each request to pathname that the page sent while run() ran.
async function sent(page, pathname, run) {
  const out = [];
  const seen = (req) => {
    if (new URL(req.url()).pathname === pathname) out.push(Object.fromEntries(new URLSearchParams(req.postData() || '')));
  };
  page.on('request', seen);
  try { await run(); } finally { page.off('request', seen); }
  return out;
}

// The values of the requests to pathname that the page sent while act() ran and the first of
// them was answered.
function sentAnswered(page, pathname, act) {
  return sent(page, pathname, async () => {
    const done = answered(page, pathname);
    await act();
    await done;
  });
}

// The local day offset days from today, year-month-day (the browser runs in this process's zone).
function dayText(offset) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  const two = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
}

// The length of every VARCHAR column of the schema: { table: { column: length } }.
function varcharColumns() {
  const sql = fs.readFileSync(path.resolve(__dirname, '../../../sql/schema.sql'), 'utf8');
  const out = {};
  for (const m of sql.matchAll(/CREATE TABLE IF NOT EXISTS (\w+) \(([\s\S]*?)\n\) ENGINE/g)) {
    out[m[1]] = {};
    for (const c of m[2].matchAll(/^\s*`?(\w+)`? VARCHAR\((\d+)\)/gm)) out[m[1]][c[1]] = Number(c[2]);
  }
  return out;
}

const base = () => need('OPSDESK_CONSOLE_BASE', DRIVER);
const shots = process.env.OPSDESK_CONSOLE_SHOTS || '';

// A browser with "admin" signed in.
async function asAdmin(t) {
  const opened = await openBrowser(t, 'opsdesk-pages-', shots);
  await signInAs(opened.page, base(), 'admin', need('OPSDESK_CONSOLE_PASSWORD', DRIVER));
  return opened;
}

test('a page the operator was not granted says so in place of its content', { timeout: 120000 }, async (t) => {
  const { page } = await asAdmin(t);
  // "ad_min" gets one role that grants the mail page only.
  const granted = await page.evaluate(async () => {
    const menu = await Admin.call('/system/menu/save', { name: '邮件管理', url: '/system/gm/mail.html', parentId: 0, type: 1, sort: 1, enable: 1 });
    const menus = await Admin.call('/system/menu/list');
    const mailMenu = menus.data.find((m) => m.url === '/system/gm/mail.html');
    const role = await Admin.call('/system/role/save', { name: '邮件员', sort: 1, enable: 1, menus: String(mailMenu.id) });
    const roles = await Admin.call('/system/role/list');
    const mailRole = roles.data.find((r) => r.name === '邮件员');
    const linked = await Admin.call('/system/user/rolesave', { userid: 2, roleids: String(mailRole.id) });
    return [menu.code, role.code, linked.code];
  });
  assert.deepStrictEqual(granted, [0, 0, 0]);

  const other = await openBrowser(t, 'opsdesk-pages-op-', shots);
  const op = other.page;
  await signInAs(op, base(), 'ad_min', 'pw2');
  await op.locator('#menu').getByText('邮件管理', { exact: true }).waitFor();
  // opens: what the page asks when it opens; own: a route of the page alone. The player page's
  // server list is open to the mail page's operator too, so that page would look live.
  for (const p of [
    { url: '/system/game/recharge.html', title: '充值统计', opens: '/system/game/getrechargestatisticslist', own: '/system/game/getrechargestatisticslist' },
    { url: '/system/user/index', title: '用户管理', opens: '/system/user/page', own: '/system/user/page' },
    { url: '/system/game/player.html', title: '玩家查询', opens: '/system/game/getserverlist', own: '/system/game/playerinfo' }
  ]) {
    const paths = await asked(op, async () => {
      await op.goto(base() + p.url);
      await op.locator('#page-refused').waitFor();
    });
    assert.strictEqual(await op.locator('#page-refused h2').textContent(), '没有权限', p.url);
    assert.match(await op.locator('#page-refused').textContent(), new RegExp('没有被授予“' + p.title + '”页面'), p.url);
    // The notice stands in place of the page: no table, no picker, no toast, none of its calls.
    assert.strictEqual(await op.locator('table, select, #toast .toast-item').count(), 0, p.url);
    assert.ok(!paths.includes(p.opens), p.url + ' asked ' + paths.join(' '));
    // The API's answer stays the refusal.
    const answer = await op.evaluate((own) => Admin.call(own, {}), p.own);
    assert.deepStrictEqual(answer, { code: -1, msg: '没有权限', data: '' }, p.url);
    if (p.url.endsWith('recharge.html')) await other.shot('refused-recharge');
  }
  // The page it was granted opens as usual, also inside the home page's frame.
  await op.goto(base() + '/system/gm/mail.html');
  await op.locator('h2', { hasText: '邮件管理' }).waitFor();
  await op.locator('#mail-grid').waitFor();
  assert.strictEqual(await op.locator('#page-refused').count(), 0);
  await op.goto(base() + '/main.html');
  await op.locator('#menu').getByText('邮件管理', { exact: true }).click();
  await op.frameLocator('#main-frame').locator('#mail-grid').waitFor();
  await other.shot('granted-mail');
});

test('a long server name is cut in the picker and the table and keeps the mail page in the window', { timeout: 120000 }, async (t) => {
  const { page, shot } = await asAdmin(t);
  // A mail log that names the long-named server, as the mail page saves it.
  const saved = await page.evaluate(() => Admin.call('/system/gm/savemaillog',
    { serverid: '1', userid: '10001', param: '1001,10', title: '补偿', content: '维护补偿', cmdStr: 'sendmail' }));
  assert.strictEqual(saved.code, 0, JSON.stringify(saved));
  await page.goto(base() + '/system/gm/mail.html');
  await page.locator('#mail-server option[value="1"]').waitFor({ state: 'attached' });
  await page.locator('#mail-grid tbody tr:not(.empty)').first().waitFor();
  const option = await page.locator('#mail-server option[value="1"]').evaluate((o) => ({ text: o.text, title: o.title }));
  assert.strictEqual(option.text, LONG_NAME.slice(0, 24) + '…（1）');
  assert.strictEqual(option.title, LONG_NAME + '（1）');
  // A short name is shown as it is, without a tooltip.
  assert.deepStrictEqual(await page.locator('#mail-server option[value="2"]').evaluate((o) => [o.text, o.title]), ['二区（2）', '']);
  await page.selectOption('#mail-server', '1');
  assert.strictEqual(await page.locator('#mail-server').getAttribute('title'), LONG_NAME + '（1）');
  const cell = page.locator('#mail-grid tbody tr').first().locator('td').nth(2);  // after the check box and the player
  assert.strictEqual(await cell.textContent(), LONG_NAME.slice(0, 40) + '…');
  assert.strictEqual(await cell.getAttribute('title'), LONG_NAME);
  const width = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, view: window.innerWidth }));
  assert.ok(width.page <= width.view, JSON.stringify(width));
  await shot('long-name-mail');

  // The register's own table and a server's detail, where the name is shown whole, wrapped.
  await page.goto(base() + '/system/game/server.html');
  await page.locator('#grid tbody tr[data-id="1"]').waitFor();
  await page.locator('#grid tbody tr[data-id="1"]').getByRole('button', { name: '详情' }).click();
  await page.locator('#server-detail [data-key="name"]').waitFor();
  assert.strictEqual(await page.locator('#server-detail [data-key="name"]').textContent(), LONG_NAME);
  const inWindow = await page.evaluate(() => {
    const box = document.querySelector('.modal').getBoundingClientRect();
    return { page: document.documentElement.scrollWidth, view: window.innerWidth, right: box.right };
  });
  assert.ok(inWindow.page <= inWindow.view && inWindow.right <= inWindow.view, JSON.stringify(inWindow));
  await shot('long-name-server');
});

test('the date inputs of the statistics views show the days that were asked for', { timeout: 120000 }, async (t) => {
  const { page, shot } = await asAdmin(t);
  // The recharge table and the payment flow list every day without a range: the inputs say so.
  let calls = await sentAnswered(page, '/system/game/getrechargestatisticslist', () => page.goto(base() + '/system/game/recharge.html'));
  assert.deepStrictEqual(calls.map((c) => c.searchData), [undefined]);
  for (const id of ['#recharge-from', '#recharge-to']) {
    assert.deepStrictEqual(await page.locator(id).evaluate((i) => [i.value, i.placeholder]), ['', '不限'], id);
  }
  // Only one bound is not a range: said, and nothing is asked.
  await page.fill('#recharge-from', '2024-03-01');
  calls = await sent(page, '/system/game/getrechargestatisticslist', async () => {
    await page.click('#recharge-search');
    await page.locator('#toast .toast-item', { hasText: '请同时填写开始和结束日期' }).waitFor();
  });
  assert.deepStrictEqual(calls, []);
  await page.fill('#recharge-to', '2024-03-31');
  calls = await sentAnswered(page, '/system/game/getrechargestatisticslist', () => page.click('#recharge-search'));
  assert.deepStrictEqual(calls.map((c) => JSON.parse(c.searchData)), [{ 0: '2024-03-01', 1: '2024-03-31' }]);
  await shot('recharge-days');

  // The payment flow: a bare day stands for the whole day, and the inputs show the times asked for.
  const flowOpened = answered(page, '/system/game/rechargeflow');
  await page.goto(base() + '/system/game/payflow.html');
  await flowOpened;
  assert.deepStrictEqual(await page.locator('#flow-from').evaluate((i) => [i.value, i.placeholder]), ['', '不限']);
  await page.fill('#flow-from', '2024-03-01');
  await page.fill('#flow-to', '2024-03-02');
  calls = await sentAnswered(page, '/system/game/rechargeflow', () => page.click('#flow-search'));
  assert.deepStrictEqual(calls.map((c) => JSON.parse(c.searchData)), [{ 0: '2024-03-01 00:00:00', 1: '2024-03-02 23:59:59' }]);
  assert.deepStrictEqual([await page.inputValue('#flow-from'), await page.inputValue('#flow-to')],
    ['2024-03-01 00:00:00', '2024-03-02 23:59:59']);

  // Retention and lifetime value: the server walks its own default days (the last week, the last
  // thirty days); the inputs show the days the table holds, and a change of server asks for the
  // default days again.
  for (const v of [{ name: 'retention', file: 'retention.html', path: '/system/game/liucun', days: 7 },
    { name: 'ltv', file: 'ltv.html', path: '/system/game/getltvlist', days: 30 }]) {
    calls = await sent(page, v.path, async () => {
      await page.goto(base() + '/system/game/' + v.file);
      await page.locator('#' + v.name + '-grid tbody tr').first().waitFor();
      await page.waitForFunction((id) => document.getElementById(id).value !== '', v.name + '-from');
    });
    assert.deepStrictEqual(calls.map((c) => c.searchData), [undefined], v.name);
    const days = await page.locator('#' + v.name + '-grid tbody tr td:first-child').allTextContents();
    assert.strictEqual(days.length, v.days, v.name);
    assert.deepStrictEqual([await page.inputValue('#' + v.name + '-from'), await page.inputValue('#' + v.name + '-to')],
      [days[days.length - 1], days[0]], v.name);
    assert.deepStrictEqual([days[days.length - 1], days[0]], [dayText(-v.days), dayText(-1)], v.name);
    await page.locator('#' + v.name + '-server option[value="1001"]').waitFor({ state: 'attached' });
    calls = await sentAnswered(page, v.path, () => page.selectOption('#' + v.name + '-server', '1001'));
    assert.deepStrictEqual(calls.map((c) => [c.serverid, c.searchData]), [['1001', undefined]], v.name);
    await shot(v.name + '-days');
  }

  // The hourly view asks for the sixteen days up to today by name and shows them.
  calls = await sentAnswered(page, '/system/game/hour', () => page.goto(base() + '/system/game/hour.html'));
  assert.deepStrictEqual(calls.map((c) => JSON.parse(c.searchData)), [{ 0: dayText(-15), 1: dayText(0) }]);
  assert.deepStrictEqual([await page.inputValue('#hour-from'), await page.inputValue('#hour-to')], [dayText(-15), dayText(0)]);
  await shot('hour-days');
});

test('a text longer than its column is stopped in the form, naming the field', { timeout: 120000 }, async (t) => {
  const { page, shot } = await asAdmin(t);
  // Every text field of the administration forms carries the length of its column.
  const columns = varcharColumns();
  await page.goto(base() + '/system/department/index');
  await page.locator('#grid').waitFor();
  const fields = await page.evaluate(() => Object.keys(AdminAreas).map((name) => ({
    name, fields: (AdminAreas[name].fields || []).map((f) => ({ key: f.key, type: f.type || 'text', max: f.max || 0 }))
  })));
  const snake = (key) => key.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase());
  for (const area of fields) {
    const table = columns['sys_' + area.name];
    assert.ok(table, area.name);
    for (const f of area.fields) {
      if (f.type !== 'text' && f.type !== 'textarea') continue;
      assert.strictEqual(f.max, table[snake(f.key)], area.name + '.' + f.key);
    }
  }
  assert.strictEqual(columns.sys_department.name, 255);

  // A name of 256 characters is stopped in the form, naming the field; nothing is sent.
  await page.click('#btn-create');
  await page.fill('#field-name', '部'.repeat(256));
  assert.strictEqual(await page.locator('#field-name.too-long').count(), 1);
  const dialog = page.locator('.modal');
  const calls = await sent(page, '/system/department/save', async () => {
    await dialog.getByRole('button', { name: '保存' }).click();
    await dialog.locator('.form-msg', { hasText: '名称最多 255 个字符，现在是 256 个' }).waitFor();
  });
  assert.deepStrictEqual(calls, []);
  await shot('too-long');
  // 255 characters fit, counted as the database counts them: each of these is two UTF-16 units.
  const wide = '𠀀'.repeat(255);
  await page.fill('#field-name', wide);
  assert.strictEqual(await page.locator('#field-name.too-long').count(), 0);
  await dialog.getByRole('button', { name: '保存' }).click();
  await dialog.waitFor({ state: 'detached' });
  const stored = await page.evaluate(() => Admin.call('/system/department/list'));
  assert.ok(stored.data.some((d) => d.name === wide), JSON.stringify(stored).slice(0, 300));
});

test('the daily view says that its days are UTC+8 days', { timeout: 60000 }, async (t) => {
  const { page, shot } = await asAdmin(t);
  await page.goto(base() + '/system/game/daily.html');
  await page.locator('#daily-grid').waitFor();
  assert.match(await page.locator('#daily-note').textContent(), /UTC\+8（北京时间）/);
  await shot('daily-note');
});

test('a long name is cut in the online chart, the menu tree and the questions, with the id beside it', { timeout: 180000 }, async (t) => {
  const { page, shot } = await asAdmin(t);
  const cut24 = LONG_NAME.slice(0, 24) + '…';

  // The online chart: the name under its bar is cut, the tooltip holds the whole name.
  await page.goto(base() + '/system/game/online.html');
  await page.locator('#online-grid tbody tr').first().waitFor();
  await page.locator('#online-chart canvas').waitFor();
  const axis = await page.evaluate((long) => {
    const c = echarts.getInstanceByDom(document.getElementById('online-chart'));
    const o = c.getOption();
    const label = o.xAxis[0].axisLabel.formatter;
    const tip = o.tooltip[0].formatter([{ name: long + '<b>', seriesName: '在线人数', value: 3, marker: '' }]);
    return { names: o.xAxis[0].data.map((n) => n.length), labels: o.xAxis[0].data.map((n) => label(n)), tip };
  }, LONG_NAME);
  assert.deepStrictEqual(axis.names.sort((a, b) => a - b), [2, LONG_NAME.length]);
  assert.deepStrictEqual(axis.labels.sort(), ['二区', LONG_NAME.slice(0, 12) + '…'].sort());
  assert.ok(axis.tip.includes(LONG_NAME + '&lt;b&gt;'), axis.tip.slice(-80));  // whole, as text
  // Hovering the long-named bar shows the whole name, wrapped inside the chart.
  const box = await page.locator('#online-chart').boundingBox();
  const x = await page.evaluate(() => {
    const c = echarts.getInstanceByDom(document.getElementById('online-chart'));
    const at = c.getOption().xAxis[0].data.findIndex((n) => n.length > 100);
    return c.convertToPixel({ xAxisIndex: 0 }, at);
  });
  await page.mouse.move(box.x + x, box.y + box.height / 2);
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#online-chart div'))
    .some((d) => d.style.display !== 'none' && d.textContent.includes('在线人数') && d.textContent.length > 1000));
  // The whole name is in the tooltip, which scrolls within its box and leaves the page's height.
  const tip = await page.evaluate(() => {
    const d = Array.from(document.querySelectorAll('#online-chart div')).find((x) => x.textContent.includes('在线人数') && x.textContent.length > 1000);
    return { text: d.textContent.length, height: d.getBoundingClientRect().height, scrolls: d.scrollHeight > d.clientHeight,
      page: document.documentElement.scrollHeight, view: window.innerHeight };
  });
  assert.ok(tip.text >= LONG_NAME.length && tip.height <= 260 && tip.scrolls && tip.page <= tip.view, JSON.stringify(tip));
  const width = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, view: window.innerWidth }));
  assert.ok(width.page <= width.view, JSON.stringify(width));
  await shot('long-name-online');

  // The home menu tree: a name of 255 characters stands on one line, the whole name its tooltip.
  const menuName = '很长的菜单名称'.repeat(37).slice(0, 255);
  const saved = await page.evaluate((names) => Promise.all(names.map((name) => Admin.call('/system/menu/save',
    { name, url: '/system/game/online.html', parentId: 0, type: 1, sort: 90, enable: 1 }))), [menuName, '在线']);
  assert.deepStrictEqual(saved.map((r) => r.code), [0, 0], JSON.stringify(saved));
  await page.goto(base() + '/main.html');
  const entry = page.locator('#menu a', { hasText: menuName.slice(0, 20) });
  await entry.waitFor();
  const shape = await entry.evaluate((a) => ({ h: a.getBoundingClientRect().height, title: a.title, cut: a.scrollWidth > a.clientWidth }));
  const plain = await page.locator('#menu a', { hasText: /^在线$/ }).evaluate((a) => a.getBoundingClientRect().height);
  assert.deepStrictEqual(shape, { h: plain, title: menuName, cut: true });
  await shot('long-name-menu');

  // The delete of the long-named server: the name cut, the number beside it, the whole as tooltip.
  await page.goto(base() + '/system/game/server.html');
  const row = page.locator('#grid tbody tr[data-id="1"]');
  await row.waitFor();
  await row.getByRole('button', { name: '删除' }).click();
  const question = page.locator('#delete-text');
  assert.strictEqual(await question.textContent(), '确定删除区服「' + cut24 + '（1）」吗？');
  assert.strictEqual(await question.getAttribute('title'), LONG_NAME + '（1）');
  await shot('long-name-delete');
  await page.locator('.modal').getByRole('button', { name: '取消' }).click();

  // A new server under its number: the replace question cuts the name it would replace.
  await page.click('#btn-create');
  await page.fill('#field-id', '1');
  await page.fill('#field-name', '新区');
  await page.locator('.modal').getByRole('button', { name: '保存' }).click();
  const ask = page.locator('#ask-text');
  await ask.waitFor();
  assert.match(await ask.textContent(), new RegExp('^编号 1 已是区服「' + cut24 + '」（游戏服ID 1001，'));
  assert.ok((await ask.getAttribute('title')).includes('「' + LONG_NAME + '」'));
  const asked = await page.locator('.modal', { has: ask }).evaluate((m) => Math.round(m.getBoundingClientRect().height));
  assert.ok(asked < 300, String(asked));
  await shot('long-name-replace');
  for (let open = await page.locator('.modal').count(); open > 0; open--) {
    await page.locator('.modal').last().getByRole('button', { name: '取消' }).click();
  }
  assert.strictEqual((await page.evaluate(() => Admin.call('/system/game/getserverdetail', { id: 1 }))).data.name, LONG_NAME);

  // An administration area's delete (a department of 255 characters).
  const dept = '部'.repeat(255);
  assert.strictEqual((await page.evaluate((name) => Admin.call('/system/department/save', { name, parentId: 0, sort: 9, enable: 1 }), dept)).code, 0);
  await page.goto(base() + '/system/department/index');
  const deptRow = page.locator('#grid tbody tr', { hasText: dept.slice(0, 40) + '…' });
  await deptRow.waitFor();
  const deptId = await deptRow.getAttribute('data-id');
  await deptRow.getByRole('button', { name: '删除' }).click();
  assert.strictEqual(await page.locator('#delete-text').textContent(), '确定删除部门「' + dept.slice(0, 24) + '…（' + deptId + '）」吗？');
  await page.locator('.modal').getByRole('button', { name: '取消' }).click();

  // Mail to all players names the server as its picker does; nothing goes out before the answer.
  await page.goto(base() + '/system/gm/mailall.html');
  await page.locator('#mailall-server option[value="1"]').waitFor({ state: 'attached' });
  await page.selectOption('#mailall-server', '1');
  await page.fill('#field-title', '全服补偿');
  const calls = await sent(page, '/system/gm/sendmailall', async () => {
    await page.click('#btn-send-all');
    await page.locator('#confirm-facts').waitFor();
  });
  assert.deepStrictEqual(calls, []);
  const confirm = page.locator('.modal', { has: page.locator('#confirm-facts') });
  assert.strictEqual(await confirm.locator('.modal-head span').first().textContent(), '确认发送给「' + cut24 + '（1）」的全部玩家');
  const fact = confirm.locator('#confirm-facts span').nth(1);
  assert.strictEqual(await fact.textContent(), cut24 + '（1）');
  assert.strictEqual(await fact.getAttribute('title'), LONG_NAME + '（1）');
  await shot('long-name-mailall');
  await confirm.getByRole('button', { name: '取消' }).click();
});

test('a server\'s detail names its state and marks as its table does', { timeout: 60000 }, async (t) => {
  const { page, shot } = await asAdmin(t);
  const saved = await page.evaluate(() => Admin.call('/system/game/saveserver', {
    id: 2, name: '二区', serverId: '1002', state: '2', isNew: '0', isBanreg: '1', isWhite: '0', exportdata: '0'
  }));
  assert.strictEqual(saved.code, 0, JSON.stringify(saved));
  await page.goto(base() + '/system/game/server.html');
  const row = page.locator('#grid tbody tr[data-id="2"]');
  await row.waitFor();
  await row.getByRole('button', { name: '详情' }).click();
  const shown = async (key) => page.locator('#server-detail [data-key="' + key + '"]').textContent();
  await page.locator('#server-detail').waitFor();
  const words = {};
  for (const key of ['state', 'isNew', 'isBanreg', 'isWhite', 'exportdata', 'serverId']) words[key] = await shown(key);
  assert.deepStrictEqual(words, { state: '维护', isNew: '否', isBanreg: '是', isWhite: '否', exportdata: '否', serverId: '1002' });
  // The table's words for the same record.
  assert.match(await row.textContent(), /维护.*否.*否/);
  await shot('server-detail-words');
});

test('a day that is not year-month-day is stopped before anything is asked, naming the field', { timeout: 120000 }, async (t) => {
  const { page, shot } = await asAdmin(t);
  // page, its path, the inputs and what each is given; bad: the text, said: the start of the message.
  const cases = [
    { file: 'recharge.html', path: '/system/game/getrechargestatisticslist', from: '#recharge-from', to: '#recharge-to',
      fill: ['2026-12-9', '2026-12-31'], said: '开始日期“2026-12-9”不是日期（年-月-日', bad: '#recharge-from' },
    { file: 'retention.html', path: '/system/game/liucun', from: '#retention-from', to: '#retention-to',
      fill: ['2026-02-01', '2026-02-30'], said: '结束日期“2026-02-30”不是日期', bad: '#retention-to' },
    { file: 'ltv.html', path: '/system/game/getltvlist', from: '#ltv-from', to: '#ltv-to',
      fill: ['2026/12/01', '2026-12-09'], said: '开始日期“2026/12/01”不是日期', bad: '#ltv-from' },
    { file: 'hour.html', path: '/system/game/hour', from: '#hour-from', to: '#hour-to',
      fill: ['2026-12-01', '2026-12-09 10:00:00'], said: '结束日期“2026-12-09 10:00:00”不是日期', bad: '#hour-to' },
    { file: 'payflow.html', path: '/system/game/rechargeflow', from: '#flow-from', to: '#flow-to',
      fill: ['2026-12-9 10:00:00', '2026-12-10'], said: '开始日期“2026-12-9 10:00:00”不是日期（年-月-日 时:分:秒', bad: '#flow-from' }
  ];
  for (const c of cases) {
    const opened = answered(page, c.path);
    await page.goto(base() + '/system/game/' + c.file);
    await opened;
    await page.fill(c.from, c.fill[0]);
    await page.fill(c.to, c.fill[1]);
    const calls = await sent(page, c.path, async () => {
      await page.click(c.from.replace(/-from$/, '-search'));
      await page.locator('#toast .toast-item', { hasText: c.said }).waitFor();
    });
    assert.deepStrictEqual(calls, [], c.file);
    assert.strictEqual(await page.locator(c.bad).getAttribute('aria-invalid'), 'true', c.file);
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), c.bad.slice(1), c.file);
    if (c.file === 'recharge.html') await shot('bad-day-recharge');
    // Mended, the view asks, and the mark goes.
    await page.fill(c.bad, c.bad === c.from ? '2026-12-01' : '2026-12-09');
    const asked = await sentAnswered(page, c.path, () => page.click(c.from.replace(/-from$/, '-search')));
    assert.strictEqual(asked.length, 1, c.file);
    assert.strictEqual(await page.locator(c.bad).getAttribute('aria-invalid'), null, c.file);
  }
});
