#!/usr/bin/env node
// Builds the reference data files in web/data/ from the dotaconstants package
// (pinned in tools/package.json) and the hand-kept tools/hand-kept.json:
//   heroes.json, items-min.json, abilities-min.json, item-library.json,
//   hero-variants.json
// Usage, from anywhere:
//   node tools/build-item-library.js          write the files
//   node tools/build-item-library.js --check  only compare with the committed files
// tools/README.md says how each member is derived.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const PACKAGE_VERSION = '10.8.0';
const TOOLS = __dirname;
const OUT = path.join(TOOLS, '..', 'web', 'data');

const HERO_PREFIX = 'npc_dota_hero_';
const HERO_KEYS = [
  'id', 'name', 'primary_attr', 'attack_type', 'roles', 'img', 'icon', 'base_health', 'base_health_regen',
  'base_mana', 'base_mana_regen', 'base_armor', 'base_mr', 'base_attack_min', 'base_attack_max', 'base_str',
  'base_agi', 'base_int', 'str_gain', 'agi_gain', 'int_gain', 'attack_range', 'projectile_speed', 'attack_rate',
  'base_attack_time', 'attack_point', 'move_speed', 'turn_rate', 'cm_enabled', 'legs', 'day_vision',
  'night_vision', 'localized_name',
];
const SHOP_KEYS = [
  'consumables', 'attributes', 'weapons_armor', 'misc', 'basics', 'support', 'magics', 'defense', 'weapons',
  'artifacts', 'secretshop',
];
const VARIANT_WORDS = ['alt', 'alt1', 'alt2', 'alt3', 'game', 'persona1'];
const NEUTRAL_TIERS = [1, 2, 3, 4, 5];

class DataError extends Error {}
const fail = (msg) => {
  throw new DataError(msg);
};
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// ---- the package ----

function loadPackage() {
  let entry;
  try {
    entry = require.resolve('dotaconstants', { paths: [TOOLS] });
  } catch {
    fail('dotaconstants is not installed: run "npm ci" in tools/');
  }
  const root = path.dirname(entry);
  const read = (rel) => JSON.parse(fs.readFileSync(path.join(root, rel), 'utf8'));
  const version = read('package.json').version;
  if (version !== PACKAGE_VERSION) fail(`dotaconstants ${version} is installed, ${PACKAGE_VERSION} is pinned: run "npm ci" in tools/`);
  return {
    heroes: read('build/heroes.json'),
    heroAbilities: read('build/hero_abilities.json'),
    items: read('build/items.json'),
    abilities: read('build/abilities.json'),
    patch: read('build/patch.json'),
  };
}

// ---- helpers ----

const shortName = (heroName) => heroName.slice(HERO_PREFIX.length);

// The package fills a hero's unused ability slots with placeholders.
function isEmptySlot(key) {
  return key === 'generic_hidden' || /(^|_)empty(\d+|_|$)/.test(key) || /_hidden\d+$/.test(key);
}

// One slot of a hero's list. A slot that the package fills with a list of
// alternatives (one ability replacing another) keeps the first one it knows.
function slotKey(pkg, entry) {
  if (Array.isArray(entry)) {
    const known = entry.find((k) => pkg.abilities[k] && typeof pkg.abilities[k].dname === 'string');
    entry = known || entry[0];
  }
  if (typeof entry !== 'string') fail(`ability slot ${JSON.stringify(entry)} is no key`);
  return isEmptySlot(entry) ? null : entry;
}

// "12 11 10", ["12", "11", "10"] or a number → [12, 11, 10]; null when none.
function cooldownList(cd) {
  if (cd === undefined || cd === null || cd === false) return null;
  const words = Array.isArray(cd) ? cd.map(String) : String(cd).split(/\s+/);
  const out = [];
  for (const w of words) {
    const t = w.trim();
    if (t === '' || t === 'undefined') continue;
    const n = Number(t);
    if (!Number.isFinite(n)) fail(`cooldown "${t}" is not a number`);
    out.push(n);
  }
  return out.length ? out : null;
}

