// Starts following outside changes to what is open: through the desktop
// host's watches, or in the web app through the browser's own means.
import { pageSource } from './documents';

export function startOutsideWatch(): void {
  pageSource().watch();
}
