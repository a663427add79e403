// The rules engine: decisions, selection, tags, rows, own numbers, defaults.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = path.join(__dirname, '..', '..');
const source = fs.readFileSync(path.join(root, 'web/rules.js'), 'utf8');
const R = require('../../web/rules.js');

const cell = (key, tags = [], cost = null) => ({ key, cost, tags: new Set(tags), src: { key } });
const ctx = (minute, tags = [], hero = 'juggernaut') => ({ minute, hero, tags: new Set(tags) });
const keys = (cells) => cells.map((c) => c.key);
// Rows as texts like "s1 s2 i1" for readable comparisons.
const rowTexts = (rows) => rows.map((row) => row.cells.map((e) => e.cell).join(' '));
const group = (prefix, n) => Array.from({ length: n }, (_, i) => `${prefix}${i + 1}`);

test('exports exactly its members and, in a page, one global only', () => {
  assert.deepEqual(Object.keys(R), [
    'VERSION', 'KINDS', 'SECTIONS', 'DEFAULT_LAYOUT', 'ME_STATS', 'DEFAULT_ME', 'meValue',
    'matches', 'decide',
    'select', 'skillTags', 'itemTags', 'inventoryCells', 'layoutRows', 'validate', 'normalize',
  ]);
  assert.equal(R.VERSION, 1);
  assert.deepEqual(R.KINDS, ['skills', 'items', 'cons']);
  assert.deepEqual(R.SECTIONS, ['party', 'history']);
  assert.equal(R.ME_STATS.length, 13);
  assert.deepEqual(R.DEFAULT_ME, { stats: ['gpm', 'xpm', 'nw'], every: 4 });

  const page = vm.createContext({});
  vm.runInContext(source, page);
  assert.deepEqual(Object.keys(page), ['DisplayRules']);
  assert.deepEqual(Object.keys(page.DisplayRules), Object.keys(R));
});

test('matches: minutes give a half-open span and need a known minute', () => {
  const rule = { if: { from: 10, to: 20 } };
  const cases = [
    [null, false], [undefined, false], [9.99, false], [10, true], [19.99, true], [20, false],
  ];
  for (const [minute, expected] of cases) assert.equal(R.matches(rule, cell('x'), ctx(minute)), expected, `${minute}`);
  assert.equal(R.matches({ if: { names: ['x'] } }, cell('x'), ctx(null)), true);
  assert.equal(R.matches(undefined, cell('x'), ctx(null)), true);
  assert.equal(R.matches({}, cell('x'), undefined), true);
});

test('matches: tags look at the cell and the context, "!" wants them absent', () => {
  const notLearned = { if: { tags: ['!learned'] } };
  assert.equal(R.matches(notLearned, cell('a', []), ctx(1)), true);
  assert.equal(R.matches(notLearned, cell('a', ['learned']), ctx(1)), false);
  const lateNonUlt = { if: { from: 10, tags: ['hasUlt', '!ult'] } };
  assert.equal(R.matches(lateNonUlt, cell('a'), ctx(12, ['hasUlt'])), true);
  assert.equal(R.matches(lateNonUlt, cell('a', ['ult']), ctx(12, ['hasUlt'])), false);
  assert.equal(R.matches(lateNonUlt, cell('a'), ctx(12, [])), false);
  // Lists work as sets; entries that are no texts or empty are skipped.
  assert.equal(R.matches({ if: { tags: ['ult', '', 5] } }, { key: 'a', tags: ['ult'] }, { tags: [] }), true);
});

test('matches: hero, names and cost bounds', () => {
  assert.equal(R.matches({ if: { hero: [] } }, cell('a'), ctx(1, [], 'lina')), true);
  assert.equal(R.matches({ if: { hero: ['lina'] } }, cell('a'), ctx(1, [], 'lina')), true);
  assert.equal(R.matches({ if: { hero: ['lina'] } }, cell('a'), ctx(1, [], 'lion')), false);
  assert.equal(R.matches({ if: { names: [] } }, cell('tango'), ctx(1)), true);
  assert.equal(R.matches({ if: { names: ['tango'] } }, cell('flask'), ctx(1)), false);
  const cheap = { if: { costMin: 100, costMax: 509 } };
  const cases = [[null, false], [99, false], [100, true], [509, true], [510, false]];
  for (const [cost, expected] of cases) assert.equal(R.matches(cheap, cell('x', [], cost), ctx(1)), expected, `${cost}`);
});

