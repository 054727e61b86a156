// A signed-in console session in Debian's Chromium for the page scripts that a C++ test runs
// against the real server: launches the browser on a private profile (closed and removed after
// the test), signs in as "admin", adds the pages as menus of the operator's tree and opens the
// home page, whose frame shows a page once its menu is clicked.
'use strict';
const assert = require('node:assert');
const { openBrowser, signIn } = require('./support.js');

// The value of an environment variable that the calling C++ test sets.
function need(name) {
  const v = process.env[name];
  if (!v) throw new Error(name + ' is not set (this script is run by its C++ test)');
  return v;
}

// menus: [{ name, url, sort }]; shots: a directory for screenshots or ''.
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

module.exports = { need, openConsole };
