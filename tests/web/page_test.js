/*
 * The real page in a real browser: Chromium driven by playwright-core, Firefox
 * ESR by puppeteer-core over WebDriver BiDi, both the browsers Debian installs.
 *
 *   node page_test.js chromium|firefox http|file FIXTURES SITE [SHOTS]
 *
 * FIXTURES holds the disks test_page.py made (disk1.img ... and expected.bin,
 * what the join must give); SITE is the site served over http on 127.0.0.1,
 * or the single-file page opened from file://.  Each case runs in a new page,
 * drives it as a person would (files chosen, buttons, keys), compares the
 * downloaded VORLAN.QD1 byte for byte and checks that the page logged no
 * error and asked for nothing but its own files.  Every wait polls for a state with a generous deadline.  With
 * SHOTS, screenshots of the page at its main moments go there.
 * Prints "ok <case>" per case; exits 1 when one fails.
 */
'use strict';
const fs = require('fs');
const path = require('path');
const assert = require('assert');
const {until, serve, open} = require('./browsers.js');

const [kind, origin, fixtures, site, shots] = process.argv.slice(2);
const fixture = (name) => path.join(fixtures, name);
const expected = fs.readFileSync(fixture('expected.bin'));

/* --------------------------------------------------------------- waits */

/* A page as the person uses it: what it shows and does. */
function driver(tab) {
  const page = tab.page;
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  const requests = []; /* every address the page asks for: its own only */
  page.on('request', (r) => requests.push(r.url()));
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss();
  });
  const state = () => page.evaluate(() => ({
    state: window.joinpakPage.state, code: window.joinpakPage.returnCode,
    screen: document.getElementById('screen').innerText, status: document.getElementById('status').textContent,
    log: document.getElementById('log').textContent, errors: window.joinpakPage.errors,
    save: document.getElementById('save').disabled, focus: document.activeElement && document.activeElement.id,
  }));
  const d = {
    tab, page, errors, dialogs, requests, state,
    async waitFor(predicate, what) {
      let last = null;
      try {
        return await until(async () => predicate(last = await state()) && last, what);
      } catch (e) {
        e.message += '\n  last state: ' + JSON.stringify(last && Object.assign({}, last, {screen: last.screen.slice(-400)}));
        throw e;
      }
    },
    /* The program waits for a key with `text` on its screen. */
    prompt: (text) => d.waitFor((s) => s.state === 'waiting' && s.screen.includes(text), '"' + text + '" at a prompt'),
    ended: () => d.waitFor((s) => s.code !== null, 'the end of the run'),
    async press(keys) {
      const parts = keys.split('+'), key = parts.pop();
      for (const m of parts) await page.keyboard.down(m);
      await page.keyboard.press(key);
      for (const m of parts.reverse()) await page.keyboard.up(m);
    },
    async shot(name) {
      if (shots) await page.screenshot({path: path.join(shots, kind + '-' + origin + '-' + name + '.png'), fullPage: true});
    },
  };
  return d;
}

/* -------------------------------------------------------------- cases */

const PROMPT = 'PRESS ENTER TO CONTINUE';
const WRONG_DISK = 'W R O N G   D I S K';
const disks = ['disk1.img', 'disk2.img', 'disk3.img'].map(fixture);

async function startWith(d, files) {
  await d.tab.upload(files);
  await d.waitFor((s) => s.state === 'ready', 'the disks to be taken');
  await d.page.click('#start');
}

async function joinWithButtons(d, label) {
  await d.prompt(PROMPT);
  await d.shot(label + '-prompt');
  for (let disk = 2; disk <= 3; ++disk) {
    await d.prompt(PROMPT);
    await d.page.click('#next-disk');
    await d.waitFor((s) => s.status.includes('disk ' + disk + ' of'), 'disk ' + disk + ' named in the status line');
    await d.page.click('#enter');
    if (disk === 2) await d.waitFor((s) => s.screen.includes('INSERT DISK 3'), 'disk 2 to be read');
  }
}