test('decide: the first enabled matching rule decides; on false alone switches a rule off', () => {
  const hide = (on) => ({ on, then: 'hide', if: {} });
  const cases = [
    [false, true],
    [0, false],
    ['no', false],
    [null, false],
    [undefined, false],
  ];
  for (const [on, shown] of cases) {
    const kind = { rules: [hide(on)] };
    const result = R.decide(kind, cell('a'), ctx(1));
    assert.equal(result.show, shown, `on ${on}`);
    assert.equal(result.rule, shown ? null : kind.rules[0]);
  }
  const rules = [null, { name: 'late', then: 'hide', if: { from: 10 } }, { name: 'any', if: {} }];
  assert.deepEqual(R.decide({ rules }, cell('a'), ctx(5)), { show: true, rule: rules[2] });
  assert.deepEqual(R.decide({ rules }, cell('a'), ctx(15)), { show: false, rule: rules[1] });
  assert.deepEqual(R.decide({ default: 'hide', rules: [] }, cell('a'), ctx(1)), { show: false, rule: null });
  assert.deepEqual(R.decide({ default: 'other' }, cell('a'), ctx(1)), { show: true, rule: null });
  assert.deepEqual(R.decide({ rules: [{ then: 'nope' }] }, cell('a'), ctx(1)).show, true);
});

test('select: keeps shown cells, sorts stably, then cuts to max', () => {
  const cells = [cell('a', [], 500), cell('b', [], null), cell('c', [], 2000), cell('d', [], 500), cell('e', [], 0)];
  assert.deepEqual(keys(R.select({ sort: 'cost' }, cells, ctx(1))), ['c', 'a', 'd', 'b', 'e']);
  assert.deepEqual(keys(R.select({ sort: 'other' }, cells, ctx(1))), ['a', 'b', 'c', 'd', 'e']);
  const skills = [cell('q'), cell('r', ['ult']), cell('w'), cell('u', ['ult'])];
  assert.deepEqual(keys(R.select({ sort: 'ultFirst' }, skills, ctx(1))), ['r', 'u', 'q', 'w']);
  const maxCases = [[0, []], [-1, ['a', 'b', 'c', 'd', 'e']], [2.7, ['a', 'b']], [undefined, ['a', 'b', 'c', 'd', 'e']]];
  for (const [max, expected] of maxCases) assert.deepEqual(keys(R.select({ max }, cells, ctx(1))), expected, `${max}`);
  const kind = { max: 2, sort: 'cost', rules: [{ then: 'hide', if: { costMax: 499 } }] };
  assert.deepEqual(keys(R.select(kind, cells, ctx(1))), ['c', 'a']);
  assert.notEqual(R.select({}, cells, ctx(1)), cells);
});

test('skillTags: each tag from its own field', () => {
  const tags = (ability, options) => [...R.skillTags(ability, 'invoker', options).tags].sort();
  assert.deepEqual(tags({ name: 'x', level: 0 }), []);
  assert.deepEqual(tags({ ultimate: true, passive: 1, level: 2 }), ['learned', 'passive', 'ult']);
  assert.deepEqual(tags({ level: 1, cooldown: 3.5 }), ['cd', 'learned']);
  assert.deepEqual(tags({ max_charges: 2, ability_charges: 0 }), ['cd', 'charges']);
  assert.deepEqual(tags({ max_charges: 2, ability_charges: 1 }), ['charges']);
  assert.deepEqual(tags({}, { invoked: true, borrowed: 1 }), ['borrowed', 'invoked']);
  const ability = { name: 'invoker_sun_strike', level: 1 };
  const made = R.skillTags(ability, 'invoker', {});
  assert.equal(made.key, 'invoker_sun_strike');
  assert.equal(made.cost, null);
  assert.equal(made.src, ability);
});

test('itemTags: one slot tag, cooldown and charges', () => {
  const slotCases = [[0, 'main'], [5, 'main'], [6, 'backpack'], [8, 'backpack'], [9, 'neutral'], [15, 'tp'],
    [16, 'buff'], [undefined, 'neutral'], ['3', 'neutral']];
  for (const [slot, expected] of slotCases) {
    assert.deepEqual([...R.itemTags({ name: 'item_x', slot }, 100).tags], [expected], `slot ${slot}`);
  }
  const extra = (item) => [...R.itemTags({ slot: 0, ...item }).tags].filter((t) => t !== 'main').sort();
  assert.deepEqual(extra({ charges: 0 }), []);
  assert.deepEqual(extra({ charges: 3 }), ['charges']);
  assert.deepEqual(extra({ cooldown: 1 }), ['cd']);
  assert.deepEqual(extra({ max_charges: 1 }), ['cd', 'charges']);
  const item = { name: 'item_magic_stick', slot: 2 };
  const made = R.itemTags(item, 200);
  assert.deepEqual([made.key, made.cost, made.src], ['magic_stick', 200, item]);
  assert.equal(R.itemTags({ name: 'magic_item_x' }).key, 'magic_item_x');
  assert.equal(R.itemTags({}).key, '');
  assert.equal(R.itemTags({ name: 'item_x' }).cost, null);
});

