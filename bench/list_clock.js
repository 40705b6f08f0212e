// The end of the list benchmarks' clock, run in the page by list_paint.mjs
// (headless Chromium) and list_window.py (the real window) alike: it waits
// for every card of the reply to be in the document, or for the first ones
// with the "show more" button after them, then for the next animation frame
// and the task after it (the frame is painted by then), and answers
// [ms until the cards were in the document, ms until painted, cards shown],
// the times counted from window.__bench.t0, the moment the "requests_list"
// reply reached the page. Not a module: the runners wrap its text as an
// expression and call it.
function untilPainted(cards) {
  return new Promise((done) => {
    const check = () => {
      const shown = document.querySelectorAll('[data-card]').length;
      if (shown !== cards && !(shown > 0 && document.querySelector('[data-more]'))) return false;
      const inDom = performance.now() - window.__bench.t0;
      // the next animation frame is painted; the task after it runs once it is
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done([inDom, performance.now() - window.__bench.t0, shown]);
        channel.port2.postMessage(null);
      });
      return true;
    };
    if (check()) return;
    const observer = new MutationObserver(() => {
      if (check()) observer.disconnect();
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
}