async function expectJoined(d, label) {
  const s = await d.ended();
  assert.strictEqual(s.code, 0, 'return code; log: ' + s.log);
  assert.strictEqual(s.save, false, 'Save is off after a complete join');
  await d.shot(label + '-end');
  const saved = await d.tab.download(null, expected.length);
  assert.ok(saved.equals(expected), 'the saved VORLAN.QD1 is not the join');
}

async function damaged(d) {
  await startWith(d, [disks[0], fixture('disk2-damaged.img')]);
  await d.prompt(PROMPT);
  await d.page.click('#next-disk');
  await d.page.click('#enter');
  await d.prompt('Hit any key to return to system');
  const s = await d.state();
  assert.match(s.screen, /Disk-media error in module JOINPAK {2}at address [0-9A-F]{4}:[0-9A-F]{4}/);
  await d.page.focus('#screen');
  await d.press('x');
  const end = await d.ended();
  assert.strictEqual(end.code, 255);
  assert.match(end.log, /^joinpak: A: \(.*damaged\.img\): /m, 'the stderr line is shown');
  assert.strictEqual(end.save, true, 'Save is on after a failure');
  await d.shot(d.phone ? 'phone-damaged-end' : 'damaged-end');
}

const cases = {
  async 'three images with the buttons'(d) {
    await d.shot('before-start');
    await startWith(d, disks);
    await joinWithButtons(d, 'buttons');
    await expectJoined(d, 'buttons');
  },
  async 'a zip with Shift+F4 typed on the screen'(d) {
    await startWith(d, [fixture('disks.zip')]);
    for (let disk = 2; disk <= 3; ++disk) {
      await d.prompt(PROMPT);
      await d.page.focus('#screen');
      await d.press('Shift+F4');
      await d.waitFor((s) => s.status.includes('disk ' + disk + ' of 3'), 'disk ' + disk + ' in the status line');
      await d.press('Enter');
      if (disk === 2) await d.waitFor((s) => s.screen.includes('INSERT DISK 3'), 'disk 2 to be read');
    }
    await expectJoined(d, 'zip');
  },
  async 'a wrong disk first'(d) {
    await startWith(d, ['1.img', '2.img', '3.img', '4.img'].map(fixture));
    await d.prompt(PROMPT);
    await d.page.click('#next-disk');
    await d.page.click('#enter');
    await d.prompt(WRONG_DISK);
    for (let disk = 3; disk <= 4; ++disk) {
      await d.prompt(PROMPT);
      await d.page.click('#next-disk');
      await d.waitFor((s) => s.status.includes('disk ' + disk + ' of 4'), 'disk ' + disk + ' in the status line');
      await d.page.click('#enter');
      if (disk === 3) await d.waitFor((s) => s.screen.includes('INSERT DISK 3'), 'disk 2 to be read');
    }
    await expectJoined(d, 'wrong-disk');
  },
  'a damaged disk': damaged,
  'a damaged disk on a phone': damaged,
  async 'keyboard only'(d) {
    await d.tab.upload(disks);
    await d.waitFor((s) => s.state === 'ready', 'the disks to be taken');
    for (let tabs = 0; (await d.state()).focus !== 'start'; ++tabs) {
      assert.ok(tabs < 30, 'Tab never reaches Start');
      await d.press('Tab');
    }
    await d.press('Enter');
    for (let disk = 2; disk <= 3; ++disk) {
      await d.prompt(PROMPT);
      assert.strictEqual((await d.state()).focus, 'screen', 'the screen has the keys');
      await d.press('Shift+F4');
      await d.waitFor((s) => s.status.includes('disk ' + disk + ' of 3'), 'disk ' + disk + ' in the status line');
      await d.press('Enter');
      if (disk === 2) await d.waitFor((s) => s.screen.includes('INSERT DISK 3'), 'disk 2 to be read');
    }
    const s = await d.ended();
    assert.strictEqual(s.code, 0);
    assert.strictEqual(s.focus, 'save', 'Save has the focus at the end');
    assert.ok((await d.tab.download(() => d.press('Enter'), expected.length)).equals(expected), 'the saved VORLAN.QD1');
  },
  async 'a phone'(d) {
    await d.shot('phone-before-start');
    await startWith(d, disks);
    await d.prompt(PROMPT);
    const fit = await d.page.evaluate(() => {
      const screen = document.getElementById('screen'), probe = document.createElement('span');
      probe.textContent = '0'.repeat(40);
      screen.appendChild(probe);
      const ch = probe.getBoundingClientRect().width / 40; /* one cell */
      probe.remove();
      return {page: document.documentElement.scrollWidth, view: window.innerWidth,
        columns: screen.clientWidth / ch};
    });
    assert.ok(fit.page <= fit.view, 'the page scrolls sideways: ' + JSON.stringify(fit));
    assert.ok(fit.columns >= 51.5 && fit.columns < 56, 'the screen shows its left 52 columns: ' + JSON.stringify(fit));
    await d.shot('phone-prompt');
    await joinWithButtons(d, 'phone');
    await expectJoined(d, 'phone');
  },
  async 'files dropped on the page'(d) {
    const files = disks.map((f) => ({name: path.basename(f), data: fs.readFileSync(f).toString('base64')}));
    await d.page.evaluate((given) => {
      const transfer = new DataTransfer();
      for (const f of given)
        transfer.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name));
      const drop = document.getElementById('drop');
      drop.dispatchEvent(new DragEvent('dragover', {dataTransfer: transfer, bubbles: true, cancelable: true}));
      drop.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, files);
    await d.waitFor((s) => s.state === 'ready', 'the dropped disks to be taken');
    await d.page.click('#start');
    await joinWithButtons(d, 'dropped');
    await expectJoined(d, 'dropped');
  },
  async 'a second Start keeps a result not saved'(d) {
    await startWith(d, disks);
    await joinWithButtons(d, 'again');
    assert.strictEqual((await d.ended()).code, 0);
    await d.page.click('#start');
    await d.waitFor(() => d.dialogs.length > 0, 'the question before the result is dropped');
    assert.match(d.dialogs[0], /has not been saved/);
    const s = await d.state();
    assert.strictEqual(s.state, 'done');
    assert.ok((await d.tab.download(null, expected.length)).equals(expected), 'the result kept');
  },
  async 'Stop'(d) {
    await startWith(d, disks);
    await d.prompt(PROMPT);
    await d.page.click('#stop');
    const s = await d.ended();
    assert.strictEqual(s.code, 130);
    assert.match(s.log, /^joinpak: ended by Ctrl\+F9$/m);
    assert.strictEqual(s.save, true);
  },
};