function isPassive(behavior) {
  if (Array.isArray(behavior)) return behavior.includes('Passive');
  return behavior === 'Passive';
}

const costOf = (item) => (Number.isInteger(item.cost) ? item.cost : 0);

// A few component lists of the package end in an empty text; it names nothing.
const componentsOf = (item) => (Array.isArray(item.components) ? item.components.filter((c) => c !== '') : []);

// The recipe an item is built with: the one its component list names, else
// "recipe_" + its key; only a recipe that costs something counts.
function recipeOf(items, key) {
  const listed = componentsOf(items[key]).find((c) => c.startsWith('recipe_'));
  const recipeKey = listed || `recipe_${key}`;
  const recipe = items[recipeKey];
  if (!recipe || costOf(recipe) <= 0) return null;
  return { key: recipeKey, cost: costOf(recipe) };
}

// ---- the files ----

function buildHeroes(pkg) {
  const out = {};
  for (const [id, hero] of Object.entries(pkg.heroes)) {
    const keys = Object.keys(hero);
    const extra = keys.filter((k) => !HERO_KEYS.includes(k));
    const missing = HERO_KEYS.filter((k) => !keys.includes(k));
    if (missing.length) fail(`hero ${id} lacks ${missing.join(', ')}`);
    if (String(hero.id) !== id) fail(`hero ${id} carries the id ${hero.id}`);
    if (typeof hero.name !== 'string' || !hero.name.startsWith(HERO_PREFIX) || hero.name.length === HERO_PREFIX.length)
      fail(`hero ${id} has the name ${JSON.stringify(hero.name)}`);
    if (extra.length) console.warn(`hero ${id}: left out ${extra.join(', ')}`);
    const entry = {};
    for (const k of HERO_KEYS) entry[k] = hero[k];
    out[id] = entry;
  }
  return out;
}

function buildItemsMin(pkg) {
  const rows = [];
  const seenIds = new Set();
  for (const [key, item] of Object.entries(pkg.items)) {
    if (!Number.isInteger(item.id)) fail(`item ${key} has no numeric id`);
    if (seenIds.has(item.id)) fail(`item id ${item.id} is used twice`);
    seenIds.add(item.id);
    const entry = {
      n: typeof item.dname === 'string' ? item.dname : key,
      k: key,
      c: costOf(item),
      q: typeof item.qual === 'string' ? item.qual : '',
    };
    const parts = componentsOf(item);
    const recipe = recipeOf(pkg.items, key);
    if (parts.length && recipe && !parts.includes(recipe.key)) parts.push(recipe.key);
    if (parts.length) {
      for (const p of parts) if (!pkg.items[p]) fail(`item ${key} is built from the unknown ${p}`);
      entry.p = parts;
    }
    rows.push([item.id, entry]);
  }
  rows.sort((a, b) => a[0] - b[0]);
  const out = {};
  for (const [id, entry] of rows) out[String(id)] = entry;
  return out;
}

function buildAbilitiesMin(pkg, heroes) {
  const h = {};
  const order = [];
  for (const hero of Object.values(heroes)) {
    const own = pkg.heroAbilities[hero.name];
    if (!own || !Array.isArray(own.abilities)) fail(`no ability list for ${hero.name}`);
    const slots = own.abilities.map((k) => slotKey(pkg, k));
    if (slots.length < 6 || slots.length > 16) fail(`${hero.name} has ${slots.length} ability slots`);
    if (slots[5] === null) fail(`${hero.name} has no ultimate at index 5`);
    h[shortName(hero.name)] = slots;
    for (const k of slots) if (k !== null && !order.includes(k)) order.push(k);
  }
  const a = {};
  for (const key of order) {
    const ability = pkg.abilities[key];
    if (!ability || typeof ability.dname !== 'string') continue;  // the editor shows such keys as they are
    const entry = { n: ability.dname };
    const cd = cooldownList(ability.cd);
    if (cd) entry.cd = cd;
    if (isPassive(ability.behavior)) entry.p = 1;
    a[key] = entry;
  }
  const icd = {};
  for (const [key, item] of Object.entries(pkg.items)) {
    if (typeof item.cd !== 'number' || item.cd <= 0) continue;
    if (!Number.isInteger(item.cd)) fail(`item ${key} has the cooldown ${item.cd}`);
    icd[key] = item.cd;
  }
  return { a, h, icd };
}

