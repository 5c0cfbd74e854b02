import { StrictMode } from 'react';
import { AppRoot } from '../frame/AppRoot';
import { ServiceWorkerRegistration } from './ServiceWorkerRegistration';

// The whole application as the page mounts it. The build renders the same
// tree once into the page (vite.config.ts), so the window shows its
// first screen before any script has run; the page's own render then takes
// that picture over.
export function appTree() {
  return (
    <StrictMode>
      <ServiceWorkerRegistration />
      <AppRoot />
    </StrictMode>
  );
}