test('inventoryCells: the main slots in slot order', () => {
  const items = [4, 7, 0, 15, 2].map((slot) => R.itemTags({ name: `item_s${slot}`, slot }, 0));
  assert.deepEqual(keys(R.inventoryCells(items)), ['s0', 's2', 's4']);
});

test('layoutRows: the worked examples', () => {
  const defaults = R.layoutRows({ skills: group('s', 3), items: group('i', 7), cons: [] }, R.DEFAULT_LAYOUT);
  assert.deepEqual(rowTexts(defaults), ['s1 s2 s3 i1 i2', 'i3 i4 i5 i6 i7']);

  const party = { rowMax: 3, rows: [{ take: ['skills', 'items'] }, { take: ['items'] }, { take: ['cons'] }] };
  const small = R.layoutRows({ skills: group('s', 2), items: group('i', 1), cons: group('c', 2) }, party);
  assert.deepEqual(rowTexts(small), ['s1 s2 i1', 'c1 c2']);
  const full = R.layoutRows({ skills: group('s', 4), items: group('i', 4), cons: [] }, party);
  assert.deepEqual(rowTexts(full), ['s1 s2 s3 s4', 'i1 i2 i3 i4']);
  assert.deepEqual(full[0].cells[0], { kind: 'skills', cell: 's1' });
});

test('layoutRows: collapse joins cell rows that fit, consumables stay', () => {
  const layout = { rowMax: 5, rows: [{ take: ['skills'] }, { take: ['items', 'cons'] }] };
  const groups = { skills: group('s', 2), items: group('i', 2), cons: group('c', 2) };
  assert.deepEqual(rowTexts(R.layoutRows(groups, layout)), ['s1 s2 i1 i2', 'c1 c2']);
  assert.deepEqual(rowTexts(R.layoutRows(groups, { ...layout, collapse: false })), ['s1 s2', 'i1 i2 c1 c2']);
  const tooMany = { skills: group('s', 3), items: group('i', 3), cons: [] };
  assert.deepEqual(rowTexts(R.layoutRows(tooMany, { ...layout, overflowUp: false })), ['s1 s2 s3', 'i1 i2 i3']);
});

test('layoutRows: overflow moves up only into rows with room; cut trims', () => {
  const layout = { rowMax: 2, rows: [{ take: ['skills'] }, { take: [] }, { take: ['items'] }], collapse: false };
  const groups = { skills: group('s', 1), items: group('i', 5), cons: [] };
  // Each move goes to the nearest row above that has room at that moment.
  assert.deepEqual(rowTexts(R.layoutRows(groups, layout)), ['s1 i3', 'i1 i2', 'i4 i5']);
  assert.deepEqual(rowTexts(R.layoutRows(groups, { ...layout, overflowUp: false })), ['s1', 'i1 i2 i3 i4 i5']);
  assert.deepEqual(rowTexts(R.layoutRows(groups, { ...layout, overflowUp: false, cut: true })), ['s1', 'i1 i2']);
  const crowded = { skills: group('s', 3), items: group('i', 3), cons: [] };
  assert.deepEqual(rowTexts(R.layoutRows(crowded, { ...layout, cut: true })), ['s1 s2', 'i1', 'i2 i3']);
  assert.deepEqual(rowTexts(R.layoutRows(crowded, { ...layout, overflowUp: false, cut: true })), ['s1 s2', 'i1 i2']);
});

test('layoutRows: row count, rows and kinds without a home', () => {
  const groups = { skills: group('s', 2), items: group('i', 1), cons: group('c', 1) };
  assert.deepEqual(rowTexts(R.layoutRows(groups, { rowMax: 0.5, collapse: false, overflowUp: false })),
    ['s1 s2', 'i1', 'c1']);
  assert.deepEqual(rowTexts(R.layoutRows(groups, { rowMax: 0.5, collapse: false, cut: true })), ['s1', 'i1', 'c1']);
  for (const rowMax of [0, 'x', NaN, undefined]) {
    assert.deepEqual(rowTexts(R.layoutRows({ items: group('i', 6) }, { rowMax, rows: [{ take: ['items'] }, { take: ['items'] }] })),
      ['i1 i2 i3 i4 i5', 'i6'], `rowMax ${rowMax}`);
  }
  assert.deepEqual(rowTexts(R.layoutRows(groups, { rows: [] })), ['s1 s2 i1', 'c1']);
  assert.deepEqual(rowTexts(R.layoutRows(groups, { rows: [{ take: ['items'] }, { take: ['skills'] }] })), ['i1 s1 s2']);
  assert.deepEqual(R.layoutRows({}, undefined), []);
});

