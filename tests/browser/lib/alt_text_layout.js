// A page script, not a module: the browser suites add it to the overlay page
// and the WebKitGTK check puts it into its copy of the page.
//
// How the overlay's text boxes in place of failed pictures lay out their
// names, as drawn now: words split across two lines, words cut off by their
// box, and each count, charge ring, cooldown's seconds or death badge beside
// a name with whether it lies over the name's text. Every drawn box with a
// text counts.
window.altTextLayout = () => {
  const SLACK = 0.5;  // a line's text box reaches past its line by a fraction of a pixel
  const meet = (a, b) => a.left < b.right - SLACK && b.left < a.right - SLACK &&
    a.top < b.bottom - SLACK && b.top < a.bottom - SLACK;
  const out = { names: 0, split: [], cut: [], marks: [] };
  for (const box of document.querySelectorAll('#panel .alt')) {
    const text = box.firstChild;
    if (!text || text.nodeType !== Node.TEXT_NODE || !text.data.trim() || !box.getClientRects().length) continue;
    out.names += 1;
    const edge = box.getBoundingClientRect();
    const lines = [];
    for (const m of text.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(text, m.index);
      range.setEnd(text, m.index + m[0].length);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      if (new Set(rects.map((r) => Math.round(r.top))).size > 1) out.split.push(`${text.data}: ${m[0]}`);
      if (rects.some((r) => r.left < edge.left - SLACK || r.right > edge.right + SLACK ||
          r.top < edge.top - SLACK || r.bottom > edge.bottom + SLACK)) {
        out.cut.push(`${text.data}: ${m[0]}`);
      }
      lines.push(...rects);
    }
    for (const mark of box.parentElement.querySelectorAll(':scope > .sec, :scope > .n, :scope > .chg, :scope > .dth')) {
      const r = mark.getBoundingClientRect();
      out.marks.push({ name: text.data, mark: mark.textContent, covers: lines.some((l) => meet(l, r)) });
    }
  }
  return out;
};
