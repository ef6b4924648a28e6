// Loaded by every page of the labelled screens. "?blank": the same layout
// with every glyph transparent, so the difference of the two screenshots is
// the text's ink. "?boxes": writes each word's layout box (CSS pixels) into
// a <pre> that --dump-dom prints.
(function () {
  const mode = location.search.slice(1);
  // The screenshot's viewport is 1280 x 720 CSS pixels, --dump-dom's is
  // not: what is placed against the viewport's bottom (a chat's compose
  // field) would be laid out elsewhere for the boxes and go unlabelled. The
  // page is laid out in a 720-pixel body in every mode.
  const frame = document.createElement('style');
  frame.textContent = 'body { position: relative; height: 720px; overflow: hidden; }';
  document.head.appendChild(frame);
  if (mode === 'blank') {
    const s = document.createElement('style');
    s.textContent = '*, *::placeholder { color: transparent !important; text-shadow: none !important; ' +
      '-webkit-text-fill-color: transparent !important; caret-color: transparent !important; }';
    document.head.appendChild(s);
  }
  if (mode !== 'boxes') return;
  window.addEventListener('load', function () {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.nodeValue;
      const re = /\S+/g;
      let m;
      while ((m = re.exec(text)) !== null) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const size = parseFloat(getComputedStyle(node.parentElement).fontSize);
        for (const r of range.getClientRects()) {
          if (r.width < 1 || r.height < 1) continue;
          out.push([r.left, r.top, r.width, r.height, size, m[0]]);
        }
      }
    }
    // Form fields' values are no text nodes.
    for (const f of document.querySelectorAll('input')) {
      const shown = f.value || f.placeholder;
      if (!shown) continue;
      const r = f.getBoundingClientRect();
      const size = parseFloat(getComputedStyle(f).fontSize);
      out.push([r.left, r.top, r.width, r.height, size, '@field:' + shown]);
    }
    const pre = document.createElement('pre');
    pre.id = 'velmora-boxes';
    pre.style.cssText = 'position:absolute;left:-99999px;top:0';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  });
})();
