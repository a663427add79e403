'use strict';
// Synthetic hero portraits and the game's top bar drawn from them, for the
// recognition tests: no game art is shipped, so each hero gets a seeded
// pattern of flat-coloured blocks, and the strip is the BMP the program's
// "/screen/top" serves, with the portraits where the game puts them.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const HEROES = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'data', 'heroes.json'), 'utf8'));
const PREFIX = 'npc_dota_hero_';
const W = 128;
const H = 72;

// Short names in the heroes table's order.
const HERO_KEYS = Object.values(HEROES).map((h) => h.name.slice(PREFIX.length));
// A few style portraits beside the base ones (their suffixes as hero-variants.json names them).
const VARIANTS = [['axe', 'alt'], ['lina', 'alt1'], ['juggernaut', 'alt2'], ['crystal_maiden', 'persona1']];

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function seedOf(text) {
  let h = 2166136261;
  for (const c of text) h = Math.imul(h ^ c.charCodeAt(0), 16777619);
  return h >>> 0;
}

// 128 × 72 RGBA: 8 × 4 blocks of colours between 48 and 240.
function portrait(name) {
  const next = rng(seedOf(name));
  const blocks = [];
  for (let i = 0; i < 32; i++) blocks.push([0, 1, 2].map(() => 48 + Math.floor(next() * 192)));
  const px = Buffer.alloc(W * H * 4);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const c = blocks[Math.floor(y / 18) * 8 + Math.floor(x / 16)];
      px.set([c[0], c[1], c[2], 255], (y * W + x) * 4);
    }
  }
  return px;
}

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc32(buf) {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function png(rgba, width, height) {
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// Writes every base portrait and the few style ones (or, with allStyles,
// every style hero-variants.json names) into dir; returns the file names.
function writePortraits(dir, { allStyles = false } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const styles = allStyles ? Object.entries(JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'data', 'hero-variants.json'), 'utf8')))
    .flatMap(([name, list]) => list.map((v) => [name.slice(PREFIX.length), v])) : VARIANTS;
  const names = [...HERO_KEYS, ...styles.map(([k, v]) => k + '__' + v)];
  for (const n of names) fs.writeFileSync(path.join(dir, n + '.png'), png(portrait(n), W, H));
  return names;
}

function stripRows(screenHeight) { return Math.min(screenHeight, Math.max(16, Math.round(screenHeight * 0.06))); }

// The strip of a screen width × screenHeight as the program's BMP. `slots`
// maps a slot to {name: portrait name, dx: shift in top-bar units, dim: factor}
// or to a portrait name; `fill` is the bar's background colour.
function strip(width, screenHeight, slots, fill = [34, 30, 26]) {
  const rows = stripRows(screenHeight);
  const px = Buffer.alloc(width * rows * 4);
  for (let i = 0; i < width * rows; i++) px.set([fill[2], fill[1], fill[0], 255], i * 4);
  const u = screenHeight / 1440;
  const scale = screenHeight / 30 / 72;
  for (const [slotText, spec] of Object.entries(slots)) {
    const s = Number(slotText);
    const o = typeof spec === 'string' ? { name: spec } : spec;
    const pic = portrait(o.name);
    const k = s < 5 ? 4 - s : s - 5;
    const d = (179.25 / 1440 + k * 83 / 1440) * screenHeight;
    const x0 = (s < 5 ? width / 2 - d : width / 2 + d) + (o.dx || 0) * u;
    const top = 5 / 1440 * screenHeight + (o.dy || 0) * u;
    const dim = o.dim || 1;
    for (let y = Math.floor(top); y < Math.min(rows, Math.ceil(top + H * scale)); y++) {
      for (let x = Math.floor(x0 - 64 * scale); x < Math.ceil(x0 + 64 * scale); x++) {
        if (x < 0 || x >= width) continue;
        const ix = Math.min(W - 1, Math.max(0, Math.round((x - x0) / scale + 64)));
        const iy = Math.min(H - 1, Math.max(0, Math.round((y - top) / scale)));
        const at = (iy * W + ix) * 4;
        px.set([pic[at + 2] * dim, pic[at + 1] * dim, pic[at] * dim, 255], (y * width + x) * 4);
      }
    }
  }
  return bmp(px, width, rows);
}

function bmp(bgra, width, rows) {
  const head = Buffer.alloc(54);
  head.write('BM', 0, 'ascii');
  head.writeUInt32LE(54 + bgra.length, 2);
  head.writeUInt32LE(54, 10);
  head.writeUInt32LE(40, 14);
  head.writeInt32LE(width, 18);
  head.writeInt32LE(-rows, 22);
  head.writeUInt16LE(1, 26);
  head.writeUInt16LE(32, 28);
  head.writeUInt32LE(bgra.length, 34);
  return Buffer.concat([head, bgra]);
}

function blackStrip(width, screenHeight) {
  const rows = stripRows(screenHeight);
  const px = Buffer.alloc(width * rows * 4);
  for (let i = 3; i < px.length; i += 4) px[i] = 255;
  return bmp(px, width, rows);
}

// Writes the file beside its place and renames it in, so that the server
// never reads half of it.
function writeAtomically(file, bytes) {
  fs.writeFileSync(file + '.part', bytes);
  fs.renameSync(file + '.part', file);
}

module.exports = { HERO_KEYS, VARIANTS, PREFIX, writePortraits, portrait, png, strip, blackStrip, bmp, stripRows, writeAtomically };

// As a script: node lib/topbar.js PORTRAIT_DIR STRIP.bmp WIDTH HEIGHT SLOT=NAME...
if (require.main === module) {
  const [dir, out, width, height, ...pairs] = process.argv.slice(2);
  if (dir !== '-') writePortraits(dir);
  const slots = Object.fromEntries(pairs.map((p) => p.split('=')));
  writeAtomically(out, strip(Number(width), Number(height), slots));
}
