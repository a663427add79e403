// The page script's validator against the case table it shares with the
// program's validator, and its behaviour on documents of any shape.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const DisplayRules = require('../../web/rules.js');

const root = path.join(__dirname, '..', '..');
const table = JSON.parse(fs.readFileSync(path.join(root, 'tests/fixtures/rules/validator_cases.json'), 'utf8'));

function at(doc, pointer) {
  const parts = pointer.split('/').slice(1);
  const last = parts.pop();
  const parent = parts.reduce((node, key) => node[key], doc);
  return { parent, key: last };
}

// Applies a case's building steps: fill a list, nest a value, pad to a size.
function buildDocument(c) {
  const doc = structuredClone(c.doc);
  if (c.repeat) {
    const { parent, key } = at(doc, c.repeat.at);
    while (parent[key].length < c.repeat.count) parent[key].push(structuredClone(c.repeat.item));
  }
  if (c.nest) {
    const { parent, key } = at(doc, c.nest.at);
    let value = parent[key];
    for (let i = 0; i < c.nest.depth; i++) value = [value];
    parent[key] = value;
  }
  if (c.padTo) {
    doc.pad = '';
    const size = Buffer.byteLength(JSON.stringify(doc), 'utf8');
    doc.pad = 'x'.repeat(c.padTo - size);
  }
  return doc;
}

test('agrees with the shared case table', async (t) => {
  assert.ok(table.cases.length > 0);
  for (const c of table.cases) {
    await t.test(c.name, () => {
      assert.deepEqual(DisplayRules.validate(buildDocument(c)), c.script);
    });
  }
});

test('never throws, whatever it is given', () => {
  const odd = [
    undefined, null, 0, NaN, 'x', true, [], [1, 2], () => 1, new Set(), Object.create(null),
    { v: Infinity }, { v: 1, rev: Infinity }, { v: 1, rev: -Infinity }, { v: 1, rev: NaN },
    { v: 1, party: { layout: { rows: [undefined] } } },
    { v: 1, party: { skills: { rules: [undefined, Object.create(null)] } } },
    JSON.parse('{"v": 1, "__proto__": {"v": 2}, "party": {"__proto__": []}}'),
  ];
  odd.forEach((doc, i) => assert.doesNotThrow(() => DisplayRules.validate(doc), `document ${i}`));
});

test('numbers that are not finite are no numbers to the script', () => {
  assert.deepEqual(DisplayRules.validate({ v: 1, rev: Infinity }), ['rev: не число']);
  assert.deepEqual(DisplayRules.validate({ v: 1, party: { items: { max: NaN } } }), ['party.items.max: не число']);
  assert.deepEqual(DisplayRules.validate(JSON.parse('{"v": 1, "me": {"every": 1e999}}')), ['me.every: 0..60']);
});

test('the built-in document passes', () => {
  const doc = JSON.parse(fs.readFileSync(path.join(root, 'web/data/display-rules.json'), 'utf8'));
  assert.deepEqual(DisplayRules.validate(doc), []);
});
