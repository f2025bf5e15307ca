#!/usr/bin/env node
/*
 * The single-file page, for opening from disk (file://), where a browser
 * fetches nothing beside the page: the style, the scripts and the module
 * (base64, taken by page.js as JOINPAK_WASM) put inside index.html.
 *
 *   node make-single.js SITE OUT.html
 */
'use strict';
const fs = require('fs');
const path = require('path');

const [site, out] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(site, name), 'utf8');
const inline = (text) => text.replace(/<\/script/gi, '<\\/script');
let html = read('index.html');
html = html.replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, name) => '<style>\n' + read(name) + '</style>');
html = html.replace(/<script src="([^"]+)"><\/script>/g, (_, name) => {
  let script = '<script>\n' + inline(read(name)) + '\n</script>';
  if (name === 'joinpak.js') {
    const wasm = fs.readFileSync(path.join(site, 'joinpak.wasm')).toString('base64');
    script = '<script>window.JOINPAK_WASM = "' + wasm + '";</script>\n' + script;
  }
  return script;
});
fs.mkdirSync(path.dirname(out), {recursive: true});
fs.writeFileSync(out, html);
