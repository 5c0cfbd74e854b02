// Starts following outside changes to what is open: through the desktop
// host's watches, or in the web app through the browser's own means.
import { startBrowserWatch } from './browser-watch';
import { startDesktopWatch } from './desktop-watch';
import { isDesktopHost, loadHostServices } from './host';

export function startOutsideWatch(): void {
  if (!isDesktopHost()) {
    startBrowserWatch();
    return;
  }
  loadHostServices().then(
    (host) => host && startDesktopWatch(host),
    () => undefined,
  );
}
