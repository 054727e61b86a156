// The operator's road through the pages, in Debian's Chromium: sign in on "/", see the home page with
// the administrator's menus, open the departments page, create a department, find it in the list,
// sign out. Starts its own server on a free loopback port over a fresh, seeded MySQL schema.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const http = require('node:http');
const crypto = require('node:crypto');
const { spawn, execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const root = process.env.OPSDESK_ROOT || path.resolve(__dirname, '../../..');
const binary = process.env.OPSDESK_BINARY || path.join(root, 'build/opsdesk');
const chromiumPath = process.env.OPSDESK_CHROMIUM || '/usr/bin/chromium';

function readEnv(file) {
  const out = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const eq = line.indexOf('=');
    if (eq > 0 && line[0] !== '#') out[line.slice(0, eq)] = line.slice(eq + 1);
  }
  return out;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

function get(url) {
  return new Promise((resolve) => {
    const req = http.get(url, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
    req.on('error', () => resolve(0));
    req.setTimeout(2000, () => { req.destroy(); resolve(0); });
  });
}

async function waitUp(url, child, seconds) {
  const until = Date.now() + seconds * 1000;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error('server exited with ' + child.exitCode);
    if ((await get(url)) === 200) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error('server did not answer within ' + seconds + 's');
}

function mysql(env, sql) {
  execFileSync('mariadb', ['-h', env.OPSDESK_MYSQL_HOST, '-P', env.OPSDESK_MYSQL_PORT, '-u', env.OPSDESK_MYSQL_USER, '-e', sql],
    { env: { ...process.env, MYSQL_PWD: env.OPSDESK_MYSQL_PASSWORD }, stdio: ['ignore', 'ignore', 'inherit'] });
}

test('operator signs in, creates a department and signs out', { timeout: 180000 }, async (t) => {
  assert.ok(fs.existsSync(binary), 'server binary missing: ' + binary);
  assert.ok(fs.existsSync(chromiumPath), 'chromium missing: ' + chromiumPath);
  const envFile = process.env.OPSDESK_SERVICES_ENV || path.join(root, 'var/services.env');
  const env = readEnv(envFile);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'opsdesk-e2e-'));
  const schema = 'opsdesk_e2e_' + process.pid + '_' + crypto.randomBytes(3).toString('hex');
  // node:test runs after-hooks in the order they were added, but the browser must close and the
  // server stop before their files go: one stack, undone last-added first.
  const cleanups = [];
  t.after(async () => {
    for (const undo of cleanups.reverse()) {
      try { await undo(); } catch (e) { console.error('cleanup: ' + e.message); }
    }
  });
  cleanups.push(() => {
    try { mysql(env, 'DROP DATABASE IF EXISTS `' + schema + '`'); } catch (e) { /* reported by the test itself */ }
    fs.rmSync(work, { recursive: true, force: true });
  });

  // Schema, seed and the administrator's password.
  const pwFile = path.join(work, 'admin.password');
  execFileSync(path.join(root, 'scripts/db-setup'), [schema, pwFile],
    { env: { ...process.env, OPSDESK_SERVICES_ENV: envFile }, stdio: ['ignore', 'ignore', 'inherit'] });
  const password = fs.readFileSync(pwFile, 'utf8').trim();
  // The console's menus, as a local set-up gets them.
  execFileSync('mariadb', ['-h', env.OPSDESK_MYSQL_HOST, '-P', env.OPSDESK_MYSQL_PORT, '-u', env.OPSDESK_MYSQL_USER,
    '--default-character-set=utf8mb4', schema],
  { input: fs.readFileSync(path.join(root, 'sql/seed_console.sql')), env: { ...process.env, MYSQL_PWD: env.OPSDESK_MYSQL_PASSWORD },
    stdio: ['pipe', 'ignore', 'inherit'] });

  // Menus whose urls are no path of this server, as a store written before the save refused them
  // may hold: the home page must not load any of them into its frame.
  const badMenus = [
    ['坏地址脚本', "'javascript:parent.__menuRan=1'"],
    ['坏地址外站', "'https://example.invalid/'"],
    ['坏地址双斜线', "'//example.invalid/x'"],
    ['坏地址反斜线', "CONCAT('/', CHAR(92), 'example.invalid')"],
    ['坏地址制表符', "CONCAT('/', CHAR(9), '/example.invalid')"]
  ];
  mysql(env, 'INSERT INTO `' + schema + '`.sys_menu (id, parent_id, name, url, level, enable, sort) VALUES ' +
    badMenus.map(([name, url], i) => `(${900 + i}, 1, '${name}', ${url}, 2, 1, ${90 + i})`).join(', '));

  // A configuration of its own; the server runs from the repository root, where template/ lies.
  const port = await freePort();
  const configDir = path.join(work, 'config');
  fs.mkdirSync(configDir);
  const configFile = path.join(configDir, 'config.toml');
  const link = `mysql:${env.OPSDESK_MYSQL_USER}:${env.OPSDESK_MYSQL_PASSWORD}@tcp(${env.OPSDESK_MYSQL_HOST}:${env.OPSDESK_MYSQL_PORT})/${schema}`;
  fs.writeFileSync(configFile, [
    'url-path = ""',
    '[setting]', 'title = "运营后台 E2E"',
    '[server]', `address = "127.0.0.1:${port}"`, `server-root = "${path.join(root, 'public')}"`, 'workers = 4',
    '[database]', `link = "${link}"`,
    '[veskel]', `encrypt-key = "${crypto.randomBytes(16).toString('hex')}"`, 'cache-mode = 1',
    '[redis]', `default = "${env.OPSDESK_REDIS_HOST}:${env.OPSDESK_REDIS_PORT},0"`,
    '[mongo]', `default = "${env.OPSDESK_MONGO_URI}"`,
    '[logger]', 'level = "info"', ''
  ].join('\n'), { mode: 0o600 });

  const logFile = path.join(work, 'server.log');
  const out = fs.openSync(logFile, 'a');
  const server = spawn(binary, ['--config', configFile], { cwd: root, stdio: ['ignore', out, out] });
  cleanups.push(() => new Promise((resolve) => {
    if (server.exitCode !== null || server.signalCode !== null) return resolve();
    const hard = setTimeout(() => server.kill('SIGKILL'), 10000);
    server.once('exit', () => { clearTimeout(hard); resolve(); });
    server.kill('SIGTERM');
  }));
  try {
    await waitUp(`http://127.0.0.1:${port}/login`, server, 30);
  } catch (e) {
    throw new Error(e.message + '\n' + fs.readFileSync(logFile, 'utf8').slice(-4000));
  }

  const profile = path.join(work, 'chromium-profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync']
  });
  cleanups.push(() => context.close());
  const page = await context.newPage();
  // OPSDESK_E2E_SHOTS=dir keeps a screenshot of each step there, to look at the pages.
  const shots = process.env.OPSDESK_E2E_SHOTS;
  const shot = async (name) => { if (shots) await page.screenshot({ path: path.join(shots, name + '.png') }); };
  const base = `http://127.0.0.1:${port}`;

  // Sign in.
  await page.goto(base + '/');
  await page.fill('#username', 'admin');
  await page.fill('#passwd', 'wrong-' + password);
  await page.click('#login-submit');
  await page.waitForFunction(() => document.getElementById('login-msg').textContent !== '');
  assert.strictEqual(await page.textContent('#login-msg'), '用户名或者密码错误!');
  await page.fill('#passwd', password);
  await page.click('#login-submit');
  await page.waitForURL(base + '/main.html');

  // The home page with the administrator's menus (admins see every menu).
  const nav = page.locator('#menu');
  await nav.getByText('系统管理').waitFor();
  for (const name of ['用户管理', '角色管理', '菜单管理', '部门管理', '系统配置', '操作日志']) {
    await nav.getByText(name, { exact: true }).waitFor();
  }
  await page.locator('#current-user').getByText('管理员').waitFor();
  await shot('1-home');

  // A menu whose url is no path of this server says so and leaves the frame as it was.
  const frameSrc = () => page.evaluate(() => document.getElementById('main-frame').src);
  const welcome = await frameSrc();
  assert.strictEqual(welcome, base + '/welcome');
  for (const [name] of badMenus) {
    await nav.getByText(name, { exact: true }).click();
    await page.locator('#toast .toast-item', { hasText: '菜单地址无效' }).last().waitFor();
    assert.strictEqual(await frameSrc(), welcome, name);
  }
  await shot('1-bad-menu');
  assert.strictEqual(await page.evaluate(() => window.__menuRan), undefined);
  assert.strictEqual(page.frames().length, 2);
  assert.strictEqual(page.frames()[1].url(), base + '/welcome');

  // The console's pages stand in groups under the console's menu, each group in its order.
  await nav.getByText('游戏运营', { exact: true }).waitFor();
  const groups = await page.evaluate(() => {
    const top = Array.from(document.querySelectorAll('#menu a.menu-group')).find((a) => a.textContent === '游戏运营');
    return Array.from(top.parentNode.querySelector('ul').children).map((li) =>
      [li.querySelector('a').textContent, Array.from(li.querySelectorAll(':scope > ul a')).map((a) => a.textContent)]);
  });
  assert.deepStrictEqual(groups, [
    ['统计报表', ['每日注册登录', '充值统计', '充值流水', '每小时注册登录', '留存统计', 'LTV统计', '等级分布', 'VIP分布']],
    ['玩家与聊天', ['玩家查询', '道具日志', '聊天缓存', '在线人数', '玩家禁言']],
    ['GM操作', ['邮件管理', '道具修改', '全服邮件', '聊天禁言', '英雄评论', '充值管理', '充值信息']],
    ['礼包码', ['CDK批次', 'CDK兑换码']],
    ['名单与公告', ['区服管理', '白名单', '黑名单', '公告管理']]
  ]);

  // A statistics page has its heading; before a server is chosen it says what to choose.
  await nav.getByText('等级分布', { exact: true }).click();
  const consoleFrame = page.frameLocator('#main-frame');
  await consoleFrame.locator('h2', { hasText: '等级分布' }).waitFor();
  assert.strictEqual(await consoleFrame.locator('#lv-grid tbody tr.empty').textContent(), '请选择区服，然后点击“查询”');
  assert.strictEqual(await consoleFrame.locator('#lv-chart').isHidden(), true);
  await shot('1-console-menu');

  // The departments page, in the content frame.
  await nav.getByText('部门管理', { exact: true }).click();
  const frame = page.frameLocator('#main-frame');
  await frame.locator('h2', { hasText: '部门管理' }).waitFor();
  await frame.locator('#grid tbody tr', { hasText: '运营中心' }).waitFor();

  // Create a department and find it in the list.
  const name = '测试部' + crypto.randomBytes(2).toString('hex');
  await frame.locator('#btn-create').click();
  await frame.locator('#field-name').fill(name);
  await frame.locator('#field-code').fill('e2e');
  await frame.locator('#field-parentId').selectOption({ label: '运营中心' });
  await shot('2-create');
  await frame.getByRole('button', { name: '保存' }).click();
  const row = frame.locator('#grid tbody tr', { hasText: name });
  await row.waitFor();
  assert.match(await row.textContent(), /运营中心/);  // its parent's name

  await frame.locator('#filter-name').fill(name);
  await frame.locator('#btn-search').click();
  await frame.locator('#pager', { hasText: '共 1 条' }).waitFor();
  await shot('3-list');

  // Sign out: back on the sign-in page, and the old token no longer opens the data.
  const token = await page.evaluate(() => localStorage.getItem('opsdesk.token'));
  assert.ok(token);
  await page.click('#btn-logout');
  await page.waitForURL(base + '/');
  await page.locator('#login-form').waitFor();
  assert.strictEqual(await page.evaluate(() => localStorage.getItem('opsdesk.token')), null);
  const after = await page.evaluate(async (tk) => {
    const r = await fetch('/system/department/page', { method: 'POST', headers: { Authorization: 'Bearer ' + tk } });
    return r.json();
  }, token);
  assert.strictEqual(after.code, -401);
});
