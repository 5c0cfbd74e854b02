// The page holds the application's first screen as the build rendered it,
// with every stored preference at its default (vite.config.ts). This
// runs before the first paint and brings that picture in line with what the
// application's own first render will show (the workspace store's
// hydratePrefs and the narrow-window rule in AppRoot), so nothing on the
// screen jumps when the live render takes over. It also keeps the keys
// pressed before the application listens, for it to handle then.
(() => {
  // The built page leaves fetching and running its modules to this script,
  // in the page's order, once the first screen is on the screen: after the
  // frame that follows the first one. Started right after the first frame,
  // their compiling held up the desktop engine's handing of that frame to
  // the window by 10-15 ms. The timer covers a page the browser gives no
  // frames to (a background tab). They are all asked for at once
  // (preloads), and run one after another.
  const modules = ((document.currentScript && document.currentScript.dataset.modules) || '').split(' ');
  if (modules[0]) {
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      for (const url of modules) {
        const link = document.createElement('link');
        link.rel = 'modulepreload';
        link.crossOrigin = 'anonymous';
        link.href = url;
        document.head.append(link);
      }
      modules.reduce((before, url) => before.then(() => import(url)), Promise.resolve());
    };
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(start)));
    setTimeout(start, 100);
  }

  const keys = [];
  const keep = (event) => {
    keys.push(event);
    // The shortcuts that apply before any document is open, which the
    // browser would otherwise take for its own open and save.
    if ((event.ctrlKey || event.metaKey) && ['o', 's'].includes(event.key.toLowerCase())) event.preventDefault();
  };
  window.addEventListener('keydown', keep, true);
  window.veldraneEarlyKeys = () => {
    window.removeEventListener('keydown', keep, true);
    return keys.splice(0);
  };

  const app = document.getElementById('app');
  if (!app) return;
  const read = (key) => {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  };
  if (read('vlx-rail') === '1' || window.matchMedia('(max-width:720px)').matches) app.classList.add('collapsed');
  const stage = app.querySelector('.stage');
  if (stage) stage.setAttribute('data-doc', read('vlx-doc') === 'dark' ? 'dark' : 'light');
  if (read('vlx-view') === 'raw') {
    const glide = app.querySelector('.lens .glide');
    if (glide) glide.style.transform = 'translateX(100%)';
    app.querySelectorAll('.lens .seg').forEach((seg, i) => {
      seg.className = i === 1 ? 'seg on' : 'seg';
      seg.setAttribute('aria-selected', String(i === 1));
    });
  }
})();
