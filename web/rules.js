// Display-rules engine shared by the overlay page and the rules editor: which
// cells of an ally are shown, how they spread over rows, the tags of live
// skills and items, the own numbers, the check of a document and its defaults.
// Keeps no state; every function works on its arguments only.
'use strict';

(function () {
  const VERSION = 1;
  const KINDS = ['skills', 'items', 'cons'];
  const SECTIONS = ['party', 'history'];
  const ME_STATS = [
    'gpm', 'xpm', 'nw', 'gold', 'reliable', 'lhdn', 'lhm', 'kda', 'streak', 'lvl', 'apm', 'goldCreeps', 'goldHeroes',
  ];
  const DEFAULT_ME = { stats: ['gpm', 'xpm', 'nw'], every: 4 };
  const DEFAULT_LAYOUT = {
    rowMax: 5,
    rows: [{ take: ['skills'] }, { take: ['items'] }, { take: ['cons'] }],
    collapse: true,
    overflowUp: true,
    cut: false,
  };

  const MAX_ROWS = 6;
  const MAX_STATS = 13;
  const KEY = /^[a-z0-9_]{1,64}$/;
  const TAG = /^!?[a-zA-Z]{1,32}$/;

  const isFiniteNumber = (x) => typeof x === 'number' && Number.isFinite(x);
  const isObject = (x) => x !== null && typeof x === 'object';
  const isRecord = (x) => isObject(x) && !Array.isArray(x);
  const isPresent = (x) => x !== undefined && x !== null;
  // The editor's preview frame has Sets of its own realm, so no instanceof.
  const isSet = (x) => Object.prototype.toString.call(x) === '[object Set]';
  const toSet = (x) => (isSet(x) ? x : new Set(Array.isArray(x) ? x : []));
  // Deep copy through JSON text; what has no JSON form (undefined, a function) gives undefined.
  const copy = (x) => {
    const text = JSON.stringify(x);
    return text === undefined ? undefined : JSON.parse(text);
  };

  // ---- evaluation ----

  function matches(rule, cell, ctx) {
    const cond = (rule && isObject(rule.if) && rule.if) || {};
    const c = cell || {};
    const x = ctx || {};
    const minute = x.minute;
    if (isPresent(cond.from) && !(isPresent(minute) && minute >= cond.from)) return false;
    if (isPresent(cond.to) && !(isPresent(minute) && minute < cond.to)) return false;
    if (Array.isArray(cond.hero) && cond.hero.length > 0 && !cond.hero.includes(x.hero)) return false;
    if (Array.isArray(cond.tags)) {
      const cellTags = toSet(c.tags);
      const ctxTags = toSet(x.tags);
      for (const entry of cond.tags) {
        if (typeof entry !== 'string' || entry === '') continue;
        const negative = entry[0] === '!';
        const name = negative ? entry.slice(1) : entry;
        const present = cellTags.has(name) || ctxTags.has(name);
        if (present === negative) return false;
      }
    }
    if (Array.isArray(cond.names) && cond.names.length > 0 && !cond.names.includes(c.key)) return false;
    if (isPresent(cond.costMin) && !(isPresent(c.cost) && c.cost >= cond.costMin)) return false;
    if (isPresent(cond.costMax) && !(isPresent(c.cost) && c.cost <= cond.costMax)) return false;
    return true;
  }

  function decide(kind, cell, ctx) {
    const rules = kind && Array.isArray(kind.rules) ? kind.rules : [];
    for (const rule of rules) {
      if (rule === null || rule === undefined || rule.on === false) continue;
      if (matches(rule, cell, ctx)) return { show: rule.then !== 'hide', rule };
    }
    return { show: !(kind && kind.default === 'hide'), rule: null };
  }

  function select(kind, cells, ctx) {
    let shown = (Array.isArray(cells) ? cells : []).filter((cell) => decide(kind, cell, ctx).show);
    const sort = kind && kind.sort;
    if (sort === 'cost') {
      const cost = (cell) => (cell && isFiniteNumber(cell.cost) ? cell.cost : 0);
      shown.sort((a, b) => cost(b) - cost(a));
    } else if (sort === 'ultFirst') {
      const ult = (cell) => (cell && toSet(cell.tags).has('ult') ? 1 : 0);
      shown.sort((a, b) => ult(b) - ult(a));
    }
    const max = kind && kind.max;
    if (typeof max === 'number' && max >= 0) shown = shown.slice(0, Math.trunc(max));
    return shown;
  }

  // On cooldown, or charge-based with no charge left.
  const onCooldown = (r) => r.cooldown > 0 || (r.max_charges > 0 && !(r.ability_charges > 0));

  function skillTags(ability, heroKey, options) {
    const a = ability || {};
    const o = options || {};
    const tags = new Set();
    if (a.ultimate) tags.add('ult');
    if (a.passive) tags.add('passive');
    if (a.level > 0) tags.add('learned');
    if (onCooldown(a)) tags.add('cd');
    if (a.max_charges > 0) tags.add('charges');
    if (o.invoked) tags.add('invoked');
    if (o.borrowed) tags.add('borrowed');
    return { key: typeof a.name === 'string' ? a.name : '', cost: null, tags, src: ability };
  }

  function slotTag(slot) {
    if (!Number.isInteger(slot)) return 'neutral';
    if (slot >= 0 && slot <= 5) return 'main';
    if (slot >= 6 && slot <= 8) return 'backpack';
    if (slot === 15) return 'tp';
    if (slot === 16) return 'buff';
    return 'neutral';
  }

  function itemTags(item, cost) {
    const it = item || {};
    const name = typeof it.name === 'string' ? it.name : '';
    const tags = new Set([slotTag(it.slot)]);
    if (onCooldown(it)) tags.add('cd');
    if (it.charges > 0 || it.max_charges > 0) tags.add('charges');
    return {
      key: name.startsWith('item_') ? name.slice(5) : name,
      cost: isFiniteNumber(cost) ? cost : null,
      tags,
      src: item,
    };
  }

  function inventoryCells(cells) {
    const slot = (cell) => (cell && cell.src && isFiniteNumber(cell.src.slot) ? cell.src.slot : Infinity);
    return (Array.isArray(cells) ? cells : [])
      .filter((cell) => cell && toSet(cell.tags).has('main'))
      .sort((a, b) => slot(a) - slot(b));
  }

  // ---- rows ----

  const takes = (row, kind) => isObject(row) && Array.isArray(row.take) && row.take.includes(kind);

  function layoutRows(groups, layout) {
    const L = { ...DEFAULT_LAYOUT, ...(isRecord(layout) ? layout : {}) };
    const given = L.rowMax;
    const rowMax = typeof given === 'number' && given !== 0 && !Number.isNaN(given) ? Math.max(1, Math.trunc(given)) : 5;
    const rows = Array.isArray(L.rows) && L.rows.length > 0 ? L.rows : DEFAULT_LAYOUT.rows;
    const entries = rows.map(() => []);

    // Each kind fills its first row with room and overflows into its last.
    for (const kind of KINDS) {
      const home = [];
      rows.forEach((row, i) => takes(row, kind) && home.push(i));
      if (home.length === 0) continue;
      const group = groups && Array.isArray(groups[kind]) ? groups[kind] : [];
      for (const cell of group) {
        const room = home.find((i) => entries[i].length < rowMax);
        entries[room === undefined ? home[home.length - 1] : room].push({ kind, cell });
      }
    }

    if (L.collapse) {
      const cellRows = [];
      rows.forEach((row, i) => (takes(row, 'skills') || takes(row, 'items')) && cellRows.push(i));
      const notCons = (e) => e.kind !== 'cons';
      const total = cellRows.reduce((n, i) => n + entries[i].filter(notCons).length, 0);
      if (cellRows.length >= 2 && total <= rowMax) {
        const first = entries[cellRows[0]];
        for (const i of cellRows.slice(1)) {
          first.push(...entries[i].filter(notCons));
          entries[i] = entries[i].filter((e) => !notCons(e));
        }
      }
    }

    if (L.overflowUp) {
      for (let r = 1; r < entries.length; r++) {
        while (entries[r].length > rowMax) {
          let target = -1;
          for (let j = r - 1; j >= 0; j--) {
            if (entries[j].length < rowMax) {
              target = j;
              break;
            }
          }
          if (target < 0) break;
          entries[target].push(entries[r].shift());
        }
      }
    }

    const cut = L.cut ? entries.map((row) => row.slice(0, rowMax)) : entries;
    return cut.filter((row) => row.length > 0).map((row) => ({ cells: row }));
  }

  // ---- own numbers ----

  function meValue(key, player, hero, clock, netWorth) {
    const p = isObject(player) ? player : {};
    const minutes = isFiniteNumber(clock) && clock > 60 ? clock / 60 : 1;
    const text = (x) => String(x);
    const plain = (x) => (isFiniteNumber(x) ? text(x) : null);
    switch (key) {
      case 'gpm':
        return plain(p.gpm);
      case 'xpm':
        return plain(p.xpm);
      case 'nw':
        return plain(netWorth);
      case 'gold':
        return plain(p.gold);
      case 'reliable':
        return plain(p.gold_reliable);
      case 'lhdn':
        if (!isFiniteNumber(p.last_hits)) return null;
        return `${text(p.last_hits)}/${text(isFiniteNumber(p.denies) ? p.denies : 0)}`;
      case 'lhm':
        return isFiniteNumber(p.last_hits) ? (p.last_hits / minutes).toFixed(1) : null;
      case 'kda':
        if (!isFiniteNumber(p.kills)) return null;
        return [p.kills, p.deaths, p.assists].map((x) => text(x || 0)).join('/');
      case 'streak':
        return plain(p.kill_streak);
      case 'lvl':
        return isObject(hero) ? plain(hero.level) : null;
      case 'apm':
        return isFiniteNumber(p.commands_issued) ? text(Math.round(p.commands_issued / minutes)) : null;
      case 'goldCreeps':
        return plain(p.gold_from_creep_kills);
      case 'goldHeroes':
        return plain(p.gold_from_hero_kills);
      default:
        return null;
    }
  }

  // ---- document ----

  const isKeyList = (x) => Array.isArray(x) && x.every((k) => typeof k === 'string' && KEY.test(k));
  const isTagList = (x) => Array.isArray(x) && x.every((t) => typeof t === 'string' && TAG.test(t));
  const isKindList = (x) => Array.isArray(x) && x.every((k) => KINDS.includes(k));
  const isStatList = (x) => Array.isArray(x) && x.length <= MAX_STATS && x.every((s) => ME_STATS.includes(s));
  const within = (x, low, high) => isFiniteNumber(x) && x >= low && x <= high;

  // Checks form, not sense, and lists every failure in walk order. Lists are
  // taken where records are expected: they simply have none of the members.
  function validate(doc) {
    const errors = [];
    if (!isRecord(doc)) return ['не объект'];
    if (doc.v !== VERSION) errors.push(`v: ожидается ${VERSION}`);
    if (isPresent(doc.rev) && !isFiniteNumber(doc.rev)) errors.push('rev: не число');
    if (isPresent(doc.consOrder) && !isKeyList(doc.consOrder)) errors.push('consOrder: список ключей');
    for (const name of SECTIONS) {
      const section = doc[name];
      if (!isPresent(section)) continue;
      if (!isObject(section)) {
        errors.push(`${name}: не объект`);
        continue;
      }
      validateLayout(section.layout, `${name}.layout`, errors);
      for (const kind of KINDS) validateKind(section[kind], `${name}.${kind}`, errors);
    }
    const me = doc.me;
    if (isPresent(me)) {
      if (!isRecord(me)) {
        errors.push('me: не объект');
      } else {
        if (isPresent(me.stats) && !isStatList(me.stats)) errors.push(`me.stats: ключи из ${ME_STATS.join('/')}`);
        if (isPresent(me.every) && !within(me.every, 0, 60)) errors.push('me.every: 0..60');
      }
    }
    return errors;
  }

  function validateLayout(layout, path, errors) {
    if (!isPresent(layout)) return;
    if (!isObject(layout)) {
      errors.push(`${path}: не объект`);
      return;
    }
    if (isPresent(layout.rowMax) && !within(layout.rowMax, 1, 12)) errors.push(`${path}.rowMax: 1..12`);
    const rows = layout.rows;
    if (!isPresent(rows)) return;
    if (!Array.isArray(rows) || rows.length > MAX_ROWS) errors.push(`${path}.rows: список до 6 строк`);
    if (!Array.isArray(rows)) return;
    rows.forEach((row, i) => {
      if (!(isObject(row) && isKindList(row.take))) errors.push(`${path}.rows[${i}].take: виды из skills/items/cons`);
    });
  }

  function validateKind(kind, path, errors) {
    if (!isPresent(kind)) return;
    if (!isObject(kind)) {
      errors.push(`${path}: не объект`);
      return;
    }
    if (kind.default !== undefined && kind.default !== 'show' && kind.default !== 'hide')
      errors.push(`${path}.default: show или hide`);
    if (isPresent(kind.max) && !isFiniteNumber(kind.max)) errors.push(`${path}.max: не число`);
    if (isPresent(kind.inventory) && typeof kind.inventory !== 'boolean') errors.push(`${path}.inventory: true или false`);
    const rules = kind.rules;
    if (!isPresent(rules)) return;
    if (!Array.isArray(rules)) {
      errors.push(`${path}.rules: не список`);
      return;
    }
    rules.forEach((rule, i) => validateRule(rule, `${path}.rules[${i}]`, errors));
  }

  function validateRule(rule, path, errors) {
    if (!isObject(rule)) {
      errors.push(`${path}: не объект`);
      return;
    }
    if (rule.then !== undefined && rule.then !== 'show' && rule.then !== 'hide') errors.push(`${path}.then: show или hide`);
    const cond = rule.if;
    if (cond === undefined) return;
    if (!isObject(cond)) {
      errors.push(`${path}.if: не объект`);
      return;
    }
    for (const name of ['from', 'to', 'costMin', 'costMax']) {
      if (isPresent(cond[name]) && !isFiniteNumber(cond[name])) errors.push(`${path}.if.${name}: не число`);
    }
    for (const name of ['hero', 'names']) {
      if (isPresent(cond[name]) && !isKeyList(cond[name])) errors.push(`${path}.if.${name}: список ключей`);
    }
    if (isPresent(cond.tags) && !isTagList(cond.tags)) errors.push(`${path}.if.tags: список тегов`);
  }

  // A new document with every default filled in; the argument is left as it was.
  function normalize(doc) {
    const given = copy(doc);
    const d = isRecord(given) ? given : {};
    d.v = VERSION;
    if (!isFiniteNumber(d.rev)) d.rev = 0;
    if (!Array.isArray(d.consOrder)) d.consOrder = [];
    for (const name of SECTIONS) {
      if (!isRecord(d[name])) d[name] = {};
      const section = d[name];
      section.layout = { ...copy(DEFAULT_LAYOUT), ...(isRecord(section.layout) ? section.layout : {}) };
      for (const kind of KINDS) {
        if (!isRecord(section[kind])) section[kind] = {};
        const record = section[kind];
        record.default = record.default === 'hide' ? 'hide' : 'show';
        if (!Array.isArray(record.rules)) record.rules = [];
      }
    }
    const me = { ...copy(DEFAULT_ME), ...(isRecord(d.me) ? d.me : {}) };
    me.stats = Array.isArray(me.stats) ? me.stats.filter((s) => ME_STATS.includes(s)) : copy(DEFAULT_ME.stats);
    if (!isFiniteNumber(me.every)) me.every = DEFAULT_ME.every;
    d.me = me;
    return d;
  }

  const DisplayRules = {
    VERSION,
    KINDS,
    SECTIONS,
    DEFAULT_LAYOUT,
    ME_STATS,
    DEFAULT_ME,
    meValue,
    matches,
    decide,
    select,
    skillTags,
    itemTags,
    inventoryCells,
    layoutRows,
    validate,
    normalize,
  };

  if (typeof module === 'object' && module !== null && typeof module.exports === 'object') {
    module.exports = DisplayRules;
  } else {
    globalThis.DisplayRules = DisplayRules;
  }
})();
