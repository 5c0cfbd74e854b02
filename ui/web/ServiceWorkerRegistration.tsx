import { useEffect } from 'react';

// Registers the offline cache worker once the page has finished loading, so
// the worker's own fetches never compete with the page's first paint. React
// often mounts after the load event on a fast, cached load; waiting for an
// event that has already fired would leave the worker uninstalled, so a page
// that has already loaded registers at once. Any failure (no support for the
// page's scheme, a broken script) is ignored: the application works the same
// without the worker.
export function ServiceWorkerRegistration() {
  useEffect(() => {
    if (!('serviceWorker' in navigator)) return;
    const register = () => {
      navigator.serviceWorker.register('/sw.js').catch(() => undefined);
    };
    if (document.readyState === 'complete') {
      register();
      return;
    }
    window.addEventListener('load', register);
    return () => window.removeEventListener('load', register);
  }, []);
  return null;
}