function checkKeptKey(pkg, key, where) {
  if (typeof key !== 'string' || !pkg.items[key]) fail(`${where}: "${key}" is not an item of dotaconstants ${PACKAGE_VERSION}`);
  if (key.startsWith('recipe_')) fail(`${where}: "${key}" is a recipe`);
}

function checkKept(pkg, kept) {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(kept.built || '') || Number.isNaN(Date.parse(kept.built)))
    fail('hand-kept.json: "built" must be a date written year-month-day');
  const newestPatch = pkg.patch[pkg.patch.length - 1];
  if (kept.built < newestPatch.date.slice(0, 10))
    fail(`hand-kept.json: "built" ${kept.built} is older than patch ${newestPatch.name} (${newestPatch.date.slice(0, 10)})`);

  const shopKeys = kept.shops.map((s) => s.key);
  if (JSON.stringify(shopKeys) !== JSON.stringify(SHOP_KEYS)) fail(`hand-kept.json: shops must be ${SHOP_KEYS.join(', ')}`);
  const placed = new Map();
  for (const shop of kept.shops) {
    for (const key of shop.items) {
      checkKeptKey(pkg, key, `shop ${shop.key}`);
      if (placed.has(key)) fail(`hand-kept.json: "${key}" is in both ${placed.get(key)} and ${shop.key}`);
      if (pkg.items[key].tier !== undefined) fail(`hand-kept.json: "${key}" is a neutral item, not a shop item`);
      placed.set(key, shop.key);
    }
  }

  const enhancementKeys = new Set();
  for (const tier of NEUTRAL_TIERS) {
    const list = kept.enhancements[String(tier)];
    if (!Array.isArray(list)) fail(`hand-kept.json: enhancements of tier ${tier} missing`);
    for (const key of list) {
      checkKeptKey(pkg, key, `enhancements of tier ${tier}`);
      if (!key.startsWith('enhancement_')) fail(`hand-kept.json: "${key}" is no enhancement`);
      enhancementKeys.add(key);
    }
  }

  for (const [key, lists] of Object.entries(kept.alt)) {
    checkKeptKey(pkg, key, 'alt');
    if (!componentsOf(pkg.items[key]).length) fail(`hand-kept.json: alt "${key}" has no main component list`);
    for (const list of lists) for (const part of list) checkKeptKey(pkg, part, `alt ${key}`);
  }

  // Every item the package could sell must be placed or left out on purpose,
  // so a new package version with new items cannot pass unnoticed.
  const leftOut = new Set(Object.keys(kept.left_out));
  for (const key of leftOut) checkKeptKey(pkg, key, 'left_out');
  const unplaced = [];
  for (const [key, item] of Object.entries(pkg.items)) {
    if (key.startsWith('recipe_') || item.tier !== undefined) continue;
    if (placed.has(key) || enhancementKeys.has(key) || leftOut.has(key)) {
      if (leftOut.has(key) && (placed.has(key) || enhancementKeys.has(key))) fail(`hand-kept.json: "${key}" is both placed and left out`);
      continue;
    }
    const sellable = key.startsWith('enhancement_') || (typeof item.qual === 'string' && costOf(item) > 0);
    if (sellable) unplaced.push(key);
  }
  if (unplaced.length) fail(`hand-kept.json: place these items in a shop or list them in left_out: ${unplaced.join(', ')}`);

  for (const [hero, variants] of Object.entries(kept.hero_variants)) {
    if (!Object.values(pkg.heroes).some((h) => h.name === HERO_PREFIX + hero)) fail(`hand-kept.json: no hero "${hero}"`);
    for (const v of variants) if (!VARIANT_WORDS.includes(v)) fail(`hand-kept.json: unknown portrait variant "${v}"`);
  }
}