const PHONE = {width: 390, height: 844};
const VIEWPORTS = {'a phone': PHONE, 'a damaged disk on a phone': PHONE};

async function main() {
  let server = null, url;
  if (origin === 'http') {
    server = await serve(path.resolve(site));
    url = 'http://127.0.0.1:' + server.address().port + '/';
  } else {
    url = 'file://' + path.resolve(site, 'index.html');
  }
  const browser = await open(kind);
  let failed = 0;
  try {
    for (const [name, run] of Object.entries(cases)) {
      const tab = await browser.newPage(VIEWPORTS[name] || {width: 1280, height: 900});
      const d = driver(tab);
      d.phone = VIEWPORTS[name] === PHONE;
      try {
        await tab.page.goto(url);
        await d.waitFor((s) => s.state === 'idle', 'the page to load');
        await run(d);
        const s = await d.state();
        assert.deepStrictEqual(d.errors.concat(s.errors), [], 'the page logged errors');
        if (origin === 'http') /* Firefox tells of no file:// request */
          assert.ok(d.requests.some((r) => r.startsWith(url)), 'the page itself was not seen asked for');
        const base = url.replace(/[^/]*$/, '');
        assert.deepStrictEqual(d.requests.filter((r) => !r.startsWith(base) && !/^(blob|data):/.test(r)), [],
          'the page asked for something elsewhere');
        console.log('ok ' + name);
      } catch (e) {
        failed++;
        console.log('FAILED ' + name + ': ' + (e.stack || e));
        await d.shot('failed-' + name.replace(/\W+/g, '-')).catch(() => {});
      } finally {
        await tab.close();
      }
    }
  } finally {
    await browser.close();
    if (server) server.close();
  }
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log('FAILED: ' + (e.stack || e));
  process.exit(1);
});