test('meValue: every stat key, the minutes divisor and missing values', () => {
  const player = {
    gpm: 512, xpm: 640.5, gold: 1234, gold_reliable: 300, last_hits: 96, denies: 7, kills: 5, deaths: 2, assists: 11,
    kill_streak: 3, commands_issued: 2870, gold_from_creep_kills: 4000, gold_from_hero_kills: 1500,
  };
  const hero = { level: 14 };
  const cases = [
    ['gpm', '512'], ['xpm', '640.5'], ['nw', '15000'], ['gold', '1234'], ['reliable', '300'], ['lhdn', '96/7'],
    ['lhm', '4.7'], ['kda', '5/2/11'], ['streak', '3'], ['lvl', '14'], ['apm', '140'], ['goldCreeps', '4000'],
    ['goldHeroes', '1500'], ['other', null],
  ];
  for (const [key, expected] of cases) assert.equal(R.meValue(key, player, hero, 1234, 15000), expected, key);
  assert.deepEqual(cases.slice(0, 13).map(([k]) => k), R.ME_STATS);

  // Up to a minute of play, and without a clock, the divisor is 1.
  for (const clock of [30, 60, null, undefined, NaN]) {
    assert.equal(R.meValue('lhm', player, hero, clock, 0), '96.0', `${clock}`);
    assert.equal(R.meValue('apm', player, hero, clock, 0), '2870', `${clock}`);
  }
  assert.equal(R.meValue('lhm', player, hero, 120, 0), '48.0');

  assert.equal(R.meValue('kda', { kills: 0 }, null, 100, 0), '0/0/0');
  assert.equal(R.meValue('lhdn', { last_hits: 4 }, null, 100, 0), '4/0');
  for (const key of R.ME_STATS) assert.equal(R.meValue(key, {}, {}, 100, undefined), null, key);
  assert.equal(R.meValue('gpm', undefined, undefined, 100, 0), null);
  assert.equal(R.meValue('gpm', { gpm: '500' }, null, 100, 0), null);
  assert.equal(R.meValue('nw', {}, null, 100, Infinity), null);
  assert.equal(R.meValue('lvl', {}, undefined, 100, 0), null);
});

test('normalize: fills every default into a new document', () => {
  const out = R.normalize({ me: { stats: ['gpm', 'nonsense'] }, party: { items: { default: 'hide', max: 3 } } });
  assert.deepEqual(out.me, { stats: ['gpm'], every: 4 });
  assert.equal(out.v, 1);
  assert.equal(out.rev, 0);
  assert.deepEqual(out.consOrder, []);
  assert.deepEqual(out.party.items, { default: 'hide', max: 3, rules: [] });
  assert.deepEqual(out.party.layout, R.DEFAULT_LAYOUT);
  assert.deepEqual(out.history.skills, { default: 'show', rules: [] });
  assert.deepEqual(R.normalize({ party: { layout: { rowMax: 2, extra: 1 } } }).party.layout,
    { ...R.DEFAULT_LAYOUT, rowMax: 2, extra: 1 });
  for (const odd of [undefined, null, [], 'x', 5, () => 1]) {
    assert.deepEqual(Object.keys(R.normalize(odd)), ['v', 'rev', 'consOrder', 'party', 'history', 'me']);
  }
  const badMe = R.normalize({ me: { stats: 'gpm', every: 'often' }, rev: 'x', consOrder: {} });
  assert.deepEqual([badMe.me, badMe.rev, badMe.consOrder], [{ stats: ['gpm', 'xpm', 'nw'], every: 4 }, 0, []]);
});

test('normalize: never changes its argument or the defaults', () => {
  const doc = { v: 1, rev: 5, party: { layout: { rowMax: 2 }, skills: { rules: [{ if: {} }] } }, me: { every: 2 } };
  const before = JSON.stringify(doc);
  const out = R.normalize(doc);
  assert.equal(JSON.stringify(doc), before);
  assert.notEqual(out.party, doc.party);
  assert.notEqual(out.party.skills.rules, doc.party.skills.rules);

  const defaultsBefore = JSON.stringify([R.DEFAULT_LAYOUT, R.DEFAULT_ME]);
  const first = R.normalize({});
  first.party.layout.rows.push({ take: ['cons'] });
  first.history.layout.rows[0].take.push('items');
  first.me.stats.push('gold');
  assert.equal(JSON.stringify([R.DEFAULT_LAYOUT, R.DEFAULT_ME]), defaultsBefore);
  assert.deepEqual(R.normalize({}).party.layout.rows, R.DEFAULT_LAYOUT.rows);
});

test('normalize: the built-in document is already complete', () => {
  const text = fs.readFileSync(path.join(root, 'web/data/display-rules.json'), 'utf8');
  assert.equal(JSON.stringify(R.normalize(JSON.parse(text)), null, 2) + '\n', text);
});
