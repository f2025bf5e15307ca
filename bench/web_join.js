/*
 * A 3 MB join in the page, for bench/web_join.py:
 *
 *   node web_join.js chromium|firefox SITE FIXTURES ROUNDS
 *
 * serves SITE on 127.0.0.1, and ROUNDS times loads the page, chooses
 * FIXTURES/disk1.img to disk3.img, starts, and at each prompt gives the next
 * disk and Enter; checks the saved VORLAN.QD1 against FIXTURES/expected.bin
 * and prints the program's own times (window.joinpakPage.busyMs: its start to
 * its end less its waits for a key) as a JSON list of milliseconds.
 */
'use strict';
const fs = require('fs');
const path = require('path');
const {until, serve, open} = require(path.join(__dirname, '..', 'tests', 'web', 'browsers.js'));

const [kind, site, fixtures, rounds] = process.argv.slice(2);

async function main() {
  const server = await serve(path.resolve(site));
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  const expected = fs.readFileSync(path.join(fixtures, 'expected.bin'));
  const browser = await open(kind);
  const times = [];
  try {
    for (let round = 0; round < Number(rounds); ++round) {
      const tab = await browser.newPage({width: 1280, height: 900});
      const page = tab.page;
      const state = () => page.evaluate(() => Object.assign({}, window.joinpakPage,
        {screen: document.getElementById('screen').innerText}));
      await page.goto(url);
      await until(async () => (await state()).state === 'idle', 'the page');
      await tab.upload(['disk1.img', 'disk2.img', 'disk3.img'].map((n) => path.join(fixtures, n)));
      await until(async () => (await state()).state === 'ready', 'the disks');
      await page.click('#start');
      for (const next of ['INSERT DISK 2', 'INSERT DISK 3']) {
        await until(async () => { const s = await state(); return s.state === 'waiting' && s.screen.includes(next); }, next);
        await page.click('#next-disk');
        await page.click('#enter');
      }
      const end = await until(async () => { const s = await state(); return s.returnCode !== null && s; }, 'the end');
      if (end.returnCode !== 0) throw new Error('return code ' + end.returnCode);
      if (!(await tab.download(null, expected.length)).equals(expected)) throw new Error('VORLAN.QD1 differs');
      times.push(end.busyMs);
      await tab.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  console.log(JSON.stringify(times));
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