function buildItemLibrary(pkg, kept) {
  const neutral = NEUTRAL_TIERS.map((tier) => ({
    tier,
    items: Object.keys(pkg.items).filter((k) => pkg.items[k].tier === tier),
    enh: kept.enhancements[String(tier)],
  }));

  const items = {};
  const pending = [];
  for (const shop of kept.shops) pending.push(...shop.items);
  for (const t of neutral) pending.push(...t.items, ...t.enh);
  while (pending.length) {
    const key = pending.shift();
    if (items[key]) continue;
    const item = pkg.items[key];
    const entry = { n: typeof item.dname === 'string' ? item.dname : key, c: costOf(item) };
    const parts = componentsOf(item).filter((c) => !c.startsWith('recipe_'));
    if (parts.length) entry.parts = parts;
    const recipe = parts.length ? recipeOf(pkg.items, key) : null;
    if (recipe) entry.recipe = recipe.cost;
    if (kept.alt[key]) entry.alt = kept.alt[key];
    items[key] = entry;
    // parts that the shop no longer sells still get a name and a cost
    for (const p of [...parts, ...(entry.alt || []).flat()]) if (!items[p]) pending.push(p);
  }
  return { built: kept.built, shops: kept.shops.map((s) => ({ key: s.key, items: s.items })), neutral, items };
}

function buildHeroVariants(kept) {
  const out = {};
  for (const [hero, variants] of Object.entries(kept.hero_variants)) out[HERO_PREFIX + hero] = variants;
  return out;
}

// ---- writing ----

// Indented down to `depth` levels, compact below, so each entry is one line.
function layout(value, depth, indent = '') {
  if (depth <= 0 || value === null || typeof value !== 'object') return JSON.stringify(value);
  const inner = indent + '  ';
  if (Array.isArray(value)) {
    if (!value.length) return '[]';
    return `[\n${value.map((v) => inner + layout(v, depth - 1, inner)).join(',\n')}\n${indent}]`;
  }
  const keys = Object.keys(value);
  if (!keys.length) return '{}';
  return `{\n${keys.map((k) => `${inner}${JSON.stringify(k)}: ${layout(value[k], depth - 1, inner)}`).join(',\n')}\n${indent}}`;
}

function main() {
  const check = process.argv.includes('--check');
  const pkg = loadPackage();
  const kept = JSON.parse(fs.readFileSync(path.join(TOOLS, 'hand-kept.json'), 'utf8'));
  checkKept(pkg, kept);

  const heroes = buildHeroes(pkg);
  const files = [
    ['heroes.json', layout(heroes, 1)],
    ['items-min.json', layout(buildItemsMin(pkg), 1)],
    ['abilities-min.json', layout(buildAbilitiesMin(pkg, heroes), 2)],
    ['item-library.json', layout(buildItemLibrary(pkg, kept), 2)],
    ['hero-variants.json', layout(buildHeroVariants(kept), 1)],
  ];

  let stale = 0;
  for (const [name, text] of files) {
    const target = path.join(OUT, name);
    const bytes = text + '\n';
    if (check) {
      const current = fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : null;
      if (current !== bytes) {
        console.error(`${name}: differs from what the generator makes`);
        stale++;
      }
      continue;
    }
    fs.mkdirSync(OUT, { recursive: true });
    fs.writeFileSync(target, bytes);
    console.log(`${name}: ${Buffer.byteLength(bytes)} bytes`);
  }
  if (stale) process.exit(1);
  if (check) console.log('all reference data files are up to date');
}

try {
  main();
} catch (e) {
  if (!(e instanceof DataError)) throw e;
  console.error(`build-item-library: ${e.message}`);
  process.exit(1);
}
