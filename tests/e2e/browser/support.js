// What the browser scripts share: Debian's Chromium in a profile of its own, closed (and the
// profile removed) when the test ends, the sign-in through the sign-in page, and a signed-in
// console session whose pages are menus of the operator's tree.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const chromiumPath = process.env.OPSDESK_CHROMIUM || '/usr/bin/chromium';

// The variable's value; a script run without its test driver stops with the driver's name (or
// says that its C++ test runs it).
function need(name, driver) {
  const v = process.env[name];
  if (!v) throw new Error(name + ' is not set (this script is run by ' + (driver ? 'the ' + driver + ' test' : 'its C++ test') + ')');
  return v;
}

// A page of a fresh headless Chromium; shot(name) saves a screenshot when shotsDir is given.
// contextOptions: more options of the browser context ({ acceptDownloads: true }).
async function openBrowser(t, profilePrefix, shotsDir, contextOptions) {
  assert.ok(fs.existsSync(chromiumPath), 'chromium missing: ' + chromiumPath);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), profilePrefix));
  let context = null;
  // node:test runs after-hooks in the order they were added: the browser must close before its
  // profile goes, so one hook undoes both in that order.
  t.after(async () => {
    if (context) { try { await context.close(); } catch (e) { console.error('cleanup: ' + e.message); } }
    fs.rmSync(profile, { recursive: true, force: true });
  });
  context = await chromium.launchPersistentContext(profile, Object.assign({
    executablePath: chromiumPath, headless: true, viewport: { width: 1400, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync']
  }, contextOptions || {}));
  const page = await context.newPage();
  const shot = async (name) => {
    if (shotsDir) await page.screenshot({ path: path.join(shotsDir, name + '.png'), fullPage: true });
  };
  return { page, shot };
}

// Signs "admin" in and waits for the home page.
async function signIn(page, base, password) {
  await page.goto(base + '/');
  await page.fill('#username', 'admin');
  await page.fill('#passwd', password);
  await page.click('#login-submit');
  await page.waitForURL(base + '/main.html');
}

// A signed-in console session for the page scripts: the browser on a private profile, "admin"
// signed in, the pages added as menus of the operator's tree and the home page opened, whose frame
// shows a page once its menu is clicked. menus: [{ name, url, sort }]; shots: a directory for
// screenshots or ''.
async function openConsole(t, { base, password, menus, shots }) {
  const { page, shot } = await openBrowser(t, 'opsdesk-page-', shots);
  await signIn(page, base, password);
  const made = await page.evaluate(async (list) => {
    const out = [];
    for (const m of list) {
      const r = await Admin.call('/system/menu/save', { name: m.name, url: m.url, parentId: 0, type: 1, sort: m.sort, enable: 1 });
      out.push(r.code);
    }
    return out;
  }, menus);
  assert.deepStrictEqual(made, menus.map(() => 0));
  await page.reload();
  return {
    page,
    nav: page.locator('#menu'),
    frame: page.frameLocator('#main-frame'),
    shot
  };
}

module.exports = { need, openBrowser, signIn, openConsole };
