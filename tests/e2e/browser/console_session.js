// A signed-in console session in Debian's Chromium for the page scripts that a C++ test runs
// against the real server: launches the browser on a private profile (closed and removed after
// the test), signs in as "admin", adds the pages as menus of the operator's tree and opens the
// home page, whose frame shows a page once its menu is clicked.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const chromiumPath = process.env.OPSDESK_CHROMIUM || '/usr/bin/chromium';

// The value of an environment variable that the calling C++ test sets.
function need(name) {
  const v = process.env[name];
  if (!v) throw new Error(name + ' is not set (this script is run by its C++ test)');
  return v;
}

// menus: [{ name, url, sort }]; shots: a directory for screenshots or ''.
async function openConsole(t, { base, password, menus, shots }) {
  assert.ok(fs.existsSync(chromiumPath), 'chromium missing: ' + chromiumPath);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'opsdesk-page-'));
  let context = null;
  // After-hooks run in the order they were added: the browser closes before its profile goes.
  t.after(async () => {
    if (context) { try { await context.close(); } catch (e) { console.error('cleanup: ' + e.message); } }
    fs.rmSync(profile, { recursive: true, force: true });
  });
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, viewport: { width: 1400, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync']
  });
  const page = await context.newPage();
  await page.goto(base + '/');
  await page.fill('#username', 'admin');
  await page.fill('#passwd', password);
  await page.click('#login-submit');
  await page.waitForURL(base + '/main.html');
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
    shot: async (name) => { if (shots) await page.screenshot({ path: path.join(shots, name + '.png') }); }
  };
}

module.exports = { need, openConsole };
