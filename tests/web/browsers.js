/*
 * The browsers the page's tests and its benchmark drive, as Debian installs
 * them: Chromium with playwright-core, Firefox ESR with puppeteer-core over
 * WebDriver BiDi, neither downloading a browser of its own; and a server of
 * the site on 127.0.0.1.  A page is given as {page, upload(files),
 * download(trigger) -> bytes of VORLAN.QD1, close()}.
 */
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const assert = require('assert');

const DEADLINE_MS = 60000;

/* Polls `test` until it gives a true value, at most DEADLINE_MS. */
async function until(test, what) {
  const end = Date.now() + DEADLINE_MS;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) { /* not here */ }
    }
  return null;
}

/* ------------------------------------------------------------- serving */

function serve(root) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm'};
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/* ------------------------------------------------------------ browsers */

const CHROMIUM_FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

async function openChromium() {
  const {chromium} = require('playwright-core');
  const executablePath = process.env.JOINPAK_CHROMIUM || findOnPath(['chromium', 'chromium-browser']);
  const browser = await chromium.launch({executablePath, headless: true, args: CHROMIUM_FLAGS});
  return {
    async newPage(viewport) {
      const context = await browser.newContext({acceptDownloads: true, viewport});
      const page = await context.newPage();
      return {
        page,
        upload: (files) => page.setInputFiles('#files', files),
        async download(trigger) { /* playwright knows when the download is whole */
          const [download] = await Promise.all([page.waitForEvent('download', {timeout: DEADLINE_MS}),
            trigger ? trigger() : page.click('#save')]);
          assert.strictEqual(download.suggestedFilename(), 'VORLAN.QD1');
          return fs.readFileSync(await download.path());
        },
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}

async function openFirefox() {
  const puppeteer = require('puppeteer-core');
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'joinpak-firefox-downloads.'));
  const executablePath = process.env.JOINPAK_FIREFOX || findOnPath(['firefox-esr', 'firefox']);
  const browser = await puppeteer.launch({
    browser: 'firefox', protocol: 'webDriverBiDi', executablePath, headless: true,
    extraPrefsFirefox: {
      'browser.download.dir': downloads, 'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true, 'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
      'browser.download.start_downloads_in_tmp_dir': false,
    },
  });
  return {
    async newPage(viewport) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      return {
        page,
        async upload(files) {
          const input = await page.$('#files');
          await input.uploadFile(...files);
        },
        async download(trigger, size) { /* the file is whole when it has its size */
          for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name), {force: true});
          await (trigger ? trigger() : page.click('#save'));
          const file = path.join(downloads, 'VORLAN.QD1');
          await until(() => fs.existsSync(file) && fs.statSync(file).size === size &&
            !fs.readdirSync(downloads).some((n) => n.endsWith('.part')), 'the download of VORLAN.QD1');
          return fs.readFileSync(file);
        },
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

module.exports = {DEADLINE_MS, until, serve, open: (kind) => (kind === 'chromium' ? openChromium() : openFirefox())};
